// Saving one download where the user chose, with its window: the file comes
// into a folder of the program's own beside the chosen one, under a name no
// one can know beforehand, and takes the chosen name only once it is whole,
// so nothing but the whole file ever stands under that name, and nothing is
// ever written through a name someone else could have put there first.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/glib_owned.h"

namespace kloverta::webkit_detail {

// The transfers of one engine's downloads (downloads.h), each from its start
// to the close of its window; those still there end with it, as EndAll ends
// them.
class Transfers {
 public:
  Transfers();
  ~Transfers();
  Transfers(const Transfers&) = delete;
  Transfers& operator=(const Transfers&) = delete;

  // Starts saving `download`, whose destination is not yet set, at `chosen`
  // (a local path, UTF-8; a file already there is replaced once the new one
  // is whole), with its window over `parent` (which may be nullptr). The
  // transfer lives until its window is closed after the end.
  void Start(WebKitDownload* download, const std::string& chosen, GtkWindow* parent);

  // How many transfers are still under way.
  std::size_t UnderWay() const;

  // Whether a transfer under way is to take `path` (a local path, UTF-8)
  // when it is whole: the name counts as taken, as a file's would.
  bool NameHeld(const std::string& path) const;

  // The user has chosen `path` for another download: a transfer under way
  // that was to take it is cancelled, and says so.
  void GiveUpName(const std::string& path);

  // The program is ending: every transfer still under way is cancelled and
  // its files removed now, and every download window closes.
  void EndAll();

 private:
  class Transfer;

  void Forget(Transfer* transfer);
  // A new folder of ours beside `chosen`; "" when none can be made.
  std::string MakeFolderBeside(const std::string& chosen);
  void RemoveFolder(const std::string& folder);
  // GDK ends the process at once when the display goes, with no shutdown:
  // the folders left go first.
  void WatchDisplay();
  void StopWatchingDisplay();

  std::vector<std::unique_ptr<Transfer>> transfers_;
  // The transfers' folders not yet removed.
  std::vector<std::string> folders_left_;
  GObjectRef<GdkDisplay> watched_display_;
};

}  // namespace kloverta::webkit_detail
