#include "browser/webkit/script_dialog.h"

#include <gtk/gtk.h>

#include "browser/webkit/hidden_characters.h"
#include "browser/webkit/popup_window.h"
#include "toolkit/glib_owned.h"

namespace kloverta::webkit_detail {

namespace {

// GTK's own widgets, so the texts are written here as UTF-8.
constexpr const char* kWindowTitle = "Сообщение страницы";
constexpr const char* kSays = "Страница %s сообщает:";
constexpr const char* kAsks = "Страница %s спрашивает:";
constexpr const char* kLeaveQuestion = "Уйти со страницы %s?";
constexpr const char* kLeaveWarning = "Введённые на ней данные могут не сохраниться.";
constexpr const char* kSilence = "Больше не показывать сообщения этой страницы";
constexpr const char* kOk = "ОК";
constexpr const char* kCancel = "Отмена";
constexpr const char* kLeave = "Уйти";
constexpr const char* kStay = "Остаться";
constexpr const char* kEllipsis = "…";
// A message longer than a screen says no more than its start.
constexpr int kMessageCharacters = 1000;
constexpr int kMessageLines = 20;
constexpr int kAnswerCharacters = 1000;
constexpr int kLabelWidthChars = 60;
constexpr const char* kStateKey = "kloverta-script-dialogs";
constexpr int kHostCharacters = 100;
constexpr std::size_t kMostHosts = 1000;

bool EndsLine(gunichar c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029 || c == 0x85; }

// The page's address up to its path: what follows (a query, a fragment)
// says nothing of who speaks, and may hold what an address parser refuses.
std::string SpeakingAddress(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  std::string address = uri != nullptr ? uri : "";
  if (const std::size_t end = address.find_first_of("?#"); end != std::string::npos) address.resize(end);
  return address;
}

// Who speaks, as the window names it: the host, or the shortened address of
// a page that has none, cleaned as the page's words are.
std::string HostOf(WebKitWebView* view) {
  return ShownPageText(PageWindowTitle("", SpeakingAddress(view)), kHostCharacters, 1);
}

// Whom a silence covers: the site, as the registrable domain of the page's
// host, without the port, so that a page that goes on to speak from another
// port or another name of its own (1.example.com, 2.example.com, …) is
// silenced all the same; the host itself where there is no such domain (an
// address by number, say), and the name shown for a page with no host.
std::string SilenceKeyOf(WebKitWebView* view) {
  const std::string address = SpeakingAddress(view);
  const Owned<GUri, g_uri_unref> uri(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr));
  const char* host = uri != nullptr ? g_uri_get_host(uri.get()) : nullptr;
  std::string key;
  if (host != nullptr && *host != '\0') {
    const char* domain = soup_tld_get_base_domain(host, nullptr);
    key = domain != nullptr ? domain : host;
  }
  return key.empty() ? HostOf(view) : key;
}

// The message window a view has up, if any.
struct PageDialogs {
  GtkWidget* window = nullptr;
};

PageDialogs& DialogsOf(WebKitWebView* view) {
  auto* state = static_cast<PageDialogs*>(g_object_get_data(G_OBJECT(view), kStateKey));
  return *state;
}

// The answer a silenced page gets at once: no, nothing typed, and it may be
// left.
void AnswerSilently(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); break;
    default: break;
  }
}

// One dialog on screen: it holds the engine's dialog until the user answers
// or the view goes, and then gives the answer.
class ScriptDialogWindow {
 public:
  ScriptDialogWindow(ScriptDialogs& dialogs, WebKitWebView* view, WebKitScriptDialog* dialog, bool offer_silence)
      : dialogs_(dialogs),
        view_(view),
        dialog_(webkit_script_dialog_ref(dialog)),
        type_(webkit_script_dialog_get_dialog_type(dialog)),
        host_(HostOf(view)),
        silence_key_(SilenceKeyOf(view)) {
    const std::string address = SpeakingAddress(view);
    const std::string& host = host_;
    window_ = NewPageDialog(view, PageWindowTitle(kWindowTitle, address));
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(window_));

    const bool leaving = type_ == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    const char* heading = leaving ? kLeaveQuestion : type_ == WEBKIT_SCRIPT_DIALOG_ALERT ? kSays : kAsks;
    AddLabel(area, Formatted(heading, host), true);
    const char* message = webkit_script_dialog_get_message(dialog);
    const std::string shown = leaving
                                  ? std::string(kLeaveWarning)
                                  : ShownPageText(message != nullptr ? message : "", kMessageCharacters, kMessageLines);
    if (!shown.empty()) AddLabel(area, shown, false);
    if (type_ == WEBKIT_SCRIPT_DIALOG_PROMPT) {
      entry_ = gtk_entry_new();
      gtk_entry_set_max_length(GTK_ENTRY(entry_), kAnswerCharacters);
      gtk_entry_set_activates_default(GTK_ENTRY(entry_), TRUE);
      const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
      gtk_entry_set_text(GTK_ENTRY(entry_), ShownPageText(text != nullptr ? text : "", kAnswerCharacters, 1).c_str());
      gtk_box_pack_start(GTK_BOX(area), entry_, FALSE, FALSE, 0);
    }
    if (offer_silence) {
      silence_ = gtk_check_button_new_with_label(kSilence);
      gtk_box_pack_start(GTK_BOX(area), silence_, FALSE, FALSE, 0);
    }

    if (leaving) {
      gtk_dialog_add_button(GTK_DIALOG(window_), kStay, GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(window_), kLeave, GTK_RESPONSE_OK);
    } else {
      if (type_ != WEBKIT_SCRIPT_DIALOG_ALERT) gtk_dialog_add_button(GTK_DIALOG(window_), kCancel, GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(window_), kOk, GTK_RESPONSE_OK);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(window_), GTK_RESPONSE_OK);
    g_signal_connect(window_, "response", G_CALLBACK(OnResponse), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
    gtk_widget_show_all(window_);
    // The page's words can be selected, but the keys go to the answer.
    gtk_widget_grab_focus(entry_ != nullptr ? entry_
                                            : gtk_dialog_get_widget_for_response(GTK_DIALOG(window_), GTK_RESPONSE_OK));
  }

  ~ScriptDialogWindow() {
    // Unanswered (the window closed, or the view gone): no, nothing typed.
    webkit_script_dialog_close(dialog_.get());
  }

  ScriptDialogWindow(const ScriptDialogWindow&) = delete;
  ScriptDialogWindow& operator=(const ScriptDialogWindow&) = delete;

  GtkWidget* window() const { return window_; }

 private:
  static void AddLabel(GtkWidget* area, const std::string& text, bool heading) {
    GtkWidget* label = WrappedLabel(text, kLabelWidthChars);
    // The page's words can be copied; the program's heading is not theirs.
    if (!heading) gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
  }

  void Answer(int response) {
    const bool yes = response == GTK_RESPONSE_OK;
    if (type_ == WEBKIT_SCRIPT_DIALOG_CONFIRM || type_ == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(dialog_.get(), yes);
    }
    if (type_ == WEBKIT_SCRIPT_DIALOG_PROMPT && yes) {
      webkit_script_dialog_prompt_set_text(dialog_.get(), gtk_entry_get_text(GTK_ENTRY(entry_)));
    }
    if (silence_ != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(silence_))) {
      dialogs_.SayOf(silence_key_).silenced = true;
    }
    gtk_widget_destroy(window_);
  }

  static void OnResponse(GtkDialog*, int response, gpointer self) {
    static_cast<ScriptDialogWindow*>(self)->Answer(response);
  }
  static void OnDestroy(GtkWidget*, gpointer self) {
    auto* shown = static_cast<ScriptDialogWindow*>(self);
    PageDialogs& dialogs = DialogsOf(shown->view_);
    if (dialogs.window == shown->window_) dialogs.window = nullptr;
    delete shown;
  }

  ScriptDialogs& dialogs_;
  WebKitWebView* const view_;
  const Owned<WebKitScriptDialog, webkit_script_dialog_unref> dialog_;
  const WebKitScriptDialogType type_;
  const std::string host_;
  const std::string silence_key_;
  GtkWidget* window_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* silence_ = nullptr;
};

gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  auto* engine_dialogs = static_cast<ScriptDialogs*>(data);
  PageDialogs& dialogs = DialogsOf(view);
  ScriptDialogs::HostSay& say = engine_dialogs->SayOf(SilenceKeyOf(view));
  // The engine asks for one at a time; one still up is a page's second voice.
  if (say.silenced || dialogs.window != nullptr) {
    AnswerSilently(dialog);
    return TRUE;
  }
  ++say.shown;
  dialogs.window = (new ScriptDialogWindow(*engine_dialogs, view, dialog, say.shown > 1))->window();
  return TRUE;
}

// The engine's print dialog runs a loop of its own, modal over every window
// of the program: a page that called print() would hold the close box and
// the buttons until the dialog was answered, and call it again at once. The
// program prints nothing, so a page's print() does nothing.
gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

// The dialog goes before its view does.
void OnViewDestroy(GtkWidget* view, gpointer) {
  PageDialogs& dialogs = DialogsOf(WEBKIT_WEB_VIEW(view));
  if (dialogs.window != nullptr) gtk_widget_destroy(dialogs.window);
}

}  // namespace

void ScriptDialogs::AnswerIn(WebKitWebView* view) {
  if (g_object_get_data(G_OBJECT(view), kStateKey) != nullptr) return;
  g_object_set_data_full(G_OBJECT(view), kStateKey, new PageDialogs,
                         [](gpointer state) { delete static_cast<PageDialogs*>(state); });
  g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  g_signal_connect(view, "print", G_CALLBACK(OnPrint), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(OnViewDestroy), nullptr);
}

ScriptDialogs::HostSay& ScriptDialogs::SayOf(const std::string& site) {
  // Past this many sites, the oldest word is forgotten rather than memory.
  if (hosts_.size() >= kMostHosts && hosts_.find(site) == hosts_.end()) hosts_.clear();
  return hosts_[site];
}

std::string ShownPageText(std::string_view text, int most_characters, int most_lines) {
  const std::string valid = ValidUtf8(text);
  std::string out;
  int characters = 0;
  int lines = 1;
  int blank_run = 0;
  bool cut = false;
  for (const gchar* p = valid.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c == '\r' && p[1] == '\n') continue;
    if (EndsLine(c)) {
      if (out.empty()) continue;
      // One blank line at most between paragraphs.
      if (++blank_run > 2) continue;
      if (++lines > most_lines) {
        cut = true;
        break;
      }
      out += '\n';
      continue;
    }
    if (c == '\t') c = ' ';
    if (IsHiddenCharacter(c)) continue;
    if (characters == most_characters) {
      cut = true;
      break;
    }
    blank_run = 0;
    char bytes[6];
    out.append(bytes, g_unichar_to_utf8(c, bytes));
    ++characters;
  }
  // Line ends left at the end say nothing.
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (cut) out += kEllipsis;
  return out;
}

std::string Formatted(const char* format, const std::string& text) {
  return TakeText(g_strdup_printf(format, text.c_str()));
}

GtkWidget* WrappedLabel(const std::string& text, int width_chars) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), width_chars);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

// Not resizable, and centred over the page's window when it has one.
GtkWidget* NewPageDialog(WebKitWebView* view, const std::string& title) {
  GtkWidget* dialog = gtk_dialog_new();
  GtkWindow* window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_resizable(window, FALSE);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(toplevel)) {
    gtk_window_set_transient_for(window, GTK_WINDOW(toplevel));
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  }
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  gtk_box_set_spacing(GTK_BOX(area), 8);
  return dialog;
}

}  // namespace kloverta::webkit_detail
