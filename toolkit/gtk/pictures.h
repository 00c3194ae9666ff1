// The program's PNG pictures as GTK shows them: decoded once into what is
// painted, and drawn by a widget of their own. Apart from the controls
// because a picture outlives the call that made it (a control keeps
// showing it after the program has released its pictures), which is a
// matter of who holds which reference.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <span>

#include "toolkit/glib_owned.h"
#include "toolkit/scale.h"

namespace kloverta {

using PictureSurface = Owned<cairo_surface_t, cairo_surface_destroy>;

// nullptr when `png` does not decode.
PictureSurface DecodeSurface(std::span<const std::uint8_t> png);
GObjectRef<GdkPixbuf> DecodePixbuf(std::span<const std::uint8_t> png);

// A widget that paints the picture given to it (ShowPicture) at `scale`,
// which is read at each paint; the window's background shows until then.
GtkWidget* NewPictureArea(const LayoutScale& scale);
// `area` keeps a reference of its own to `surface`.
void ShowPicture(GtkWidget* area, cairo_surface_t* surface);

}  // namespace kloverta
