// Getting the screen up to date and showing that the program is busy. Apart
// from the windows because both reach into every GdkWindow the program has,
// the page's and a text field's included, whichever window they belong to.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "toolkit/glib_owned.h"

namespace kloverta {

// Asks each of `windows` (mapped top-level GtkWindows) for a new frame and
// runs the main loop until all have painted it, or a second has passed.
void PaintNow(const std::vector<GtkWidget*>& windows);

// Makes a text field once, in an idle moment of the first pause: the first
// one GTK makes loads its input method and styles.
void WarmUpTextFieldOnce();

// The wait cursor over whole windows, child windows and all, and the cursors
// they had before, given back when it goes.
class BusyCursor {
 public:
  BusyCursor() = default;
  ~BusyCursor() { Restore(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

  // Over every GdkWindow under each of `toplevels`.
  void Show(GdkDisplay* display, const std::vector<GdkWindow*>& toplevels);
  void Restore();
  // The cursors under `toplevel`, which is going, are not given back.
  void Forget(GdkWindow* toplevel);

 private:
  struct Saved {
    GObjectRef<GdkWindow> window;
    GObjectRef<GdkCursor> cursor;
  };
  std::vector<Saved> saved_;
};

}  // namespace kloverta
