// Saving one download where the user chose, with its window: the file comes
// into a folder of the program's own beside the chosen one, under a name no
// one can know beforehand, and takes the chosen name only once it is whole,
// so nothing but the whole file ever stands under that name, and nothing is
// ever written through a name someone else could have put there first.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>

namespace kloverta::webkit_detail {

// Starts saving `download`, whose destination is not yet set, at `chosen` (a
// local path, UTF-8; a file already there is replaced once the new one is
// whole), with its window over `parent` (which may be nullptr). The transfer
// lives until its window is closed after the end.
void StartTransfer(WebKitDownload* download, const std::string& chosen, GtkWindow* parent);

// How many transfers are still under way.
std::size_t TransfersUnderWay();

// Whether a transfer under way is to take `path` (a local path, UTF-8) when
// it is whole: the name counts as taken, as a file's would.
bool NameHeld(const std::string& path);

// The user has chosen `path` for another download: a transfer under way that
// was to take it is cancelled, and says so.
void GiveUpName(const std::string& path);

// The program is ending: every transfer still under way is cancelled and its
// files removed now, and every download window closes.
void EndAllTransfers();

}  // namespace kloverta::webkit_detail
