#include "browser/webkit/web_view.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "browser/webkit/address_text.h"
#include "browser/webkit/engine.h"
#include "browser/webkit/error_page.h"
#include "browser/webkit/history_buttons.h"
#include "browser/webkit/page_download.h"
#include "codepage/cp1251.h"
#include "toolkit/glib_owned.h"

namespace kloverta {

namespace {

using webkit_detail::EngineContext;
using webkit_detail::IsSameDocument;

// A page that has not answered a right click by then (its script is busy, or
// the press never reached it) has it reported without waiting for its menu
// any longer.
constexpr guint kMenuAnswerMs = 3000;
// What is already waiting in the main loop is served within this many turns;
// a source that is ready again at every turn does not hold the caller.
constexpr int kMostTurnsToTakeIn = 100;
// The view sends the page a press only once the page has taken the mouse
// event before it, however long that takes; so the page tells when a right
// press has reached it, from every frame, and a question asked after that is
// answered once the page has handled the press and asked for its menu. A
// menu takes the release of the click that opened it, so the page may still
// hold the right button down when the next press comes: that press reaches it
// as a move that presses the button.
constexpr char kPressSeen[] = "kloverta-press";
constexpr char kPressScript[] =
    "for (const type of ['pointerdown', 'pointermove']) addEventListener(type, e => {"
    " if (e.isTrusted && e.button == 2 && (e.buttons & 2)) webkit.messageHandlers['kloverta-press'].postMessage(0); "
    "}, true);";
// The script world in which the view asks the page; the page's own scripts
// do not see it.
constexpr char kAskingWorld[] = "kloverta-menu";

class WebKitBrowserView final : public BrowserView {
 public:
  WebKitBrowserView(Toolkit& toolkit, EngineContext& engine, int window, int control, WebKitWebView* view)
      : BrowserView(toolkit, control),
        engine_(engine),
        window_(window),
        view_(WEBKIT_WEB_VIEW(g_object_ref_sink(view))) {
    engine_.ConfigureView(view_.get());
    webkit_detail::FollowHistoryButtons(view_.get(), {OnHistoryMove, this});
    WatchPresses();
    for (const char* signal : {"notify::uri", "notify::title", "notify::estimated-load-progress"}) {
      g_signal_connect(view_.get(), signal, G_CALLBACK(OnPropertyChanged), this);
    }
    g_signal_connect(view_.get(), "notify::is-loading", G_CALLBACK(OnLoadingChanged), this);
    g_signal_connect(view_.get(), "mouse-target-changed", G_CALLBACK(OnMouseTargetChanged), this);
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_.get(), "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_.get(), "load-failed-with-tls-errors", G_CALLBACK(OnTlsFailed), this);
    g_signal_connect(view_.get(), "destroy", G_CALLBACK(OnDestroy), this);
    g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(OnProcessLost), this);
    g_signal_connect(view_.get(), "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(view_.get(), "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(view_.get(), "context-menu-dismissed", G_CALLBACK(OnContextMenuDismissed), this);
  }

  ~WebKitBrowserView() override {
    LetRightClickGo();
    if (silent_end_source_ != 0) g_source_remove(silent_end_source_);
    webkit_detail::FollowHistoryButtons(view_.get());
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_.get()), this);
    if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(view_.get()));
  }

  std::string CurrentAddress() override {
    if (destroyed_) return {};
    const char* uri = webkit_web_view_get_uri(view_.get());
    return uri ? Utf8ToCp1251(uri) : std::string();
  }

  void GoBack() override { MoveInHistory(webkit_back_forward_list_get_back_item, webkit_web_view_go_back); }
  void GoForward() override { MoveInHistory(webkit_back_forward_list_get_forward_item, webkit_web_view_go_forward); }

  void Stop() override {
    if (destroyed_) return;
    // The engine drops a stop that comes before the load it asked for has
    // started, and then reports that load as running for ever; such a stop
    // waits for the start.
    if (!pending_target_.empty() && !started_ && !IsSameDocument(pending_target_, CommittedAddress())) {
      reload_on_commit_ = false;
      stop_on_start_ = true;
      return;
    }
    ExpectNavigation({});
    webkit_web_view_stop_loading(view_.get());
  }

  void Refresh() override {
    if (destroyed_) return;
    // A reload sent while a navigation to another document has not yet been
    // committed would reload the old page and drop the new one; it waits for
    // the new page instead. A move inside the document is done by the time
    // the reload reaches the page, so that reload goes at once.
    if (!pending_target_.empty() && !IsSameDocument(pending_target_, CommittedAddress())) {
      reload_on_commit_ = true;
      return;
    }
    const char* uri = webkit_web_view_get_uri(view_.get());
    ExpectNavigation(uri ? uri : "");
    Ask([this] { webkit_web_view_reload(view_.get()); });
  }

  bool IsBusy() override {
    TakeInWhatTheEngineSaid();
    return !destroyed_ && webkit_web_view_is_loading(view_.get());
  }

  void DownloadPage(std::string_view address, const std::filesystem::path& file) override {
    webkit_detail::DownloadPageAs(view_.get(), address, file, engine_.proxy(), engine_.quit_requested());
  }

 private:
  // A resize needs nothing of its own: the view fills its host by itself.
  void NavigateImpl(std::string_view address) override {
    if (destroyed_) return;
    // The engine parses and escapes the address by its own rules.
    const std::string uri = Cp1251ToUtf8(address);
    Ask([this, uri] { webkit_web_view_load_uri(view_.get(), uri.c_str()); });
    ExpectNavigation(uri);
  }

  // The files being saved are the engine's, whichever view started them.
  bool WorkUnderWay() override { return engine_.downloads().UnderWay(); }
  void AskToStopWork() override {
    engine_.downloads().AskToStop([&toolkit = toolkit(), window = window_] {
      toolkit.PostEvent({CloseEvent, window});
    });
  }

 private:
  using HistoryItem = WebKitBackForwardListItem* (*)(WebKitBackForwardList*);
  using HistoryMove = void (*)(WebKitWebView*);

  void MoveInHistory(HistoryItem item_of, HistoryMove move) {
    if (destroyed_) return;
    WebKitBackForwardListItem* item = item_of(webkit_web_view_get_back_forward_list(view_.get()));
    if (item == nullptr) return;
    const std::string uri = webkit_back_forward_list_item_get_uri(item);
    move(view_.get());
    std::shared_ptr<WebKitBackForwardListItem> kept = NewRef(item);
    resend_ = [this, kept] { webkit_web_view_go_to_back_forward_list_item(view_.get(), kept.get()); };
    ExpectNavigation(uri);
  }

  // Asks the engine, and keeps the request for a page process that turns
  // out to have died before it came (ResendLostRequest).
  void Ask(std::function<void()> request) {
    request();
    resend_ = std::move(request);
  }

  // A request the program made once the page's process had died, before
  // the engine knew it, went nowhere: it is made once more, in a new
  // process, in place of the page that says the process died. A load the
  // process had started died with it, and that page says so.
  bool ResendLostRequest() {
    if (pending_target_.empty() || started_ || !resend_) return false;
    std::exchange(resend_, nullptr)();
    return true;
  }

  // The page's process tells of a load's end through a queue the main loop
  // serves after input: a press that comes just after the end would find
  // the view still loading. What the engine has said by then is taken in
  // first; input that comes meanwhile waits, since the toolkit is busy.
  static void TakeInWhatTheEngineSaid() {
    for (int turn = 0; turn < kMostTurnsToTakeIn && g_main_context_pending(nullptr); ++turn) {
      g_main_context_iteration(nullptr, FALSE);
    }
  }

  void ExpectNavigation(std::string target) {
    ++events_;
    heard_since_start_ = false;
    pending_target_ = std::move(target);
    started_ = false;
    reload_on_commit_ = false;
    stop_on_start_ = false;
  }

  std::string CommittedAddress() const {
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_.get()));
    const char* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
    return uri ? uri : "";
  }

  void Started() {
    started_ = true;
    if (!stop_on_start_) return;
    ExpectNavigation({});
    webkit_web_view_stop_loading(view_.get());
  }

  void LoadingChanged() {
    // Nothing is loading any more: a load that had started and ended
    // without a commit has gone, and there is nothing left to stop.
    if (!webkit_web_view_is_loading(view_.get())) {
      if (started_) Ended();
      stop_on_start_ = false;
    }
    Report();
  }

  // The engine may drop a load it has started without a word: no answer, no
  // commit, no failure, and the view left as it was (seen when a new address
  // is asked for while the view's first page is still on its way). A load
  // ended so is asked for once more, as one lost with its process is, if
  // nothing else has happened by the time the end's own news (a failure
  // comes just after it) has been heard.
  void Ended() {
    const bool silent = !heard_since_start_ && !pending_target_.empty() && resend_ && silent_end_source_ == 0;
    SilentEnd end{pending_target_, reload_on_commit_};
    ExpectNavigation({});
    if (!silent) return;
    end.events = events_;
    silent_end_ = std::move(end);
    silent_end_source_ = g_idle_add_full(G_PRIORITY_HIGH, OnSilentEndHeard, this, nullptr);
  }

  void SilentEndHeard() {
    silent_end_source_ = 0;
    if (destroyed_ || events_ != silent_end_.events || webkit_web_view_is_loading(view_.get()) || !resend_) return;
    ExpectNavigation(silent_end_.target);
    reload_on_commit_ = silent_end_.reload_on_commit;
    std::exchange(resend_, nullptr)();
  }

  // Something of the engine's that tells how the load expected goes.
  void Heard() {
    heard_since_start_ = true;
    ++events_;
  }

  void Committed() {
    Heard();
    pending_target_.clear();
    if (!reload_on_commit_) return;
    reload_on_commit_ = false;
    webkit_web_view_reload(view_.get());
  }

  void Failed(const GError* error) {
    Heard();
    // A load cancelled by a newer one leaves that newer one expected.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
    ExpectNavigation({});
  }

  void Report() { toolkit().PostEvent({ControlEvent, window_, control()}); }

  // The page's menu comes from the page's process, so a right click is held
  // back until the menu has closed or the page has said that none comes
  // (its answer to a question asked once the press has reached it, which it
  // answers only once it has handled the press). The release may have gone
  // by meanwhile.
  void RightButtonPressed() {
    LetRightClickGo();
    ++presses_unseen_;
    held_click_ = toolkit().HoldRightClick();
    if (held_click_ == 0) return;
    give_up_source_ = g_timeout_add(kMenuAnswerMs, OnGiveUp, this);
  }

  // Views opened from one another share what runs in their pages, so the
  // page's word is set up once for them all.
  void WatchPresses() {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_.get());
    g_signal_connect(manager, "script-message-received::kloverta-press", G_CALLBACK(OnPressSeen), this);
    if (g_object_get_data(G_OBJECT(manager), kPressSeen) != nullptr) return;
    g_object_set_data(G_OBJECT(manager), kPressSeen, manager);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, kPressSeen, kAskingWorld);
    const Owned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new_for_world(kPressScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAskingWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
  }

  void PressSeen() {
    if (presses_unseen_ > 0) --presses_unseen_;
    if (held_click_ == 0 || presses_unseen_ > 0 || asking_ != nullptr) return;
    asking_.reset(g_cancellable_new());
    webkit_web_view_evaluate_javascript(view_.get(), "0", -1, kAskingWorld, nullptr, asking_.get(), OnPageAnswered,
                                        this);
  }

  void PageAnswered() {
    asking_.reset();
    if (!menu_up_) LetRightClickGo();
  }

  // The engine asks about a menu with nothing in it too (the page cancelled
  // its menu), shows none and says nothing more: the page's answer that no
  // menu comes, once the press it belongs to has reached the page.
  void MenuOpened(WebKitContextMenu* menu) {
    if (held_click_ == 0) return;
    if (webkit_context_menu_get_n_items(menu) > 0) {
      menu_up_ = true;
    } else if (presses_unseen_ == 0 && !menu_up_) {
      LetRightClickGo();
    }
  }

  void MenuClosed() {
    if (menu_up_) LetRightClickGo();
  }

  void LetRightClickGo() {
    if (give_up_source_ != 0) g_source_remove(std::exchange(give_up_source_, 0));
    if (asking_ != nullptr) {
      g_cancellable_cancel(asking_.get());
      asking_.reset();
    }
    menu_up_ = false;
    toolkit().LetRightClickGo(std::exchange(held_click_, 0));
  }

  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self) {
    if (event->type == GDK_BUTTON_PRESS && event->button == 3)
      static_cast<WebKitBrowserView*>(self)->RightButtonPressed();
    return FALSE;  // the page has it
  }
  static void OnPressSeen(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
    static_cast<WebKitBrowserView*>(self)->PressSeen();
  }
  static gboolean OnGiveUp(gpointer self) {
    auto* view = static_cast<WebKitBrowserView*>(self);
    view->give_up_source_ = 0;
    // A press that never reached the page (its word lost) counts no more.
    view->presses_unseen_ = 0;
    if (!view->menu_up_) view->LetRightClickGo();
    return G_SOURCE_REMOVE;
  }
  // Called even when cancelled, perhaps after the view has gone.
  static void OnPageAnswered(GObject* source, GAsyncResult* result, gpointer self) {
    GErrorOwned error;
    const GObjectRef<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, Into(error)));
    const bool cancelled = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
    // Any answer, a script error included, means the click has been handled.
    if (!cancelled) static_cast<WebKitBrowserView*>(self)->PageAnswered();
  }
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                gpointer self) {
    static_cast<WebKitBrowserView*>(self)->MenuOpened(menu);
    return FALSE;  // the engine shows it
  }
  static void OnContextMenuDismissed(WebKitWebView*, gpointer self) {
    static_cast<WebKitBrowserView*>(self)->MenuClosed();
  }

  // The mouse's side buttons and Alt+arrows go where «<<<» and «>>>» go.
  static void OnHistoryMove(webkit_detail::HistoryMove move, void* self) {
    auto* view = static_cast<WebKitBrowserView*>(self);
    if (move == webkit_detail::HistoryMove::kBack) view->GoBack();
    if (move == webkit_detail::HistoryMove::kForward) view->GoForward();
  }
  static void OnPropertyChanged(GObject*, GParamSpec*, gpointer self) {
    static_cast<WebKitBrowserView*>(self)->Report();
  }
  static void OnLoadingChanged(GObject*, GParamSpec*, gpointer self) {
    static_cast<WebKitBrowserView*>(self)->LoadingChanged();
  }
  static void OnMouseTargetChanged(WebKitWebView*, WebKitHitTestResult*, guint, gpointer self) {
    static_cast<WebKitBrowserView*>(self)->Report();
  }
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* view = static_cast<WebKitBrowserView*>(self);
    if (event == WEBKIT_LOAD_STARTED) view->Started();
    if (event == WEBKIT_LOAD_COMMITTED) view->Committed();
    view->Report();
  }
  // The program's own page in place of the engine's text; the view's
  // address stays the failed one.
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    auto* shown = static_cast<WebKitBrowserView*>(self);
    shown->Failed(error);
    return webkit_detail::ShowErrorPage(view, uri, error, shown->engine_.proxy());
  }
  static gboolean OnTlsFailed(WebKitWebView* view, gchar* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer self) {
    static_cast<WebKitBrowserView*>(self)->ExpectNavigation({});
    webkit_detail::ShowCertificateErrorPage(view, uri);
    return TRUE;
  }
  static gboolean OnSilentEndHeard(gpointer self) {
    static_cast<WebKitBrowserView*>(self)->SilentEndHeard();
    return G_SOURCE_REMOVE;
  }
  // The page's answer is news of the load; the decision is left to others.
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType type, gpointer self) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) static_cast<WebKitBrowserView*>(self)->Heard();
    return FALSE;
  }
  static void OnProcessLost(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<WebKitBrowserView*>(self)->Heard();
    if (static_cast<WebKitBrowserView*>(self)->ResendLostRequest())
      g_signal_stop_emission_by_name(view, "web-process-terminated");
  }
  static void OnDestroy(GtkWidget*, gpointer self) { static_cast<WebKitBrowserView*>(self)->destroyed_ = true; }

  EngineContext& engine_;
  const int window_;
  const GObjectRef<WebKitWebView> view_;
  bool destroyed_ = false;
  // The address of a load asked for and not yet committed ("" when none),
  // whether the engine has started it, and what waits for it: a refresh
  // for its commit, a stop for its start.
  std::string pending_target_;
  std::function<void()> resend_;
  bool started_ = false;
  bool reload_on_commit_ = false;
  bool stop_on_start_ = false;
  // The right click held back for the page's menu (0: none), whether that
  // menu is up, the question to the page that is still open, and the right
  // presses given to the page that it has not yet said it has.
  int held_click_ = 0;
  bool menu_up_ = false;
  guint give_up_source_ = 0;
  GObjectRef<GCancellable> asking_;
  int presses_unseen_ = 0;
  // Whether the load expected has been heard of since its start (an answer,
  // a commit, a failure), a count of everything that changes what is
  // expected, and what a load that ended without a word expected.
  bool heard_since_start_ = false;
  unsigned events_ = 0;
  struct SilentEnd {
    std::string target;
    bool reload_on_commit = false;
    unsigned events = 0;
  } silent_end_;
  guint silent_end_source_ = 0;
};

// Where there is no host to show a view in, or the engine's context could
// not be made, the page is still fetched, as a view that has never loaded a
// page would: without cookies, under the engine's own name.
class ViewlessBrowserView final : public NullBrowserView {
 public:
  explicit ViewlessBrowserView(const EngineContext& engine) : engine_(engine) {}

  void DownloadPage(std::string_view address, const std::filesystem::path& file) override {
    webkit_detail::DownloadPageAs(nullptr, address, file, engine_.proxy(), engine_.quit_requested());
  }

 private:
  const EngineContext& engine_;
};

void PlaceInHost(GtkWidget* host, GtkWidget* view) {
  gtk_widget_set_hexpand(view, TRUE);
  gtk_widget_set_vexpand(view, TRUE);
  if (GTK_IS_BOX(host)) {
    gtk_box_pack_start(GTK_BOX(host), view, TRUE, TRUE, 0);
  } else {
    gtk_container_add(GTK_CONTAINER(host), view);
  }
  gtk_widget_show(view);
}

// The engine in this process: its start-up done at once when asked (the
// program's loader, engine_loader.cpp, decides when), and the view it made
// ahead, until the first view takes it. What its views share (engine.h) is
// its own, and ends with it.
class WebKitBrowserEngine final : public BrowserEngine {
 public:
  WebKitBrowserEngine(Toolkit& toolkit, QuitCheck quit_requested) : toolkit_(toolkit), context_(quit_requested) {}
  ~WebKitBrowserEngine() override {
    if (prepared_view_ == nullptr) return;
    const GObjectRef<GtkWidget> view(GTK_WIDGET(g_object_ref_sink(prepared_view_)));
    gtk_widget_destroy(view.get());
  }
  WebKitBrowserEngine(const WebKitBrowserEngine&) = delete;
  WebKitBrowserEngine& operator=(const WebKitBrowserEngine&) = delete;

  void Prepare() override {
    if (prepared_) return;
    prepared_ = true;
    context_.StartProcesses();
    prepared_view_ = context_.NewView();
  }

  // The view made last is the program's own, which the downloads stand over
  // and end with.
  std::unique_ptr<BrowserView> CreateView(int window, int control, std::string_view address) override {
    void* handle = toolkit_.NativeHandle(control);
    if (handle == nullptr || !GTK_IS_CONTAINER(handle)) return std::make_unique<ViewlessBrowserView>(context_);
    GtkWidget* widget = std::exchange(prepared_view_, nullptr);
    if (widget == nullptr) widget = context_.NewView();
    if (widget == nullptr) return std::make_unique<ViewlessBrowserView>(context_);

    auto view = std::make_unique<WebKitBrowserView>(toolkit_, context_, window, control, WEBKIT_WEB_VIEW(widget));
    context_.downloads().HostIn(WEBKIT_WEB_VIEW(widget));
    PlaceInHost(GTK_WIDGET(handle), widget);
    view->Navigate(address);
    return view;
  }

 private:
  Toolkit& toolkit_;
  EngineContext context_;
  bool prepared_ = false;
  // Still floating, as made.
  GtkWidget* prepared_view_ = nullptr;
};

}  // namespace

std::unique_ptr<BrowserEngine> webkit_detail::OpenWebKitEngine(Toolkit& toolkit, QuitCheck quit_requested) {
  return std::make_unique<WebKitBrowserEngine>(toolkit, quit_requested);
}

}  // namespace kloverta
