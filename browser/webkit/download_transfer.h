// Saving one download where the user chose, with its window: the file comes
// into a temporary file beside the chosen one and takes the chosen name only
// once it is whole, so nothing but the whole file ever stands under that
// name.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace kloverta::webkit_detail {

// Starts saving `download`, whose destination is not yet set, at `chosen` (a
// local path, UTF-8; a file already there is replaced once the new one is
// whole), with its window over `parent` (which may be nullptr). The transfer
// lives until its window is closed after the end.
void StartTransfer(WebKitDownload* download, const std::string& chosen, GtkWindow* parent);

// The program is ending: every transfer still under way is cancelled and its
// files removed now, and every download window closes.
void EndAllTransfers();

}  // namespace kloverta::webkit_detail
