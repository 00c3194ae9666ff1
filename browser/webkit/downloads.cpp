// Saving a file the view cannot show: the user picks where, one file at a
// time, and the file's own window (download_transfer.h) follows it to its
// end. Pages may start downloads without a click and as often as they like,
// so the save dialog never holds the program: it runs in the program's own
// event loop, a quit still ends everything, and only a few downloads wait
// their turn behind it. The main window's close box ends everything too,
// once the user has said so while a file is still coming.
#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "browser/webkit/download_name.h"
#include "browser/webkit/download_transfer.h"
#include "browser/webkit/engine.h"

namespace kloverta::webkit_detail {

namespace {

// The dialog's texts are GTK's own, so they are written here as UTF-8.
constexpr const char* kSaveTitle = "Сохранение файла";
constexpr const char* kCancelLabel = "_Отмена";
constexpr const char* kSaveLabel = "_Сохранить";
constexpr const char* kReplaceQuestion = "Файл «%s» уже есть в этой папке. Заменить его?";
constexpr const char* kReplaceTitle = "Замена файла";
constexpr const char* kReplaceLabel = "_Заменить";
constexpr const char* kFallbackName = "файл";
// Downloads waiting behind the open dialog; any more are refused.
constexpr std::size_t kMostWaiting = 3;
// Smaller than the program's window, so that its caption and close box
// stay in sight above the dialog.
constexpr int kDialogWidth = 680;
constexpr int kDialogHeight = 460;
// A name a download still coming is to take counts as taken.
constexpr const char* kHeldQuestion = "Файл «%s» сейчас загружается в эту папку. Заменить его?";
constexpr const char* kHeldDetail = "Та загрузка будет отменена.";
// The main window's close box while files are still coming.
constexpr const char* kEndTitle = "Выход из программы";
constexpr const char* kEndQuestion = "Загрузка ещё не завершена. Прервать её и выйти?";
constexpr const char* kEndQuestionMany = "Загрузки (%zu) ещё не завершены. Прервать их и выйти?";
constexpr const char* kEndDetail = "Файл не будет сохранён.";
constexpr const char* kEndDetailMany = "Файлы не будут сохранены.";
constexpr const char* kEndLabel = "_Выйти";

// The program's own view, whose window the dialogs and download windows
// stand over; it going is the program's end.
WebKitWebView* g_host_view = nullptr;
bool g_ending = false;
// The close box's question, while it is open, and what its «Выйти» does.
GtkWidget* g_end_question = nullptr;
std::function<void()>* g_on_end = nullptr;

GtkWindow* WindowOf(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  return GTK_IS_WINDOW(top) && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

GtkWindow* ParentFor(WebKitDownload* download) {
  if (GtkWindow* host = WindowOf(GTK_WIDGET(g_host_view))) return host;
  WebKitWebView* view = webkit_download_get_web_view(download);
  return WindowOf(view != nullptr ? GTK_WIDGET(view) : nullptr);
}

// The XDG download folder, else the home folder: never the folder the
// program happened to be started in.
std::string StartFolder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads != nullptr && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  return g_get_home_dir();
}

// GTK's file chooser sizes itself as it is mapped, to a size that can cover
// the whole program; it is brought back over the program's window after.
void FitOver(GtkWindow* dialog, GtkWindow* parent) {
  gtk_window_resize(dialog, kDialogWidth, kDialogHeight);
  if (parent == nullptr) return;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(parent, &x, &y);
  gtk_window_get_size(parent, &width, &height);
  gtk_window_move(dialog, x + (width - kDialogWidth) / 2, y + (height - kDialogHeight) / 2);
}

struct SaveRequest {
  WebKitDownload* download;  // held
  std::string name;
};

class SaveQueue;

// The one save dialog, for the request at the head of the queue.
class SaveDialog {
 public:
  SaveDialog(SaveQueue& queue, const SaveRequest& request, GtkWindow* parent);
  ~SaveDialog();
  SaveDialog(const SaveDialog&) = delete;
  SaveDialog& operator=(const SaveDialog&) = delete;

 private:
  void AskToReplace(const std::string& path, bool held);
  void CloseQuestion();
  static void OnResponse(GtkDialog*, gint response, gpointer self);
  static void OnReplaceAnswer(GtkDialog*, gint response, gpointer self);

  SaveQueue& queue_;
  GtkWidget* dialog_;
  GtkWidget* question_ = nullptr;
  std::string path_;
};

class SaveQueue {
 public:
  void Offer(WebKitDownload* download, const char* suggested) {
    // While the close box's question is open nothing new comes over it.
    if (g_ending || g_end_question != nullptr || waiting_.size() >= kMostWaiting + 1) {
      webkit_download_cancel(download);
      return;
    }
    g_signal_connect(download, "finished", G_CALLBACK(OnEndedUnsaved), this);
    waiting_.push_back({WEBKIT_DOWNLOAD(g_object_ref(download)), SafeFileName(suggested)});
    if (dialog_ == nullptr) OpenNext();
  }

  // The dialog's answer for the head of the queue: a path to save at, or
  // none for a refusal.
  void Answered(std::string path) {
    SaveRequest request = TakeHead();
    if (path.empty()) {
      webkit_download_cancel(request.download);
    } else {
      GiveUpName(path);
      StartTransfer(request.download, path, ParentFor(request.download));
    }
    g_object_unref(request.download);
    OpenNext();
  }

  void EndAll() {
    dialog_.reset();
    while (!waiting_.empty()) {
      SaveRequest request = TakeHead();
      webkit_download_cancel(request.download);
      g_object_unref(request.download);
    }
  }

 private:
  void OpenNext() {
    dialog_.reset();
    if (!waiting_.empty())
      dialog_ = std::make_unique<SaveDialog>(*this, waiting_.front(), ParentFor(waiting_.front().download));
  }

  SaveRequest TakeHead() {
    SaveRequest request = waiting_.front();
    waiting_.pop_front();
    g_signal_handlers_disconnect_by_data(request.download, this);
    return request;
  }

  // A download that ended (the server gave up, say) before its turn came.
  static void OnEndedUnsaved(WebKitDownload* download, gpointer self) {
    auto* queue = static_cast<SaveQueue*>(self);
    for (auto it = queue->waiting_.begin(); it != queue->waiting_.end(); ++it) {
      if (it->download != download) continue;
      const bool head = it == queue->waiting_.begin();
      g_signal_handlers_disconnect_by_data(download, queue);
      g_object_unref(download);
      queue->waiting_.erase(it);
      if (head) queue->OpenNext();
      return;
    }
  }

  std::deque<SaveRequest> waiting_;  // the head is the one in the dialog
  std::unique_ptr<SaveDialog> dialog_;
};

// Never destroyed: at exit there is no GTK left to close a dialog with.
SaveQueue& Queue() {
  static auto* queue = new SaveQueue;
  return *queue;
}

SaveDialog::SaveDialog(SaveQueue& queue, const SaveRequest& request, GtkWindow* parent) : queue_(queue) {
  dialog_ = gtk_file_chooser_dialog_new(kSaveTitle, parent, GTK_FILE_CHOOSER_ACTION_SAVE, kCancelLabel,
                                        GTK_RESPONSE_CANCEL, kSaveLabel, GTK_RESPONSE_ACCEPT, nullptr);
  g_object_ref(dialog_);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog_);
  // GTK's own question about replacing a file runs a loop of its own; the
  // question is asked here instead (AskToReplace).
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  gtk_file_chooser_set_current_folder(chooser, StartFolder().c_str());
  gtk_file_chooser_set_current_name(chooser, request.name.c_str());
  g_signal_connect(dialog_, "response", G_CALLBACK(OnResponse), this);
  gtk_window_present(GTK_WINDOW(dialog_));
  FitOver(GTK_WINDOW(dialog_), parent);
}

SaveDialog::~SaveDialog() {
  CloseQuestion();
  g_signal_handlers_disconnect_by_data(dialog_, this);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog_));
  gtk_widget_destroy(dialog_);
  g_object_unref(dialog_);
  // The page does not always repaint what the dialog uncovers.
  if (parent != nullptr) gtk_widget_queue_draw(GTK_WIDGET(parent));
}

void SaveDialog::AskToReplace(const std::string& path, bool held) {
  path_ = path;
  gchar* name = g_path_get_basename(path.c_str());
  question_ = gtk_message_dialog_new(GTK_WINDOW(dialog_), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                     GTK_BUTTONS_NONE, held ? kHeldQuestion : kReplaceQuestion, name);
  g_free(name);
  if (held) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question_), "%s", kHeldDetail);
  g_object_ref(question_);
  gtk_window_set_title(GTK_WINDOW(question_), kReplaceTitle);
  gtk_dialog_add_buttons(GTK_DIALOG(question_), kCancelLabel, GTK_RESPONSE_CANCEL, kReplaceLabel, GTK_RESPONSE_ACCEPT,
                         nullptr);
  g_signal_connect(question_, "response", G_CALLBACK(OnReplaceAnswer), this);
  gtk_widget_set_sensitive(dialog_, FALSE);
  gtk_window_present(GTK_WINDOW(question_));
}

void SaveDialog::CloseQuestion() {
  if (question_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(question_, this);
  gtk_widget_destroy(question_);
  g_object_unref(question_);
  question_ = nullptr;
  gtk_widget_set_sensitive(dialog_, TRUE);
}

void SaveDialog::OnResponse(GtkDialog*, gint response, gpointer self) {
  auto* dialog = static_cast<SaveDialog*>(self);
  if (response != GTK_RESPONSE_ACCEPT) return dialog->queue_.Answered({});
  gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog->dialog_));
  const std::string path = chosen != nullptr ? chosen : "";
  g_free(chosen);
  if (path.empty() || g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return;
  if (NameHeld(path)) return dialog->AskToReplace(path, true);
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return dialog->AskToReplace(path, false);
  dialog->queue_.Answered(path);
}

void SaveDialog::OnReplaceAnswer(GtkDialog*, gint response, gpointer self) {
  auto* dialog = static_cast<SaveDialog*>(self);
  dialog->CloseQuestion();
  if (response == GTK_RESPONSE_ACCEPT) dialog->queue_.Answered(dialog->path_);
}

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested_name, gpointer) {
  // Answered later, by the dialog: the download waits, reading nothing.
  Queue().Offer(download, suggested_name);
  return TRUE;
}

// However it goes: closed here, or with the program's window.
void OnEndQuestionGone(GtkWidget*, gpointer) {
  g_end_question = nullptr;
  delete std::exchange(g_on_end, nullptr);
}

void CloseEndQuestion() {
  if (g_end_question != nullptr) gtk_widget_destroy(g_end_question);
}

void EndAll() {
  g_ending = true;
  CloseEndQuestion();
  Queue().EndAll();
  EndAllTransfers();
}

void OnEndAnswer(GtkDialog*, gint response, gpointer) {
  std::function<void()> on_end = std::move(*g_on_end);
  CloseEndQuestion();
  if (response != GTK_RESPONSE_ACCEPT) return;
  EndAll();
  on_end();
}

std::string EndQuestionText() {
  const std::size_t count = TransfersUnderWay();
  if (count <= 1) return kEndQuestion;
  gchar* text = g_strdup_printf(kEndQuestionMany, count);
  std::string out = text;
  g_free(text);
  return out;
}

void OnHostGone(GtkWidget*, gpointer) { EndAll(); }

}  // namespace

void OfferDownload(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
}

bool DownloadsUnderWay() { return !g_ending && TransfersUnderWay() > 0; }

// Not modal, so that nothing else of the program waits on it, and kept
// above, so that no window a page opens meanwhile hides it; a page cannot
// open it, nor answer it.
void AskToStopDownloads(std::function<void()> on_end) {
  if (g_end_question != nullptr) {
    *g_on_end = std::move(on_end);
    gtk_window_present(GTK_WINDOW(g_end_question));
    return;
  }
  GtkWindow* parent = WindowOf(GTK_WIDGET(g_host_view));
  g_end_question = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "%s", EndQuestionText().c_str());
  g_on_end = new std::function<void()>(std::move(on_end));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(g_end_question), "%s",
                                           TransfersUnderWay() > 1 ? kEndDetailMany : kEndDetail);
  gtk_window_set_title(GTK_WINDOW(g_end_question), kEndTitle);
  gtk_dialog_add_buttons(GTK_DIALOG(g_end_question), kCancelLabel, GTK_RESPONSE_CANCEL, kEndLabel, GTK_RESPONSE_ACCEPT,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(g_end_question), GTK_RESPONSE_CANCEL);
  gtk_window_set_keep_above(GTK_WINDOW(g_end_question), TRUE);
  g_signal_connect(g_end_question, "response", G_CALLBACK(OnEndAnswer), nullptr);
  g_signal_connect(g_end_question, "destroy", G_CALLBACK(OnEndQuestionGone), nullptr);
  gtk_window_present(GTK_WINDOW(g_end_question));
}

void HostDownloadsIn(WebKitWebView* view) {
  if (g_host_view != nullptr) return;
  g_host_view = view;
  g_ending = false;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&g_host_view));
  g_signal_connect(view, "destroy", G_CALLBACK(OnHostGone), nullptr);
}

}  // namespace kloverta::webkit_detail
