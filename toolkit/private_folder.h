// The rule for the program's private folder: made when first asked for, then
// kept for the rest of the run. Making a fresh owner-only folder and removing
// one are the platform's own calls; this decides when they are made.
#pragma once

#include <filesystem>
#include <functional>

namespace kloverta {

// The one owner of the run's private folder: it makes the folder when asked
// for it, and removes it when dropped, closed or destroyed.
class PrivateFolderOwner {
 public:
  // A fresh folder that only its owner can open, or an empty path.
  using Make = std::function<std::filesystem::path()>;
  // Removes a folder made by Make, with everything in it.
  using Remove = std::function<void(const std::filesystem::path&)>;

  PrivateFolderOwner(Make make, Remove remove);
  ~PrivateFolderOwner();
  PrivateFolderOwner(const PrivateFolderOwner&) = delete;
  PrivateFolderOwner& operator=(const PrivateFolderOwner&) = delete;

  // The folder, made now if there is none yet. A folder once made is the
  // answer until it is dropped. Empty when making it fails; the next call
  // tries again, since what failed (a full disk, say) may have passed.
  std::filesystem::path Get();
  // Removes the folder, if there is one; the next Get makes a new one.
  void Drop();
  // Removes the folder, and no later Get makes one: for when the process
  // may be ended at any moment, with nobody left to remove it.
  void Close();

 private:
  Make make_;
  Remove remove_;
  std::filesystem::path folder_;
  bool closed_ = false;
};

}  // namespace kloverta
