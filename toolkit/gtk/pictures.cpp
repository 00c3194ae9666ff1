#include "toolkit/gtk/pictures.h"

#include <cstring>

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
PictureSurface SurfaceOf(const Bitmap& bitmap) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return nullptr;
  PictureSurface owned(cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap.width, bitmap.height));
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

GdkPixbuf* PixbufOf(const Bitmap& bitmap) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, bitmap.width, bitmap.height);
  if (pixbuf == nullptr) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const std::size_t row_bytes = static_cast<std::size_t>(bitmap.width) * 3;
  for (int row = 0; row < bitmap.height; ++row) {
    std::memcpy(pixels + static_cast<std::size_t>(row) * stride, bitmap.rgb.data() + row * row_bytes, row_bytes);
  }
  return pixbuf;
}

}  // namespace

PictureSurface DecodeSurface(std::span<const std::uint8_t> png) {
  const auto bitmap = DecodePng(png);
  return bitmap ? SurfaceOf(*bitmap) : nullptr;
}

GObjectRef<GdkPixbuf> DecodePixbuf(std::span<const std::uint8_t> png) {
  const auto bitmap = DecodePng(png);
  return GObjectRef<GdkPixbuf>(bitmap ? PixbufOf(*bitmap) : nullptr);
}

// Drawn by hand rather than by a GtkImage, which measures the fonts for its
// baseline: the first measure loads the font configuration, which would
// hold the splash back by tens of milliseconds.
GtkWidget* NewPictureArea(const LayoutScale& scale) {
  GtkWidget* widget = gtk_drawing_area_new();
  g_signal_connect(widget, "draw", G_CALLBACK(DrawPicture), const_cast<LayoutScale*>(&scale));
  // Announced as the picture it is, as an image would be.
  atk_object_set_role(gtk_widget_get_accessible(widget), ATK_ROLE_ICON);
  return widget;
}

void ShowPicture(GtkWidget* area, cairo_surface_t* surface) {
  g_object_set_data_full(G_OBJECT(area), kPictureKey, cairo_surface_reference(surface),
                         reinterpret_cast<GDestroyNotify>(cairo_surface_destroy));
}

bool GtkToolkit::DecodePicture(int picture, std::span<const std::uint8_t> png) {
  return KeepDecoded(pictures_, picture, DecodeSurface(png));
}

void GtkToolkit::ReleasePictures() { pictures_.clear(); }

bool GtkToolkit::CreatePictureControl(int control, Rect rect, int picture) {
  if (!CreateControl(control, ControlKind::Picture, rect, {})) return false;
  auto found = pictures_.find(picture);
  if (found == pictures_.end()) return true;
  // The control keeps what it shows after the pictures are released.
  ShowPicture(FindControl(control)->widget, found->second.get());
  return true;
}

}  // namespace kloverta
