#include "browser/webkit/sign_in_dialog.h"

#include <gtk/gtk.h>

#include <string>

#include "browser/webkit/script_dialog.h"
#include "toolkit/glib_owned.h"

namespace kloverta::webkit_detail {

namespace {

// GTK's own widgets, so the texts are written here as UTF-8.
constexpr const char* kTitle = "Вход на сайт — %s";
constexpr const char* kProxyTitle = "Вход на прокси-сервер — %s";
constexpr const char* kAsks = "Сайт %s просит имя пользователя и пароль.";
constexpr const char* kProxyAsks = "Прокси-сервер %s просит имя пользователя и пароль.";
constexpr const char* kAgain = "Имя пользователя или пароль не подошли.";
constexpr const char* kRealm = "Сайт пишет: %s";
constexpr const char* kUser = "Имя пользователя:";
constexpr const char* kPassword = "Пароль:";
constexpr const char* kCancel = "Отмена";
constexpr const char* kSignIn = "Войти";
constexpr int kHostCharacters = 100;
constexpr int kRealmCharacters = 200;
constexpr int kFieldCharacters = 1000;
constexpr const char* kWindowKey = "kloverta-sign-in";

constexpr int kLabelWidthChars = 50;

GtkWidget* Label(const std::string& text) { return WrappedLabel(text, kLabelWidthChars); }

// One request on screen; it is answered once, by the user or, when the
// window or the view goes first, as cancelled.
class SignInWindow {
 public:
  SignInWindow(WebKitWebView* view, WebKitAuthenticationRequest* request) : view_(view), request_(NewRef(request)) {
    const char* asking = webkit_authentication_request_get_host(request);
    const std::string host = ShownPageText(asking != nullptr ? asking : "", kHostCharacters, 1);
    const bool proxy = webkit_authentication_request_is_for_proxy(request);
    window_ = NewPageDialog(view, Formatted(proxy ? kProxyTitle : kTitle, host));
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(window_));
    gtk_box_pack_start(GTK_BOX(area), Label(Formatted(proxy ? kProxyAsks : kAsks, host)), FALSE, FALSE, 0);
    if (webkit_authentication_request_is_retry(request))
      gtk_box_pack_start(GTK_BOX(area), Label(kAgain), FALSE, FALSE, 0);
    const char* realm = webkit_authentication_request_get_realm(request);
    const std::string said = ShownPageText(realm != nullptr ? realm : "", kRealmCharacters, 1);
    if (!said.empty()) gtk_box_pack_start(GTK_BOX(area), Label(Formatted(kRealm, said)), FALSE, FALSE, 0);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    user_ = Field(grid, 0, kUser, true);
    password_ = Field(grid, 1, kPassword, false);
    gtk_box_pack_start(GTK_BOX(area), grid, FALSE, FALSE, 0);

    gtk_dialog_add_button(GTK_DIALOG(window_), kCancel, GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(window_), kSignIn, GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(window_), GTK_RESPONSE_OK);
    g_signal_connect(window_, "response", G_CALLBACK(OnResponse), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
    // The engine gives up on the request itself when the load goes.
    g_signal_connect(request_.get(), "cancelled", G_CALLBACK(OnCancelled), this);
    g_object_set_data(G_OBJECT(view_), kWindowKey, window_);
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(user_);
  }

  ~SignInWindow() {
    g_signal_handlers_disconnect_by_data(request_.get(), this);
    if (!answered_) webkit_authentication_request_cancel(request_.get());
    if (g_object_get_data(G_OBJECT(view_), kWindowKey) == window_)
      g_object_set_data(G_OBJECT(view_), kWindowKey, nullptr);
  }

  SignInWindow(const SignInWindow&) = delete;
  SignInWindow& operator=(const SignInWindow&) = delete;

 private:
  static GtkWidget* Field(GtkWidget* grid, int row, const char* name, bool visible) {
    GtkWidget* label = Label(name);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), visible);
    gtk_entry_set_max_length(GTK_ENTRY(entry), kFieldCharacters);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
    atk_object_set_name(gtk_widget_get_accessible(entry), std::string(name, std::string(name).size() - 1).c_str());
    gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), entry, 1, row, 1, 1);
    return entry;
  }

  void Answer(int response) {
    if (response == GTK_RESPONSE_OK) {
      const Owned<WebKitCredential, webkit_credential_free> credential(
          webkit_credential_new(gtk_entry_get_text(GTK_ENTRY(user_)), gtk_entry_get_text(GTK_ENTRY(password_)),
                                WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION));
      webkit_authentication_request_authenticate(request_.get(), credential.get());
      answered_ = true;
    }
    gtk_widget_destroy(window_);
  }

  static void OnResponse(GtkDialog*, int response, gpointer self) {
    static_cast<SignInWindow*>(self)->Answer(response);
  }
  static void OnCancelled(WebKitAuthenticationRequest*, gpointer self) {
    auto* shown = static_cast<SignInWindow*>(self);
    shown->answered_ = true;
    gtk_widget_destroy(shown->window_);
  }
  static void OnDestroy(GtkWidget*, gpointer self) { delete static_cast<SignInWindow*>(self); }

  WebKitWebView* const view_;
  const GObjectRef<WebKitAuthenticationRequest> request_;
  GtkWidget* window_ = nullptr;
  GtkWidget* user_ = nullptr;
  GtkWidget* password_ = nullptr;
  bool answered_ = false;
};

bool AsksForAPassword(WebKitAuthenticationRequest* request) {
  switch (webkit_authentication_request_get_scheme(request)) {
    case WEBKIT_AUTHENTICATION_SCHEME_DEFAULT:
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC:
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
    case WEBKIT_AUTHENTICATION_SCHEME_NTLM:
    case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE: return true;
    default: return false;
  }
}

gboolean OnAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer) {
  // Certificates and the like are the engine's affair.
  if (!AsksForAPassword(request)) return FALSE;
  // One at a time: another that comes meanwhile is refused.
  if (g_object_get_data(G_OBJECT(view), kWindowKey) != nullptr) {
    webkit_authentication_request_cancel(request);
    return TRUE;
  }
  new SignInWindow(view, request);
  return TRUE;
}

// The window goes before its view does.
void OnViewDestroy(GtkWidget* view, gpointer) {
  if (auto* window = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kWindowKey))) gtk_widget_destroy(window);
}

}  // namespace

void AskForSignIns(WebKitWebView* view) {
  g_signal_connect(view, "authenticate", G_CALLBACK(OnAuthenticate), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(OnViewDestroy), nullptr);
}

}  // namespace kloverta::webkit_detail
