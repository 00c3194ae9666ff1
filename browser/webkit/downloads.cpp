#include "browser/webkit/downloads.h"

#include <deque>
#include <utility>

#include "browser/webkit/download_name.h"

namespace kloverta::webkit_detail {

namespace {

// The dialog's texts are GTK's own, so they are written here as UTF-8.
constexpr const char* kSaveTitle = "Сохранение файла";
constexpr const char* kCancelLabel = "_Отмена";
constexpr const char* kSaveLabel = "_Сохранить";
constexpr const char* kReplaceQuestion = "Файл «%s» уже есть в этой папке. Заменить его?";
constexpr const char* kReplaceTitle = "Замена файла";
constexpr const char* kReplaceLabel = "_Заменить";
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

GtkWindow* WindowOf(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  return GTK_IS_WINDOW(top) && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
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
  GObjectRef<WebKitDownload> download;
  std::string name;
};

}  // namespace

// The downloads that wait for the user's word, in turn, and the one save
// dialog, for the request at the head.
class Downloads::SaveQueue {
 public:
  explicit SaveQueue(Downloads& downloads) : downloads_(downloads) {}
  ~SaveQueue() { EndAll(); }
  SaveQueue(const SaveQueue&) = delete;
  SaveQueue& operator=(const SaveQueue&) = delete;

  void Offer(WebKitDownload* download, const char* suggested) {
    if (waiting_.size() >= kMostWaiting + 1) {
      webkit_download_cancel(download);
      return;
    }
    g_signal_connect(download, "finished", G_CALLBACK(OnEndedUnsaved), this);
    waiting_.push_back({NewRef(download), SafeFileName(suggested)});
    if (dialog_ == nullptr) OpenNext();
  }

  // The dialog's answer for the head of the queue: a path to save at, or
  // none for a refusal.
  void Answered(std::string path) {
    const SaveRequest request = TakeHead();
    if (path.empty()) {
      webkit_download_cancel(request.download.get());
    } else {
      downloads_.transfers_.GiveUpName(path);
      downloads_.transfers_.Start(request.download.get(), path, downloads_.ParentFor(request.download.get()));
    }
    OpenNext();
  }

  // Whether a transfer under way is to take `path`.
  bool NameHeld(const std::string& path) const { return downloads_.transfers_.NameHeld(path); }

  void EndAll() {
    dialog_.reset();
    while (!waiting_.empty()) webkit_download_cancel(TakeHead().download.get());
  }

 private:
  class SaveDialog;

  void OpenNext();

  SaveRequest TakeHead() {
    SaveRequest request = std::move(waiting_.front());
    waiting_.pop_front();
    g_signal_handlers_disconnect_by_data(request.download.get(), this);
    return request;
  }

  // A download that ended (the server gave up, say) before its turn came.
  static void OnEndedUnsaved(WebKitDownload* download, gpointer self) {
    auto* queue = static_cast<SaveQueue*>(self);
    for (auto it = queue->waiting_.begin(); it != queue->waiting_.end(); ++it) {
      if (it->download.get() != download) continue;
      const bool head = it == queue->waiting_.begin();
      g_signal_handlers_disconnect_by_data(download, queue);
      queue->waiting_.erase(it);
      if (head) queue->OpenNext();
      return;
    }
  }

  Downloads& downloads_;
  std::deque<SaveRequest> waiting_;  // the head is the one in the dialog
  std::unique_ptr<SaveDialog> dialog_;
};

// The one save dialog, for the request at the head of the queue.
class Downloads::SaveQueue::SaveDialog {
 public:
  SaveDialog(SaveQueue& queue, const SaveRequest& request, GtkWindow* parent);
  ~SaveDialog();
  SaveDialog(const SaveDialog&) = delete;
  SaveDialog& operator=(const SaveDialog&) = delete;

 private:
  GtkWidget* dialog() const { return dialog_.get(); }
  void AskToReplace(const std::string& path, bool held);
  void CloseQuestion();
  static void OnResponse(GtkDialog*, gint response, gpointer self);
  static void OnReplaceAnswer(GtkDialog*, gint response, gpointer self);

  SaveQueue& queue_;
  GObjectRef<GtkWidget> dialog_;
  GObjectRef<GtkWidget> question_;
  std::string path_;
};

void Downloads::SaveQueue::OpenNext() {
  dialog_.reset();
  if (!waiting_.empty()) {
    const SaveRequest& next = waiting_.front();
    dialog_ = std::make_unique<SaveDialog>(*this, next, downloads_.ParentFor(next.download.get()));
  }
}

Downloads::SaveQueue::SaveDialog::SaveDialog(SaveQueue& queue, const SaveRequest& request, GtkWindow* parent)
    : queue_(queue) {
  // Held until it is destroyed here, beside GTK's own hold on a window.
  dialog_ = NewRef(gtk_file_chooser_dialog_new(kSaveTitle, parent, GTK_FILE_CHOOSER_ACTION_SAVE, kCancelLabel,
                                               GTK_RESPONSE_CANCEL, kSaveLabel, GTK_RESPONSE_ACCEPT, nullptr));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog()), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog());
  // GTK's own question about replacing a file runs a loop of its own; the
  // question is asked here instead (AskToReplace).
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  gtk_file_chooser_set_current_folder(chooser, StartFolder().c_str());
  gtk_file_chooser_set_current_name(chooser, request.name.c_str());
  g_signal_connect(dialog(), "response", G_CALLBACK(OnResponse), this);
  gtk_window_present(GTK_WINDOW(dialog()));
  FitOver(GTK_WINDOW(dialog()), parent);
}

Downloads::SaveQueue::SaveDialog::~SaveDialog() {
  CloseQuestion();
  g_signal_handlers_disconnect_by_data(dialog(), this);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog()));
  gtk_widget_destroy(dialog());
  dialog_.reset();
  // The page does not always repaint what the dialog uncovers.
  if (parent != nullptr) gtk_widget_queue_draw(GTK_WIDGET(parent));
}

void Downloads::SaveQueue::SaveDialog::AskToReplace(const std::string& path, bool held) {
  path_ = path;
  const GText name(g_path_get_basename(path.c_str()));
  question_ = NewRef(gtk_message_dialog_new(GTK_WINDOW(dialog()), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                            GTK_BUTTONS_NONE, held ? kHeldQuestion : kReplaceQuestion, name.get()));
  GtkWidget* question = question_.get();
  if (held) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s", kHeldDetail);
  gtk_window_set_title(GTK_WINDOW(question), kReplaceTitle);
  gtk_dialog_add_buttons(GTK_DIALOG(question), kCancelLabel, GTK_RESPONSE_CANCEL, kReplaceLabel, GTK_RESPONSE_ACCEPT,
                         nullptr);
  g_signal_connect(question, "response", G_CALLBACK(OnReplaceAnswer), this);
  gtk_widget_set_sensitive(dialog(), FALSE);
  gtk_window_present(GTK_WINDOW(question));
}

void Downloads::SaveQueue::SaveDialog::CloseQuestion() {
  if (question_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(question_.get(), this);
  gtk_widget_destroy(question_.get());
  question_.reset();
  gtk_widget_set_sensitive(dialog(), TRUE);
}

void Downloads::SaveQueue::SaveDialog::OnResponse(GtkDialog*, gint response, gpointer self) {
  auto* dialog = static_cast<SaveDialog*>(self);
  if (response != GTK_RESPONSE_ACCEPT) return dialog->queue_.Answered({});
  const std::string path = TakeText(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog->dialog())));
  if (path.empty() || g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return;
  if (dialog->queue_.NameHeld(path)) return dialog->AskToReplace(path, true);
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return dialog->AskToReplace(path, false);
  dialog->queue_.Answered(path);
}

void Downloads::SaveQueue::SaveDialog::OnReplaceAnswer(GtkDialog*, gint response, gpointer self) {
  auto* dialog = static_cast<SaveDialog*>(self);
  dialog->CloseQuestion();
  if (response == GTK_RESPONSE_ACCEPT) dialog->queue_.Answered(dialog->path_);
}

Downloads::Downloads() : queue_(std::make_unique<SaveQueue>(*this)) {}

Downloads::~Downloads() {
  EndAll();
  for (const GObjectRef<WebKitDownload>& download : starting_) {
    g_signal_handlers_disconnect_by_data(download.get(), this);
    webkit_download_cancel(download.get());
  }
  if (context_ != nullptr) g_signal_handlers_disconnect_by_data(context_, this);
  LetHostGo();
}

void Downloads::Follow(WebKitWebContext* context) {
  context_ = context;
  g_signal_connect(context, "download-started", G_CALLBACK(OnStarted), this);
}

void Downloads::HostIn(WebKitWebView* view) {
  LetHostGo();
  host_ = view;
  ending_ = false;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&host_));
  g_signal_connect(view, "destroy", G_CALLBACK(OnHostGone), this);
}

bool Downloads::UnderWay() const { return !ending_ && transfers_.UnderWay() > 0; }

// Not modal, so that nothing else of the program waits on it, and kept
// above, so that no window a page opens meanwhile hides it; a page cannot
// open it, nor answer it.
void Downloads::AskToStop(std::function<void()> on_end) {
  on_end_ = std::move(on_end);
  if (end_question_ != nullptr) {
    gtk_window_present(GTK_WINDOW(end_question_));
    return;
  }
  GtkWindow* parent = WindowOf(GTK_WIDGET(host_));
  end_question_ = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                         "%s", EndQuestionText().c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(end_question_), "%s",
                                           transfers_.UnderWay() > 1 ? kEndDetailMany : kEndDetail);
  gtk_window_set_title(GTK_WINDOW(end_question_), kEndTitle);
  gtk_dialog_add_buttons(GTK_DIALOG(end_question_), kCancelLabel, GTK_RESPONSE_CANCEL, kEndLabel, GTK_RESPONSE_ACCEPT,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(end_question_), GTK_RESPONSE_CANCEL);
  gtk_window_set_keep_above(GTK_WINDOW(end_question_), TRUE);
  g_signal_connect(end_question_, "response", G_CALLBACK(OnEndAnswer), this);
  g_signal_connect(end_question_, "destroy", G_CALLBACK(OnEndQuestionGone), this);
  gtk_window_present(GTK_WINDOW(end_question_));
}

GtkWindow* Downloads::ParentFor(WebKitDownload* download) const {
  if (GtkWindow* host = WindowOf(GTK_WIDGET(host_))) return host;
  WebKitWebView* view = webkit_download_get_web_view(download);
  return WindowOf(view != nullptr ? GTK_WIDGET(view) : nullptr);
}

void Downloads::Offer(WebKitDownload* download, const char* suggested_name) {
  // While the close box's question is open nothing new comes over it.
  if (ending_ || end_question_ != nullptr) {
    webkit_download_cancel(download);
    return;
  }
  queue_->Offer(download, suggested_name);
}

void Downloads::EndAll() {
  ending_ = true;
  CloseEndQuestion();
  queue_->EndAll();
  transfers_.EndAll();
}

void Downloads::CloseEndQuestion() {
  if (end_question_ != nullptr) gtk_widget_destroy(end_question_);
}

std::string Downloads::EndQuestionText() const {
  const std::size_t count = transfers_.UnderWay();
  if (count <= 1) return kEndQuestion;
  return TakeText(g_strdup_printf(kEndQuestionMany, count));
}

void Downloads::LetHostGo() {
  if (host_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(host_, this);
  g_object_remove_weak_pointer(G_OBJECT(host_), reinterpret_cast<gpointer*>(&host_));
  host_ = nullptr;
}

void Downloads::OnStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  downloads->starting_.push_back(NewRef(download));
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), self);
  // One that fails before its answer comes never asks where to go, and a
  // page may start any number of those.
  g_signal_connect(download, "finished", G_CALLBACK(OnEndedStarting), self);
}

gboolean Downloads::OnDecideDestination(WebKitDownload* download, gchar* suggested_name, gpointer self) {
  OnEndedStarting(download, self);
  // Answered later, by the dialog: the download waits, reading nothing.
  static_cast<Downloads*>(self)->Offer(download, suggested_name);
  return TRUE;
}

void Downloads::OnEndedStarting(WebKitDownload* download, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  g_signal_handlers_disconnect_by_data(download, self);
  std::erase_if(downloads->starting_, [download](const auto& started) { return started.get() == download; });
}

void Downloads::OnHostGone(GtkWidget*, gpointer self) { static_cast<Downloads*>(self)->EndAll(); }

void Downloads::OnEndAnswer(GtkDialog*, gint response, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  std::function<void()> on_end = std::move(downloads->on_end_);
  downloads->CloseEndQuestion();
  if (response != GTK_RESPONSE_ACCEPT) return;
  downloads->EndAll();
  on_end();
}

// However it goes: closed here, or with the program's window.
void Downloads::OnEndQuestionGone(GtkWidget*, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  downloads->end_question_ = nullptr;
  downloads->on_end_ = nullptr;
}

}  // namespace kloverta::webkit_detail
