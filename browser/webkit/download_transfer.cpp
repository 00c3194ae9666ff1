#include "browser/webkit/download_transfer.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "browser/webkit/download_window.h"

namespace kloverta::webkit_detail {

namespace {

constexpr const char* kFailedTitle = "Загрузка не удалась";
constexpr const char* kCancelledTitle = "Загрузка отменена";
constexpr const char* kNotSaved = " Файл не сохранён.";
constexpr const char* kCancelledReason = "Вы отменили загрузку.";
constexpr const char* kConnectionLost = "Соединение с сервером прервано: получено ";
constexpr const char* kOfTotal = " из ";
constexpr const char* kDiskFull = "На диске не хватило места.";
constexpr const char* kCannotWrite = "Не удалось записать файл в папку.";
constexpr const char* kCannotCreate = "Не удалось создать файл в этой папке.";
constexpr const char* kCannotRename = "Не удалось сохранить файл под выбранным именем.";
constexpr const char* kServerError = "Сервер ответил ошибкой ";

// In the chosen file's folder, so that taking the chosen name is a rename
// on the same file system.
constexpr const char* kTemporaryPattern = "kloverta-XXXXXX.part";
// WebKit (2.40 to 2.50, measured) writes a download into this name beside
// its destination, leaves an empty file at the destination meanwhile, and
// renames the one to the other at the end; on a failure or a cancel it
// removes both itself, and so does its network process when the program
// is gone.
constexpr const char* kEngineSuffix = ".wkdownload";
// The window is brought up to date at most this often while data comes.
constexpr gint64 kUpdateEveryUs = 100'000;

class Transfer;

// Never destroyed: at exit there is no GTK left to close a window with.
std::vector<std::unique_ptr<Transfer>>& Transfers() {
  static auto* transfers = new std::vector<std::unique_ptr<Transfer>>;
  return *transfers;
}

void Forget(Transfer* transfer) {
  std::erase_if(Transfers(), [transfer](const std::unique_ptr<Transfer>& held) { return held.get() == transfer; });
}

std::string FolderOf(const std::string& path) {
  gchar* folder = g_path_get_dirname(path.c_str());
  std::string out = folder;
  g_free(folder);
  return out;
}

// A new empty file of our own beside `chosen`; "" when none can be made.
std::string MakeTemporaryBeside(const std::string& chosen) {
  gchar* pattern = g_build_filename(FolderOf(chosen).c_str(), kTemporaryPattern, nullptr);
  const int fd = g_mkstemp_full(pattern, O_RDWR | O_CLOEXEC, 0644);
  std::string out = fd >= 0 ? pattern : "";
  if (fd >= 0) ::close(fd);
  g_free(pattern);
  return out;
}

bool NoSpaceLeft(const GError* error, const std::string& folder) {
  // The engine's network process says it in the C library's words, which
  // may be another language's than this process's.
  if (std::strstr(error->message, g_strerror(ENOSPC)) != nullptr) return true;
  if (std::strstr(error->message, "No space left on device") != nullptr) return true;
  GFile* file = g_file_new_for_path(folder.c_str());
  GFileInfo* info = g_file_query_filesystem_info(file, G_FILE_ATTRIBUTE_FILESYSTEM_FREE, nullptr, nullptr);
  g_object_unref(file);
  if (info == nullptr) return false;
  const guint64 free_bytes = g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_FILESYSTEM_FREE);
  g_object_unref(info);
  // What was written is gone again by now; a disk that filled up has about
  // that much room again, and barely more.
  constexpr guint64 kRoomLeft = 1 << 20;
  return free_bytes < kRoomLeft;
}

class Transfer final : public DownloadWindowListener {
 public:
  Transfer(WebKitDownload* download, const std::string& chosen, GtkWindow* parent)
      : download_(WEBKIT_DOWNLOAD(g_object_ref(download))),
        chosen_(chosen),
        window_(std::make_unique<DownloadWindow>(parent, chosen, *this)) {}

  ~Transfer() {
    g_signal_handlers_disconnect_by_data(download_, this);
    g_object_unref(download_);
  }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sets the destination; the transfer then goes on by itself.
  void Begin() {
    temporary_ = MakeTemporaryBeside(chosen_);
    if (temporary_.empty()) {
      running_ = false;
      webkit_download_cancel(download_);
      window_->ShowFailed(kFailedTitle, std::string(kCannotCreate) + kNotSaved);
      return;
    }
    g_signal_connect(download_, "received-data", G_CALLBACK(OnReceived), this);
    g_signal_connect(download_, "failed", G_CALLBACK(OnFailed), this);
    g_signal_connect(download_, "finished", G_CALLBACK(OnFinished), this);
    gchar* uri = g_filename_to_uri(temporary_.c_str(), nullptr, nullptr);
    // The temporary file is ours, made empty to hold the name.
    webkit_download_set_allow_overwrite(download_, TRUE);
    webkit_download_set_destination(download_, uri);
    g_free(uri);
  }

  // The program is ending.
  void EndNow() {
    g_signal_handlers_disconnect_by_data(download_, this);
    if (running_) {
      running_ = false;
      webkit_download_cancel(download_);
      RemoveFiles();
    }
    window_.reset();
  }

 private:
  std::uint64_t Total() const {
    WebKitURIResponse* response = webkit_download_get_response(download_);
    return response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
  }

  std::uint64_t Received() const { return webkit_download_get_received_data_length(download_); }

  static void OnReceived(WebKitDownload*, guint64, gpointer self) {
    auto* transfer = static_cast<Transfer*>(self);
    const gint64 now = g_get_monotonic_time();
    if (transfer->window_ == nullptr || now - transfer->last_update_ < kUpdateEveryUs) return;
    transfer->last_update_ = now;
    transfer->window_->ShowProgress(transfer->Received(), transfer->Total());
  }

  // Always followed by "finished".
  static void OnFailed(WebKitDownload*, GError* error, gpointer self) {
    auto* transfer = static_cast<Transfer*>(self);
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
      transfer->cancelled_ = true;
    } else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)) {
      transfer->failure_ = NoSpaceLeft(error, FolderOf(transfer->chosen_)) ? kDiskFull : kCannotWrite;
    } else {
      transfer->failure_ = transfer->ConnectionLost();
    }
  }

  static void OnFinished(WebKitDownload*, gpointer self) { static_cast<Transfer*>(self)->End(); }

  std::string ConnectionLost() const {
    std::string text = kConnectionLost + ByteCountText(Received());
    if (Total() > 0) text += kOfTotal + ByteCountText(Total());
    return text + ".";
  }

  // WebKit reports a body cut short by the server (fewer bytes than its
  // length said) as finished, and an error status as any other answer.
  std::string Shortcoming() const {
    if (Total() > 0 && Received() < Total()) return ConnectionLost();
    WebKitURIResponse* response = webkit_download_get_response(download_);
    const guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
    if (status >= 400) return kServerError + std::to_string(status) + ".";
    return {};
  }

  void End() {
    running_ = false;
    if (!cancelled_ && failure_.empty()) failure_ = Shortcoming();
    if (!cancelled_ && failure_.empty() && g_rename(temporary_.c_str(), chosen_.c_str()) != 0) failure_ = kCannotRename;
    if (cancelled_ || !failure_.empty()) RemoveFiles();
    if (window_ == nullptr) return Forget(this);
    if (cancelled_) {
      window_->ShowFailed(kCancelledTitle, std::string(kCancelledReason) + kNotSaved);
    } else if (!failure_.empty()) {
      window_->ShowFailed(kFailedTitle, failure_ + kNotSaved);
    } else {
      window_->ShowFinished(Received());
    }
  }

  void RemoveFiles() {
    if (temporary_.empty()) return;
    g_remove(temporary_.c_str());
    g_remove((temporary_ + kEngineSuffix).c_str());
  }

  void OnCancelAsked(bool close) override {
    if (close) window_.reset();
    if (running_) webkit_download_cancel(download_);
  }

  void OnClosed() override { Forget(this); }

  WebKitDownload* download_;
  std::string chosen_;
  std::string temporary_;
  std::unique_ptr<DownloadWindow> window_;
  bool running_ = true;
  bool cancelled_ = false;
  std::string failure_;
  gint64 last_update_ = 0;
};

}  // namespace

void StartTransfer(WebKitDownload* download, const std::string& chosen, GtkWindow* parent) {
  Transfers().push_back(std::make_unique<Transfer>(download, chosen, parent));
  Transfers().back()->Begin();
}

void EndAllTransfers() {
  for (const std::unique_ptr<Transfer>& transfer : Transfers()) transfer->EndNow();
  Transfers().clear();
}

}  // namespace kloverta::webkit_detail
