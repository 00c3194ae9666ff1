#include <cstdint>

#include "toolkit/gtk/gtk_toolkit.h"
#include "toolkit/picture.h"

namespace kloverta {

namespace {

constexpr const char* kPictureKey = "kloverta-picture";

// At the layout's scale, from the top-left corner; where the picture ends the
// window's background shows.
gboolean DrawPicture(GtkWidget* widget, cairo_t* cr, gpointer scale) {
  auto* surface = static_cast<cairo_surface_t*>(g_object_get_data(G_OBJECT(widget), kPictureKey));
  if (surface == nullptr) return FALSE;
  const int dpi = static_cast<const LayoutScale*>(scale)->dpi();
  if (dpi != LayoutScale::kBaseDpi) {
    const double factor = static_cast<double>(dpi) / LayoutScale::kBaseDpi;
    cairo_scale(cr, factor, factor);
  }
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  return FALSE;
}

// Pictures are held the way they are painted: the picture shows on the very
// first frame without a conversion from a pixbuf that would take longer than
// the frame itself.
Owned<cairo_surface_t, cairo_surface_destroy> SurfaceOf(const Bitmap& bitmap) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return nullptr;
  Owned<cairo_surface_t, cairo_surface_destroy> owned(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap.width, bitmap.height));
  cairo_surface_t* surface = owned.get();
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::uint8_t* rgb = bitmap.rgb.data();
  for (int row = 0; row < bitmap.height; ++row) {
    auto* out = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(row) * stride);
    for (int column = 0; column < bitmap.width; ++column, rgb += 3) {
      out[column] = (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
    }
  }
  cairo_surface_mark_dirty(surface);
  return owned;
}

}  // namespace

bool GtkToolkit::DecodePicture(int picture, std::span<const std::uint8_t> png) {
  auto bitmap = DecodePng(png);
  if (!bitmap) return false;
  auto surface = SurfaceOf(*bitmap);
  if (surface == nullptr) return false;
  pictures_[picture] = std::move(surface);
  return true;
}

void GtkToolkit::ReleasePictures() { pictures_.clear(); }

// Drawn by hand rather than by a GtkImage, which measures the fonts for its
// baseline: the first measure loads the font configuration, which would
// hold the splash back by tens of milliseconds.
GtkWidget* GtkToolkit::NewPictureArea() {
  GtkWidget* widget = gtk_drawing_area_new();
  g_signal_connect(widget, "draw", G_CALLBACK(DrawPicture), const_cast<LayoutScale*>(&scale_));
  // Announced as the picture it is, as an image would be.
  atk_object_set_role(gtk_widget_get_accessible(widget), ATK_ROLE_ICON);
  return widget;
}

bool GtkToolkit::CreatePictureControl(int control, Rect rect, int picture) {
  if (!CreateControl(control, ControlKind::Picture, rect, {})) return false;
  auto found = pictures_.find(picture);
  if (found == pictures_.end()) return true;
  // The control keeps what it shows after the pictures are released.
  g_object_set_data_full(G_OBJECT(FindControl(control)->widget), kPictureKey,
                         cairo_surface_reference(found->second.get()),
                         reinterpret_cast<GDestroyNotify>(cairo_surface_destroy));
  return true;
}

}  // namespace kloverta
