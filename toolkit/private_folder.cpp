#include "toolkit/private_folder.h"

#include <utility>

namespace kloverta {

PrivateFolderOwner::PrivateFolderOwner(Make make, Remove remove) : make_(std::move(make)), remove_(std::move(remove)) {}

PrivateFolderOwner::~PrivateFolderOwner() { Drop(); }

std::filesystem::path PrivateFolderOwner::Get() {
  if (folder_.empty() && !closed_) folder_ = make_();
  return folder_;
}

void PrivateFolderOwner::Drop() {
  if (!folder_.empty()) remove_(std::exchange(folder_, {}));
}

void PrivateFolderOwner::Close() {
  Drop();
  closed_ = true;
}

}  // namespace kloverta
