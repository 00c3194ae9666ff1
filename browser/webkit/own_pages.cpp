#include "browser/webkit/own_pages.h"

#include <gio/gio.h>

#include <utility>

#include "browser/webkit/error_page.h"
#include "finder/web_address.h"
#include "toolkit/glib_owned.h"

namespace kloverta::webkit_detail {

namespace {

// The base of every page of the program's own. The scheme alone makes the
// origin: a no-access scheme gives each document an origin of its own.
constexpr const char* kOwnBase = "kloverta://page/";
constexpr const char* kStateKey = "kloverta-own-page";

// No request for the scheme is ever answered: the pages come as alternate
// HTML, never by their address.
void RefuseRequest(WebKitURISchemeRequest* request, gpointer) {
  const GErrorOwned error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The page is the engine's, so its texts are written here as UTF-8.
constexpr const char* kRetry = "Повторить";

void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

// What a view shows of the program's own pages: the address of the one it
// is loading, and of the one on screen ("" for none).
struct OwnPageState {
  std::string loading;
  std::string shown;
};

// A load that took the page's place before it came is not the page.
void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* state = static_cast<OwnPageState*>(data);
  const bool ours = !state->loading.empty() && g_strcmp0(webkit_web_view_get_uri(view), state->loading.c_str()) == 0;
  state->shown = ours ? std::exchange(state->loading, {}) : std::string();
  state->loading.clear();
}

// A click on «Повторить» loads the failed address again in place of the
// page, as «Обновить» does, instead of going to it from the page: that would
// add the address to the history once more whenever it fails again.
gboolean OnRetry(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  const auto* state = static_cast<OwnPageState*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (state->shown.empty() || !state->loading.empty() ||
      webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    return FALSE;
  }
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (g_strcmp0(target, state->shown.c_str()) != 0) return FALSE;
  webkit_policy_decision_ignore(decision);
  webkit_web_view_reload(view);
  return TRUE;
}

OwnPageState* FindState(WebKitWebView* view) {
  return static_cast<OwnPageState*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

OwnPageState& StateOf(WebKitWebView* view) {
  if (OwnPageState* state = FindState(view)) return *state;
  auto* state = new OwnPageState;
  g_object_set_data_full(G_OBJECT(view), kStateKey, state,
                         [](gpointer data) { delete static_cast<OwnPageState*>(data); });
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), state);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnRetry), state);
  return *state;
}

const char* TargetOf(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return nullptr;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  const char* target = TargetOf(decision, type);
  if (!IsOwnAddress(target)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void RegisterOwnScheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kOwnScheme, RefuseRequest, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_local(security, kOwnScheme);
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, kOwnScheme);
  webkit_security_manager_register_uri_scheme_as_no_access(security, kOwnScheme);
}

bool IsOwnAddress(const char* address) {
  if (address == nullptr) return false;
  const GText scheme(g_uri_parse_scheme(address));
  return scheme != nullptr && g_ascii_strcasecmp(scheme.get(), kOwnScheme) == 0;
}

void RefuseOwnAddresses(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
}

void ShowOwnPage(WebKitWebView* view, const char* address, const std::string& html) {
  StateOf(view).loading = address;
  webkit_web_view_load_alternate_html(view, html.c_str(), address, kOwnBase);
}

bool LoadsOwnPage(WebKitWebView* view) {
  const OwnPageState* state = FindState(view);
  return state != nullptr && !state->loading.empty();
}

std::string OwnPageHtml(std::string_view title, std::string_view heading, std::string_view cause,
                        std::string_view address) {
  const std::string valid = ValidUtf8(address);
  std::string page =
      "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      "<title>";
  page += title;
  page +=
      "</title><style>"
      "body{font-family:sans-serif;margin:3em 2em;color:#222}"
      "h1{font-size:1.3em;font-weight:normal}"
      "p.address{font-family:monospace;color:#555;word-break:break-all}"
      "</style></head><body><h1>";
  page += heading;
  page += "</h1><p class=\"cause\">";
  page += cause;
  page += "</p><p class=\"address\">";
  AppendEscaped(page, ShortenedForDisplay(valid));
  page += "</p>";
  // Only the address itself, and only on the web.
  if (IsWebAddress(valid)) {
    page += "<p><a id=\"retry\" href=\"";
    AppendEscaped(page, valid);
    page += "\">";
    page += kRetry;
    page += "</a></p>";
  }
  page += "</body></html>";
  return page;
}

}  // namespace kloverta::webkit_detail
