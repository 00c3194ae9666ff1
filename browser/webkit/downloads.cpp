// Saving a file the view cannot show: the user picks where, one file at a
// time, and the file's own window (download_transfer.h) follows it to its
// end. Pages may start downloads without a click and as often as they like,
// so the save dialog never holds the program: it runs in the program's own
// event loop, a quit or the main window's close box still ends everything,
// and only a few downloads wait their turn behind it.
#include <gtk/gtk.h>

#include <deque>
#include <memory>
#include <string>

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
// Longer names are cut (at a character), well within a file system's limit.
constexpr std::size_t kLongestName = 200;

// The program's own view, whose window the dialogs and download windows
// stand over; it going is the program's end.
WebKitWebView* g_host_view = nullptr;
bool g_ending = false;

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

// The server's name for the file, as one plain, visible name.
std::string SafeName(const char* suggested) {
  std::string name = suggested != nullptr && g_utf8_validate(suggested, -1, nullptr) ? suggested : "";
  for (char& c : name) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  }
  if (!name.empty() && name.front() == '.') name.front() = '_';
  if (name.size() > kLongestName) {
    const char* cut = g_utf8_find_prev_char(name.c_str(), name.c_str() + kLongestName + 1);
    name.resize(cut != nullptr ? cut - name.c_str() : 0);
  }
  return name.empty() ? kFallbackName : name;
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
  void AskToReplace(const std::string& path);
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
    if (g_ending || waiting_.size() >= kMostWaiting + 1) {
      webkit_download_cancel(download);
      return;
    }
    g_signal_connect(download, "finished", G_CALLBACK(OnEndedUnsaved), this);
    waiting_.push_back({WEBKIT_DOWNLOAD(g_object_ref(download)), SafeName(suggested)});
    if (dialog_ == nullptr) OpenNext();
  }

  // The dialog's answer for the head of the queue: a path to save at, or
  // none for a refusal.
  void Answered(std::string path) {
    SaveRequest request = TakeHead();
    if (path.empty()) {
      webkit_download_cancel(request.download);
    } else {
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

void SaveDialog::AskToReplace(const std::string& path) {
  path_ = path;
  gchar* name = g_path_get_basename(path.c_str());
  question_ = gtk_message_dialog_new(GTK_WINDOW(dialog_), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                     GTK_BUTTONS_NONE, kReplaceQuestion, name);
  g_free(name);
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
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return dialog->AskToReplace(path);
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

void OnHostGone(GtkWidget*, gpointer) {
  g_ending = true;
  Queue().EndAll();
  EndAllTransfers();
}

}  // namespace

void OfferDownload(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
}

void HostDownloadsIn(WebKitWebView* view) {
  if (g_host_view != nullptr) return;
  g_host_view = view;
  g_ending = false;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&g_host_view));
  g_signal_connect(view, "destroy", G_CALLBACK(OnHostGone), nullptr);
}

}  // namespace kloverta::webkit_detail
