// The toolkit over GTK 3 (X11 backend). Windows are GtkWindows holding an
// exact-position layout; events of every window meet in one queue.
//
// One unit for each concern, its header saying what it offers the others:
// gtk_toolkit.cpp (making it, the private folder, opening), windows (the
// window manager's side), keyboard (Tab and the keys), controls (a widget
// for each kind), pictures, painting (painting, pauses, the busy cursor),
// events (the one queue) and right_click (holding a release back for a
// menu). The members of this class are defined in the unit of their
// concern.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/glib_owned.h"
#include "toolkit/gtk/events.h"
#include "toolkit/gtk/painting.h"
#include "toolkit/gtk/pictures.h"
#include "toolkit/gtk/right_click.h"
#include "toolkit/placement.h"
#include "toolkit/private_folder.h"
#include "toolkit/scale.h"
#include "toolkit/tab_order.h"
#include "toolkit/toolkit.h"

namespace kloverta {

// The style that sizes the controls as the program's table does, at `scale`.
std::string ExactSizeCss(const LayoutScale& scale);

class GtkToolkit final : public Toolkit {
 public:
  explicit GtkToolkit(const ToolkitSetup& setup);
  ~GtkToolkit() override;
  GtkToolkit(const GtkToolkit&) = delete;
  GtkToolkit& operator=(const GtkToolkit&) = delete;

  void CloseWindow(int window) override;
  Size ClientSize(int window) override;

  bool CreateControl(int control, ControlKind kind, Rect rect, std::string_view text) override;
  bool CreatePictureControl(int control, Rect rect, int picture) override;
  void SetText(int control, std::string_view text) override;
  std::string GetText(int control) override;
  void MoveControl(int control, Rect rect) override;
  Rect ControlRect(int control) override;
  void SetAccessibleName(int control, std::string_view name) override;

  bool DecodePicture(int picture, std::span<const std::uint8_t> png) override;
  void ReleasePictures() override;

  void Flush() override;
  void SetBusy(bool busy) override;

  Event WaitEvent() override;
  void PostEvent(Event event) override;
  int HoldRightClick() override;

  void* NativeHandle(int control) override;
  std::filesystem::path PrivateFolder() override;

 private:
  bool OpenWindowImpl(int window, std::string_view caption, Size client, unsigned style) override;
  void SetTooltipImpl(int control, std::string_view text) override;
  void PauseImpl(int milliseconds) override;
  void LetRightClickGoImpl(int click) override;

  struct WindowEntry {
    GtkToolkit* toolkit;
    int number;
    GtkWidget* window;
    GtkWidget* layout;
    Size client;           // in pixels, as last reported
    bool settled = false;  // placed and mapped; size changes count from here
    bool iconified = false;
    bool mapped = false;
    std::vector<int> controls;  // creation order, which is tab order
  };
  struct ControlEntry {
    GtkToolkit* toolkit;
    int number;
    int window;
    ControlKind kind;
    GtkWidget* widget;
    Rect rect;  // in the layout's units, as the program gave it
  };

  // Signal trampolines.
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer entry);
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer entry);
  static gboolean OnFocusWalk(GtkWidget*, GtkDirectionType, gpointer entry);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer entry);
  static gboolean OnMap(GtkWidget*, GdkEvent*, gpointer entry);
  static void OnLayoutAllocate(GtkWidget*, GdkRectangle* allocation, gpointer entry);
  static void OnClicked(GtkButton*, gpointer control);
  static void OnChanged(GtkEditable*, gpointer control);
  static gboolean OnFocus(GtkWidget*, GdkEvent*, gpointer control);
  static gboolean OnEntryButtonPress(GtkWidget*, GdkEventButton* event, gpointer control);
  static void OnPopulatePopup(GtkEntry*, GtkWidget* popup, gpointer control);
  static void OnMenuDeactivate(GtkMenuShell* menu, gpointer self);
  static gboolean OnEntryMenuLate(gpointer self);
  static void OnGdkEvent(GdkEvent* event, gpointer self);

  void HandleGdkEvent(GdkEvent* event);
  void StartRightClick(GdkEvent* press);
  void EndRightClick(int window);
  void ReportRightClick(std::optional<int> window);
  void LetEntryMenuGo();
  Size DeviceClientSize(const WindowEntry& entry) const;
  void SettleScale(Size logical_client, const FrameExtents& frame);
  void PlaceCentred(WindowEntry& entry, Size client, bool resizable, const FrameExtents& frame);
  void WaitUntilMapped(WindowEntry& entry);
  void CorrectPlacement(WindowEntry& entry, Size requested, bool resizable);
  void MoveFocus(WindowEntry& entry, TabDirection direction);
  void ClickFocusedButton(WindowEntry& entry);
  void DestroyControl(int control);
  void Queue(Event event);
  // The number of our window whose toplevel GdkWindow is `window`'s, or -1.
  int OwnWindowOf(GdkWindow* window) const;
  int WindowOfWidget(GtkWidget* widget) const;
  GtkWidget* NewWidget(ControlEntry& entry, const std::string& utf8);
  void AddToLayout(ControlEntry& entry, GtkWidget* widget);
  ControlEntry* FindControl(int control);
  void ReplayDeferred();

  // Taken once, at the start: the desktop's text size then, cut once the
  // main window's frame is known if the window would not fit the screen.
  LayoutScale scale_;
  bool scale_settled_ = false;
  const int main_window_;  // the window a polite kill closes
  std::map<int, std::unique_ptr<WindowEntry>> windows_;
  std::map<int, std::unique_ptr<ControlEntry>> controls_;
  std::map<int, PictureSurface> pictures_;
  EventQueue events_;                                      // ready for WaitEvent
  std::vector<Owned<GdkEvent, gdk_event_free>> deferred_;  // input that arrived during a pause
  BusyCursor busy_cursor_;
  GObjectRef<GtkCssProvider> exact_size_css_;
  GObjectRef<GtkCssProvider> fitted_text_css_;  // only once the scale is cut
  GObjectRef<GdkPixbuf> icon_;
  int last_opened_ = -1;
  bool pausing_ = false;
  bool busy_ = false;
  RightClicks right_clicks_;
  // The right click that a text field's menu holds back, the menu once it
  // is up, and the time limit for it to come.
  int entry_menu_click_ = 0;
  GtkWidget* entry_menu_ = nullptr;
  guint entry_menu_timer_ = 0;
  PrivateFolderOwner private_folder_;
};

}  // namespace kloverta
