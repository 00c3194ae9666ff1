#include "browser/webkit/engine.h"

#include <glib/gstdio.h>

#include <string>
#include <vector>

#include "browser/webkit/history_buttons.h"
#include "browser/webkit/memory_guard.h"
#include "browser/webkit/own_pages.h"
#include "browser/webkit/page_menu.h"
#include "browser/webkit/popup_window.h"
#include "browser/webkit/process_loss.h"
#include "browser/webkit/proxy.h"
#include "browser/webkit/script_dialog.h"
#include "browser/webkit/sign_in_dialog.h"

namespace kloverta::webkit_detail {

namespace {

// The engine keeps its data here, beside other programs' data of the user,
// so that a login to the site lasts from one run to the next.
constexpr const char* kDataFolderName = "kloverta";
constexpr const char* kCookieFileName = "cookies.sqlite";
// A page process that takes more than this is stopped, and its views say
// that the page ran out of memory (process_loss.h): no page takes all the
// memory there is. The engine looks this often, when the page lets it;
// above a third of it, it gives back what it can. The guard looks from
// outside (memory_guard.h), with room for what the engine gives back late.
constexpr guint kPageProcessMemoryMiB = 2048;
constexpr double kMemoryPollSeconds = 1.0;
constexpr guint kGuardMemoryMiB = kPageProcessMemoryMiB + 1024;
// What a page stores there (the data of its blobs) is the network process's,
// out of both: that process is stopped past this, and started again.
constexpr guint kNetworkProcessMemoryMiB = 1024;
// Where the context holds its engine's memory guard.
constexpr const char* kGuardKey = "kloverta-memory-guard";

// The view takes the program's one proxy decision (see proxy.h), which the
// page download follows too.
void ApplyProxy(WebKitWebsiteDataManager* manager, const ProxySettings& proxy) {
  switch (proxy.mode) {
    case ProxySettings::Mode::kSystem: return;
    case ProxySettings::Mode::kNone:
      webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
      return;
    case ProxySettings::Mode::kCustom: break;
  }
  std::vector<const char*> ignore;
  for (const std::string& host : proxy.ignore_hosts) ignore.push_back(host.c_str());
  ignore.push_back(nullptr);
  const Owned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> settings(
      webkit_network_proxy_settings_new(proxy.default_uri.empty() ? nullptr : proxy.default_uri.c_str(),
                                        proxy.ignore_hosts.empty() ? nullptr : ignore.data()));
  if (!proxy.https_uri.empty())
    webkit_network_proxy_settings_add_proxy_for_scheme(settings.get(), "https", proxy.https_uri.c_str());
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings.get());
}

// Made owner-only at every start, also when it was already there with wider
// rights: it holds the user's session cookies.
std::string UserFolder(const char* base) {
  const std::string out = TakeText(g_build_filename(base, kDataFolderName, nullptr));
  g_mkdir_with_parents(out.c_str(), 0700);
  g_chmod(out.c_str(), 0700);
  return out;
}

using MemoryPressure = Owned<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;

// A process of the engine's that holds more than `mib` is stopped.
MemoryPressure MemoryLimit(guint mib) {
  MemoryPressure settings(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(settings.get(), mib);
  webkit_memory_pressure_settings_set_kill_threshold(settings.get(), 1.0);
  webkit_memory_pressure_settings_set_poll_interval(settings.get(), kMemoryPollSeconds);
  return settings;
}

// The context, with the engine's data folders, its proxy and its limits.
GObjectRef<WebKitWebContext> NewWebContext(const ProxySettings& proxy) {
  // Set before the first data manager, which starts the network process
  // with them.
  webkit_website_data_manager_set_memory_pressure_settings(MemoryLimit(kNetworkProcessMemoryMiB).get());
  const std::string data_folder = UserFolder(g_get_user_data_dir());
  const std::string cache_folder = UserFolder(g_get_user_cache_dir());
  const GObjectRef<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr));
  if (manager == nullptr) return nullptr;
  ApplyProxy(manager.get(), proxy);

  const GText cookie_file(g_build_filename(data_folder.c_str(), kCookieFileName, nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookie_file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  const MemoryPressure memory = MemoryLimit(kPageProcessMemoryMiB);
  GObjectRef<WebKitWebContext> context(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                      "memory-pressure-settings", memory.get(), nullptr)));
  if (context == nullptr) return nullptr;
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
  RegisterOwnScheme(context.get());
  return context;
}

// A response the engine cannot show (a video file it has no player for) is
// saved instead, as a browser does; everything else goes ahead unchanged.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) return FALSE;
  webkit_policy_decision_download(decision);
  return TRUE;
}

void IgnoreAcceptPolicy(GObject* manager, GAsyncResult* result, gpointer) {
  webkit_cookie_manager_get_accept_policy_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
}

}  // namespace

EngineContext::EngineContext(QuitCheck quit_requested)
    : quit_requested_(quit_requested), proxy_(ProxySettingsFromEnvironment()) {}

EngineContext::~EngineContext() {
  if (warm_page_ != nullptr) gtk_widget_destroy(GTK_WIDGET(warm_page_.get()));
  if (context_ != nullptr) g_object_set_data(G_OBJECT(context_.get()), kGuardKey, nullptr);
}

WebKitWebContext* EngineContext::WebContext() {
  if (context_tried_) return context_.get();
  context_tried_ = true;
  context_ = NewWebContext(proxy_);
  if (context_ == nullptr) return nullptr;
  g_object_set_data(G_OBJECT(context_.get()), kGuardKey, &guard_);
  guard_.Watch(kGuardMemoryMiB);
  downloads_.Follow(context_.get());
  return context_.get();
}

void EngineContext::StartProcesses() {
  if (warm_page_ != nullptr) return;
  WebKitWebContext* context = WebContext();
  if (context == nullptr) return;
  // Any question for the cookie store is answered by the network process,
  // which opens the store on its way up.
  WebKitCookieManager* cookies =
      webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context));
  webkit_cookie_manager_get_accept_policy(cookies, nullptr, IgnoreAcceptPolicy, nullptr);
  // A page of its own, so that the program's view starts with an empty
  // history: the empty document is never among the view's pages.
  GtkWidget* page = webkit_web_view_new_with_context(context);
  if (page == nullptr) return;
  warm_page_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(page)));
  webkit_web_view_load_uri(warm_page_.get(), "about:blank");
}

GtkWidget* EngineContext::NewView() {
  if (warm_page_ != nullptr) return webkit_web_view_new_with_related_view(warm_page_.get());
  WebKitWebContext* context = WebContext();
  return context == nullptr ? nullptr : webkit_web_view_new_with_context(context);
}

void EngineContext::ConfigureView(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), this);
  dialogs_.AnswerIn(view);
  AskForSignIns(view);
  SpeakRussianInPageMenus(view);
  FollowHistoryButtons(view);
  RefuseOwnAddresses(view);
  RecoverFromProcessLoss(view, guard_);
}

// A page's new window opens in a window of its own, sharing the page's
// session (popup_window.h), unless the page has too many open already.
GtkWidget* EngineContext::OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
  if (IsOwnAddress(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) return nullptr;
  auto* engine = static_cast<EngineContext*>(self);
  return engine->windows_.Open(view, *engine);
}

MemoryGuard* MemoryGuardOf(WebKitWebView* view) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  return context != nullptr ? static_cast<MemoryGuard*>(g_object_get_data(G_OBJECT(context), kGuardKey)) : nullptr;
}

}  // namespace kloverta::webkit_detail
