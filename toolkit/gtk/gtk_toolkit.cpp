#include "toolkit/gtk/gtk_toolkit.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <system_error>

#include "codepage/cp1251.h"
#include "toolkit/error_output.h"
#include "toolkit/gtk/pictures.h"
#include "toolkit/gtk/quit_signals.h"
#include "toolkit/gtk/russian_messages.h"

namespace kloverta {

// Adwaita gives entries and buttons a minimum height of about 34 pixels and
// wide padding; the program's controls are 20 pixels high and sized to their
// captions, so those minimums go. The captions were sized for the 8-point
// default GUI font of Windows; the desktop's font family stays, at that size,
// which grows with the desktop's text as the layout does, the padding with it.
std::string ExactSizeCss(const LayoutScale& scale) {
  const std::string entry = std::to_string(scale.ToDevice(3));
  const std::string button = std::to_string(scale.ToDevice(2));
  return "entry { min-height: 0; min-width: 0; padding: 0 " + entry + "px; font-size: 8pt; }\n" +
         "button { min-height: 0; min-width: 0; padding: 0 " + button + "px; font-size: 8pt; }\n" +
         "label { font-size: 8pt; }\n";
}

namespace {

// The resolution GTK sets the text at: Xft.dpi or the desktop's own
// setting, times GDK_DPI_SCALE.
LayoutScale TextScale() {
  GdkScreen* screen = gdk_screen_get_default();
  return LayoutScale::ForResolution(screen != nullptr ? gdk_screen_get_resolution(screen) : -1);
}

// A fresh owner-only folder under $XDG_RUNTIME_DIR, or else the temporary
// directory, that goes however the process ends; empty when none can be made.
std::filesystem::path MakePrivateFolder() {
  std::vector<std::string> bases;
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    bases.emplace_back(runtime);
  }
  bases.emplace_back(g_get_tmp_dir());
  for (const std::string& base : bases) {
    std::string pattern = base + "/kloverta-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) continue;
    chmod(pattern.c_str(), 0700);
    RemoveAtAnyEnd(pattern);
    return pattern;
  }
  return {};
}

void RemovePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  RemoveAtAnyEnd({});
}

}  // namespace

GtkToolkit::GtkToolkit(const ToolkitSetup& setup)
    : scale_(TextScale()), main_window_(setup.main_window), private_folder_(MakePrivateFolder, RemovePrivateFolder) {
  exact_size_css_.reset(gtk_css_provider_new());
  gtk_css_provider_load_from_data(exact_size_css_.get(), ExactSizeCss(scale_).c_str(), -1, nullptr);
  icon_ = DecodePixbuf(setup.icon_png);
  // Every window of the process that has none of its own, the engine's and
  // GTK's included (a page's window, a save dialog), shows the program's.
  if (icon_ != nullptr) gtk_window_set_default_icon(icon_.get());
  gdk_event_handler_set(OnGdkEvent, this, nullptr);
  // A polite kill closes the program's main window, as its close box does.
  WatchQuitSignals(
      +[](void* data) {
        auto* self = static_cast<GtkToolkit*>(data);
        self->Queue({CloseEvent, self->main_window_});
      },
      this);
}

GtkToolkit::~GtkToolkit() {
  while (!windows_.empty()) CloseWindow(windows_.begin()->first);
  LetEntryMenuGo();
  gdk_event_handler_set(
      +[](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  deferred_.clear();
  busy_cursor_.Restore();
  ReleasePictures();
  if (fitted_text_css_ != nullptr) {
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(fitted_text_css_.get()));
  }
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  private_folder_.Drop();
  // Last, so that a kill meanwhile still ends in this shutdown.
  StopWatchingQuitSignals();
}

// ---- the private folder ----------------------------------------------------

std::filesystem::path GtkToolkit::PrivateFolder() { return private_folder_.Get(); }

// ---- opening ---------------------------------------------------------------

namespace {

// Why GTK could not open its display, in the words a user looks for.
std::string DisplayFailure() {
  const char* display = g_getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    return std::string("не удаётся открыть дисплей: переменная DISPLAY не задана"_w1251);
  }
  return std::string("не удаётся открыть дисплей "_w1251) + Utf8ToCp1251(display);
}

}  // namespace

OpenedToolkit OpenToolkit(const ToolkitSetup& setup) {
  // Placing windows needs X11; under Wayland that means XWayland.
  gdk_set_allowed_backends("x11");
  // Before GTK sets the locale, and before the engine's processes inherit it.
  SpeakRussian();
  if (!gtk_init_check(nullptr, nullptr)) return {nullptr, DisplayFailure()};
  return {std::make_unique<GtkToolkit>(setup), {}};
}

void TellAtStart(std::string_view line) { WriteErrorLine(Cp1251ToUtf8(line)); }

}  // namespace kloverta
