#include "browser/webkit/download_transfer.h"

#include <X11/Xlib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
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

constexpr const char* kReplacedReason = "Вы выбрали это имя для другой загрузки.";

// In the chosen file's folder, so that taking the chosen name is a rename
// on the same file system; mkdtemp makes it owner-only, under a name no one
// can know beforehand, and the engine's own files go inside it, where no one
// else can put anything: WebKit (2.40 to 2.50, measured) writes into
// "file.wkdownload", leaves an empty "file" meanwhile and renames the one to
// the other at the end, following a link it finds at either name.
constexpr const char* kFolderPattern = ".kloverta-XXXXXX";
constexpr const char* kFileInFolder = "file";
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

// The transfers' folders not yet removed. Never destroyed: the display's
// loss ends the process from within Xlib.
std::vector<std::string>& FoldersLeft() {
  static auto* folders = new std::vector<std::string>;
  return *folders;
}

// With whatever the engine left in it, never following a link; again when
// something came into it meanwhile.
void RemoveFolder(const std::string& folder) {
  constexpr int kTries = 5;
  std::error_code error;
  for (int i = 0; i < kTries; ++i) {
    std::filesystem::remove_all(folder, error);
    if (!std::filesystem::exists(folder, error)) break;
  }
  std::erase(FoldersLeft(), folder);
}

int (*g_next_io_error_handler)(Display*) = nullptr;

// GDK ends the process at once when the display goes, with no shutdown; the
// folders go first.
int OnDisplayLost(Display* display) {
  while (!FoldersLeft().empty()) RemoveFolder(FoldersLeft().back());
  if (g_next_io_error_handler != nullptr) return g_next_io_error_handler(display);
  ::_exit(1);
}

// A new folder of our own beside `chosen`; "" when none can be made.
std::string MakeFolderBeside(const std::string& chosen) {
  [[maybe_unused]] static const bool watching = [] {
    g_next_io_error_handler = XSetIOErrorHandler(OnDisplayLost);
    return true;
  }();
  gchar* pattern = g_build_filename(FolderOf(chosen).c_str(), kFolderPattern, nullptr);
  std::string out = g_mkdtemp_full(pattern, 0700) != nullptr ? pattern : "";
  g_free(pattern);
  if (!out.empty()) FoldersLeft().push_back(out);
  return out;
}

// The same file, however its folder is written.
bool SamePlace(const std::string& a, const std::string& b) {
  const std::filesystem::path pa(a);
  const std::filesystem::path pb(b);
  if (pa.filename() != pb.filename()) return false;
  std::error_code error;
  const bool same = std::filesystem::equivalent(pa.parent_path(), pb.parent_path(), error);
  return error ? pa == pb : same;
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

  // Sets the destination; the transfer then goes on by itself. An error
  // answer (a 404 page, say) is never written anywhere.
  void Begin() {
    std::string refused = Refusal();
    if (refused.empty()) folder_ = MakeFolderBeside(chosen_);
    if (!refused.empty() || folder_.empty()) {
      running_ = false;
      webkit_download_cancel(download_);
      if (refused.empty()) refused = kCannotCreate;
      window_->ShowFailed(kFailedTitle, refused + kNotSaved);
      return;
    }
    g_signal_connect(download_, "received-data", G_CALLBACK(OnReceived), this);
    g_signal_connect(download_, "failed", G_CALLBACK(OnFailed), this);
    g_signal_connect(download_, "finished", G_CALLBACK(OnFinished), this);
    gchar* file = g_build_filename(folder_.c_str(), kFileInFolder, nullptr);
    file_ = file;
    g_free(file);
    gchar* uri = g_filename_to_uri(file_.c_str(), nullptr, nullptr);
    webkit_download_set_destination(download_, uri);
    g_free(uri);
  }

  // Still to be saved: under way, and not yet told to stop.
  bool Coming() const { return running_ && !cancelled_; }
  bool Holds(const std::string& path) const { return Coming() && SamePlace(chosen_, path); }

  // Another download is to take the name: this one stops, and never takes it.
  void GiveUpName() {
    cancelled_ = true;
    cancel_reason_ = kReplacedReason;
    webkit_download_cancel(download_);
  }

  // The program is ending.
  void EndNow() {
    g_signal_handlers_disconnect_by_data(download_, this);
    if (running_) {
      running_ = false;
      webkit_download_cancel(download_);
    }
    if (!folder_.empty()) RemoveFolder(folder_);
    window_.reset();
  }

 private:
  // The length the server announces: the bytes it sends, 0 when it says
  // none.
  std::uint64_t Announced() const {
    WebKitURIResponse* response = webkit_download_get_response(download_);
    return response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
  }

  // Sent packed (Content-Encoding: gzip, say): the file comes unpacked, to
  // a length of its own.
  bool Packed() const {
    WebKitURIResponse* response = webkit_download_get_response(download_);
    SoupMessageHeaders* headers = response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* encoding = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    return encoding != nullptr && g_ascii_strcasecmp(encoding, "identity") != 0;
  }

  // The file's whole length; 0 when not known.
  std::uint64_t Total() const { return Packed() ? 0 : Announced(); }

  std::uint64_t Received() const { return webkit_download_get_received_data_length(download_); }

  // The server's error status, in a sentence; "" for an answer with the file.
  std::string Refusal() const {
    WebKitURIResponse* response = webkit_download_get_response(download_);
    const guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
    return status >= 400 ? kServerError + std::to_string(status) + "." : std::string();
  }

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
    if (transfer->cancelled_) return;
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
      transfer->cancelled_ = true;
    } else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)) {
      transfer->failure_ = NoSpaceLeft(error, FolderOf(transfer->chosen_)) ? kDiskFull : kCannotWrite;
    } else if (std::string refused = transfer->Refusal(); !refused.empty()) {
      transfer->failure_ = std::move(refused);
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
    if (std::string refused = Refusal(); !refused.empty()) return refused;
    if (Total() > 0 && Received() < Total()) return ConnectionLost();
    // The engine unpacks a packed body cut short without a word. zlib packs
    // nothing to more than its length and 1/3000 of it, plus a few dozen
    // bytes (deflateBound), so a file that unpacks to less than that
    // was cut; one that does not pack comes a little shorter than what was
    // sent, and is whole.
    if (Packed() && Received() < Announced() - std::min(Announced(), Announced() / 2048 + 64)) return ConnectionLost();
    return {};
  }

  void End() {
    running_ = false;
    if (!cancelled_ && failure_.empty()) failure_ = Shortcoming();
    if (!cancelled_ && failure_.empty() && g_rename(file_.c_str(), chosen_.c_str()) != 0) failure_ = kCannotRename;
    RemoveFolder(folder_);
    if (window_ == nullptr) return Forget(this);
    if (cancelled_) {
      window_->ShowFailed(kCancelledTitle, cancel_reason_ + kNotSaved);
    } else if (!failure_.empty()) {
      window_->ShowFailed(kFailedTitle, failure_ + kNotSaved);
    } else {
      window_->ShowFinished(Received());
    }
  }

  void OnCancelAsked(bool close) override {
    if (close) window_.reset();
    if (running_) webkit_download_cancel(download_);
  }

  void OnClosed() override { Forget(this); }

  WebKitDownload* download_;
  std::string chosen_;
  std::string folder_;  // ours, beside the chosen file; "" until made
  std::string file_;    // in it, where the engine writes
  std::unique_ptr<DownloadWindow> window_;
  bool running_ = true;
  bool cancelled_ = false;
  std::string cancel_reason_ = kCancelledReason;
  std::string failure_;
  gint64 last_update_ = 0;
};

}  // namespace

void StartTransfer(WebKitDownload* download, const std::string& chosen, GtkWindow* parent) {
  Transfers().push_back(std::make_unique<Transfer>(download, chosen, parent));
  Transfers().back()->Begin();
}

std::size_t TransfersUnderWay() {
  return std::ranges::count_if(Transfers(), [](const std::unique_ptr<Transfer>& t) { return t->Coming(); });
}

bool NameHeld(const std::string& path) {
  return std::ranges::any_of(Transfers(), [&path](const std::unique_ptr<Transfer>& t) { return t->Holds(path); });
}

void GiveUpName(const std::string& path) {
  for (const std::unique_ptr<Transfer>& transfer : Transfers()) {
    if (transfer->Holds(path)) transfer->GiveUpName();
  }
}

void EndAllTransfers() {
  for (const std::unique_ptr<Transfer>& transfer : Transfers()) transfer->EndNow();
  Transfers().clear();
}

}  // namespace kloverta::webkit_detail
