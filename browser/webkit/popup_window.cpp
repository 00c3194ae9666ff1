#include "browser/webkit/popup_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "browser/webkit/engine.h"
#include "browser/webkit/error_page.h"
#include "browser/webkit/hidden_characters.h"
#include "browser/webkit/window_place.h"
#include "toolkit/glib_owned.h"

namespace kloverta::webkit_detail {

namespace {

constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;
constexpr glong kTitleLength = 60;
// The row shows the start of an address, its host first; laying out the
// whole of one a page made a megabyte long, again and again, held the
// program up for seconds.
constexpr glong kAddressLength = 2000;
// A host is known by its end (the site's own name); a longer one keeps that.
constexpr glong kHostLength = 40;
// GTK's own widget, so its name is written here as UTF-8.
constexpr const char* kAddressName = "Адрес страницы";
constexpr const char* kSeparator = " — ";
constexpr const char* kEllipsis = "…";
constexpr const char* kNoAddress = "about:blank";

std::string CleanTitle(std::string_view title) {
  const std::string valid = ValidUtf8(title);
  std::string out;
  glong kept = 0;
  bool space = false;
  for (const gchar* p = valid.c_str(); *p != '\0' && kept <= kTitleLength; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (IsHiddenCharacter(c)) continue;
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

// A host of labels strung out after a known name ("vk.com.….evil.example")
// would have its end, the one that says whose it is, cut off in the title
// bar; its start goes instead.
std::string HostEnd(const char* host) {
  const glong length = g_utf8_strlen(host, -1);
  if (length <= kHostLength) return host;
  return std::string(kEllipsis) + g_utf8_offset_to_pointer(host, length - kHostLength);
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
    out = std::strchr(host, ':') != nullptr ? std::string("[") + host + "]" : HostEnd(host);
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
    g_signal_connect(view_.get(), "notify::uri", G_CALLBACK(OnAddressChanged), this);
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(OnLoadChanged), this);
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
    const char* title = webkit_web_view_get_title(view_.get());
    gtk_entry_set_text(GTK_ENTRY(address_), PageWindowAddress(shown_).c_str());
    gtk_window_set_title(GTK_WINDOW(window_), PageWindowTitle(title ? title : "", shown_).c_str());
  }

  // The window names the document on screen, never one still on its way:
  // the engine's address is already the next one's while the old document
  // stays, and a page that stops that load (its opener, or itself, in
  // window.stop) keeps its own document under an address of another site
  // (the program's own page for a failed address included). The history's
  // current entry is the document's from its commit on, and follows it when
  // it moves inside itself.
  void FollowDocument() {
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_.get()));
    const char* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    shown_ = uri ? uri : "";
    PageChanged();
  }

  void LoadChanged(WebKitLoadEvent event) {
    loading_ = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
    if (event == WEBKIT_LOAD_COMMITTED) FollowDocument();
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
  static void OnAddressChanged(GObject*, GParamSpec*, gpointer self) {
    auto* window = static_cast<PageWindow*>(self);
    if (!window->loading_) window->FollowDocument();
  }
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    static_cast<PageWindow*>(self)->LoadChanged(event);
  }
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
  // The address of the document on screen ("" before the first), and
  // whether a load to another document is under way.
  std::string shown_;
  bool loading_ = false;
};

PageWindows::~PageWindows() {
  while (!open_.empty()) open_.back()->Close();
}

GtkWidget* PageWindows::Open(WebKitWebView* opener, EngineContext& engine) {
  if (static_cast<int>(open_.size()) >= kMostPageWindows) return nullptr;
  return (new PageWindow(*this, opener, engine))->view();
}

std::string PageWindowAddress(std::string_view address) {
  const std::string text = ValidUtf8(address);
  const Owned<GUri, g_uri_unref> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (uri == nullptr) return text;
  std::string out = g_uri_get_userinfo(uri.get()) != nullptr
                        ? TakeText(g_uri_to_string_partial(uri.get(), G_URI_HIDE_USERINFO))
                        : text;
  if (g_utf8_strlen(out.c_str(), -1) > kAddressLength) {
    out.resize(g_utf8_offset_to_pointer(out.c_str(), kAddressLength) - out.c_str());
    out += kEllipsis;
  }
  return out;
}

std::string PageWindowTitle(std::string_view page_title, std::string_view address) {
  const std::string title = CleanTitle(page_title);
  const std::string origin = Origin(address);
  // The title was cut before joining, so however long it is, it cannot push the host out.
  return title.empty() ? origin : title + kSeparator + origin;
}

}  // namespace kloverta::webkit_detail
