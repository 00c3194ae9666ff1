#include "browser/webkit/popup_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "browser/webkit/engine.h"
#include "browser/webkit/error_page.h"
#include "browser/webkit/window_place.h"
#include "toolkit/glib_owned.h"

namespace kloverta::webkit_detail {

namespace {

constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;
constexpr glong kTitleLength = 60;
// GTK's own widget, so its name is written here as UTF-8.
constexpr const char* kAddressName = "Адрес страницы";
constexpr const char* kSeparator = " — ";
constexpr const char* kEllipsis = "…";
constexpr const char* kNoAddress = "about:blank";

bool Hides(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE: return true;
    default: return false;
  }
}

std::string CleanTitle(std::string_view title) {
  const GText valid(g_utf8_make_valid(title.data(), static_cast<gssize>(title.size())));
  std::string out;
  glong kept = 0;
  bool space = false;
  for (const gchar* p = valid.get(); *p != '\0' && kept <= kTitleLength; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (Hides(c)) continue;
    if (g_unichar_isspace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) {
      out += ' ';
      ++kept;
      space = false;
    }
    char bytes[6];
    out.append(bytes, g_unichar_to_utf8(c, bytes));
    ++kept;
  }
  if (kept > kTitleLength) {
    const gchar* end = g_utf8_offset_to_pointer(out.c_str(), kTitleLength);
    out.resize(end - out.c_str());
    out += kEllipsis;
  }
  return out;
}

int DefaultPort(const char* scheme) {
  if (g_ascii_strcasecmp(scheme, "http") == 0) return 80;
  if (g_ascii_strcasecmp(scheme, "https") == 0) return 443;
  return -1;
}

// The host, and the port when it is not the scheme's own: another port is
// another server.
std::string Origin(std::string_view address) {
  if (address.empty()) return kNoAddress;
  const std::string text(address);
  const Owned<GUri, g_uri_unref> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
  std::string out;
  if (host == nullptr || *host == '\0') {
    out = ShortenedForDisplay(text);
  } else {
    out = std::strchr(host, ':') != nullptr ? std::string("[") + host + "]" : std::string(host);
    const int port = g_uri_get_port(uri.get());
    if (port != -1 && port != DefaultPort(g_uri_get_scheme(uri.get()))) out += ":" + std::to_string(port);
  }
  return out;
}

}  // namespace

class PageWindows::PageWindow {
 public:
  PageWindow(PageWindows& windows, WebKitWebView* opener, EngineContext& engine)
      : windows_(windows),
        engine_(engine),
        view_(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_related_view(opener)))),
        window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
        address_(gtk_entry_new()) {
    gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kWindowHeight);
    gtk_editable_set_editable(GTK_EDITABLE(address_), FALSE);
    atk_object_set_name(gtk_widget_get_accessible(address_), kAddressName);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), address_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_.get()), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    engine_.ConfigureView(view_.get());
    g_signal_connect(view_.get(), "notify::title", G_CALLBACK(OnPageChanged), this);
    g_signal_connect(view_.get(), "notify::uri", G_CALLBACK(OnPageChanged), this);
    g_signal_connect(view_.get(), "ready-to-show", G_CALLBACK(OnReadyToShow), this);
    // A page that dies before its window is shown still has it shown, saying
    // so, rather than held out of sight and counted against the cap.
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(OnProcessLost), this);
    g_signal_connect(view_.get(), "close", G_CALLBACK(OnClose), this);
    g_signal_connect(view_.get(), "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_.get(), "load-failed-with-tls-errors", G_CALLBACK(OnTlsFailed), nullptr);
    g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
    PageChanged();
    windows_.open_.push_back(this);
  }

  ~PageWindow() {
    std::erase(windows_.open_, this);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
  }

  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  GtkWidget* view() const { return GTK_WIDGET(view_.get()); }
  // As the user would; the window goes with its view.
  void Close() { gtk_widget_destroy(window_); }

 private:
  void PageChanged() {
    const char* uri = webkit_web_view_get_uri(view_.get());
    const char* title = webkit_web_view_get_title(view_.get());
    gtk_entry_set_text(GTK_ENTRY(address_), uri ? uri : "");
    gtk_window_set_title(GTK_WINDOW(window_), PageWindowTitle(title ? title : "", uri ? uri : "").c_str());
  }

  void ReadyToShow() {
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view_.get()), &geometry);
    // The page gets the size it asked for; its address comes on top.
    if (geometry.width > 0 && geometry.height > 0) {
      gtk_widget_show(address_);
      int address_height = 0;
      gtk_widget_get_preferred_height(address_, nullptr, &address_height);
      gtk_window_set_default_size(GTK_WINDOW(window_), geometry.width, geometry.height + address_height);
    }
    PlaceWithinWorkArea(GTK_WINDOW(window_));
    gtk_widget_show_all(window_);
    // The page has the keys, as in the main window.
    gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
  }

  static void OnPageChanged(GObject*, GParamSpec*, gpointer self) { static_cast<PageWindow*>(self)->PageChanged(); }
  static void OnReadyToShow(WebKitWebView*, gpointer self) { static_cast<PageWindow*>(self)->ReadyToShow(); }
  static void OnProcessLost(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    auto* window = static_cast<PageWindow*>(self);
    if (!gtk_widget_get_visible(window->window_)) window->ReadyToShow();
  }
  static void OnClose(WebKitWebView*, gpointer self) { gtk_widget_destroy(static_cast<PageWindow*>(self)->window_); }
  static void OnDestroy(GtkWidget*, gpointer self) { delete static_cast<PageWindow*>(self); }
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    return ShowErrorPage(view, uri, error, static_cast<PageWindow*>(self)->engine_.proxy());
  }
  static gboolean OnTlsFailed(WebKitWebView* view, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
    ShowCertificateErrorPage(view, uri);
    return TRUE;
  }

  PageWindows& windows_;
  EngineContext& engine_;
  const GObjectRef<WebKitWebView> view_;
  GtkWidget* const window_;
  GtkWidget* const address_;
};

PageWindows::~PageWindows() {
  while (!open_.empty()) open_.back()->Close();
}

GtkWidget* PageWindows::Open(WebKitWebView* opener, EngineContext& engine) {
  if (static_cast<int>(open_.size()) >= kMostPageWindows) return nullptr;
  return (new PageWindow(*this, opener, engine))->view();
}

std::string PageWindowTitle(std::string_view page_title, std::string_view address) {
  const std::string title = CleanTitle(page_title);
  const std::string origin = Origin(address);
  return title.empty() ? origin : title + kSeparator + origin;
}

}  // namespace kloverta::webkit_detail
