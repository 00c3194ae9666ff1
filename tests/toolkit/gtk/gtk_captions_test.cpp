// The program's own windows, from its layout table, made by the GTK toolkit
// at the desktop's text size of this run (GDK_DPI_SCALE, set by CTest): each
// control sits where the table says, scaled as the text is (exactly the table
// at scale 1), and every caption's text, as Pango lays it out, lies inside
// its control.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "app/layout.h"
#include "codepage/cp1251.h"
#include "tests/support/run_until.h"
#include "toolkit/scale.h"
#include "toolkit/toolkit.h"

namespace kloverta {

void PrintTo(const Rect& r, std::ostream* out) {
  *out << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
}

namespace {

// What this run's text size asks for: 96 dpi times GDK_DPI_SCALE.
int ExpectedDpi() {
  const char* scale = std::getenv("GDK_DPI_SCALE");
  return scale == nullptr ? LayoutScale::kBaseDpi : static_cast<int>(LayoutScale::kBaseDpi * std::atof(scale) + 0.5);
}

Rect AllocationOf(GtkWidget* widget) {
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  return {box.x, box.y, box.width, box.height};
}

bool Inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// Where the text's glyphs are drawn, in the same coordinates as the
// allocations (the window's: no control has a window of its own).
Rect InkOf(PangoLayout* layout, int offset_x, int offset_y) {
  PangoRectangle ink;
  pango_layout_get_pixel_extents(layout, &ink, nullptr);
  return {offset_x + ink.x, offset_y + ink.y, ink.width, ink.height};
}

// The caption of a button, a label or a field, laid out as it is drawn.
Rect CaptionInk(GtkWidget* widget) {
  int x = 0;
  int y = 0;
  if (GTK_IS_ENTRY(widget)) {
    gtk_entry_get_layout_offsets(GTK_ENTRY(widget), &x, &y);
    return InkOf(gtk_entry_get_layout(GTK_ENTRY(widget)), x + AllocationOf(widget).x, y + AllocationOf(widget).y);
  }
  GtkWidget* label = GTK_IS_BUTTON(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : widget;
  gtk_label_get_layout_offsets(GTK_LABEL(label), &x, &y);
  return InkOf(gtk_label_get_layout(GTK_LABEL(label)), x, y);
}

class CaptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit_ = OpenToolkit({}).toolkit;
    ASSERT_NE(toolkit_, nullptr) << "no X display";
  }

  GtkWidget* Widget(int control) { return static_cast<GtkWidget*>(toolkit_->NativeHandle(control)); }

  void Make(const ControlRow& row) {
    if (row.kind == ControlKind::Picture) {
      ASSERT_TRUE(toolkit_->CreatePictureControl(row.number, row.rect, row.picture));
    } else {
      ASSERT_TRUE(toolkit_->CreateControl(row.number, row.kind, row.rect, row.text));
    }
  }

  std::unique_ptr<Toolkit> toolkit_;
};

TEST_F(CaptionsTest, EveryControlScalesWithTheTextAndEveryCaptionFits) {
  const LayoutScale scale = LayoutScale::ForResolution(ExpectedDpi());
  std::fprintf(stderr, "text at %d dpi\n", scale.dpi());
  struct Window {
    const WindowRow& row;
    bool with_failure_label;
  };
  for (const Window& window : {Window{MainWindowRow(), true}, Window{AddressWindowRow(), false}}) {
    SCOPED_TRACE(Cp1251ToUtf8(window.row.caption));
    ASSERT_TRUE(toolkit_->OpenWindow(window.row.number, window.row.caption, window.row.client, window.row.style));
    for (const ControlRow& row : window.row.controls) Make(row);
    if (window.with_failure_label) Make(BrowserFailedRow());
    toolkit_->Flush();
    RunUntil([] { return false; }, 200);

    EXPECT_EQ(toolkit_->ClientSize(window.row.number), window.row.client) << "in the layout's units";
    GtkWidget* layout = gtk_widget_get_parent(Widget(window.row.controls.front().number));
    const Size client = scale.ToDevice(window.row.client);
    EXPECT_EQ(gtk_widget_get_allocated_width(layout), client.width);
    EXPECT_EQ(gtk_widget_get_allocated_height(layout), client.height);

    std::vector<ControlRow> rows(window.row.controls.begin(), window.row.controls.end());
    if (window.with_failure_label) rows.push_back(BrowserFailedRow());
    for (const ControlRow& row : rows) {
      SCOPED_TRACE(Cp1251ToUtf8(row.text.empty() ? row.accessible_name : row.text));
      GtkWidget* widget = Widget(row.number);
      const Rect placed = AllocationOf(widget);
      EXPECT_EQ(placed, scale.ToDevice(row.rect));
      if (scale.IsIdentity()) {
        EXPECT_EQ(placed, row.rect) << "at scale 1 not a pixel moves";
      }
      EXPECT_EQ(toolkit_->ControlRect(row.number), row.rect);
      if (row.text.empty() || row.kind == ControlKind::BrowserHost || row.kind == ControlKind::Picture) continue;
      const Rect ink = CaptionInk(widget);
      EXPECT_TRUE(Inside(ink, placed)) << "the caption's glyphs " << ::testing::PrintToString(ink)
                                       << " spill out of the control " << ::testing::PrintToString(placed);
      std::fprintf(stderr, "  %-28s control %4dx%-3d text %3dx%-3d\n", Cp1251ToUtf8(row.text).c_str(), placed.width,
                   placed.height, ink.width, ink.height);
    }
  }
}

}  // namespace
}  // namespace kloverta
