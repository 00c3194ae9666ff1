/*
 * An empty folder_ means that there is nothing to remove and that Get may make a folder, unless
 * closed_ is set.
 */
#include "toolkit/private_folder.h"

#include <utility>

namespace kloverta {

LazyFolder::LazyFolder(Make make, Remove remove) : make_(std::move(make)), remove_(std::move(remove)) {}

LazyFolder::~LazyFolder() { Drop(); }

std::filesystem::path LazyFolder::Get() {
  if (folder_.empty() && !closed_) folder_ = make_();
  return folder_;
}

void LazyFolder::Drop() {
  // The path is emptied before remove_ runs, so the destructor after a Drop or Close removes
  // nothing twice.
  if (!folder_.empty()) remove_(std::exchange(folder_, {}));
}

void LazyFolder::Close() {
  Drop();
  closed_ = true;
}

}  // namespace kloverta
