#include "browser/webkit/download_transfer.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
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
#include "toolkit/glib_owned.h"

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
// Where the display's watch hangs on GDK's object for the display.
constexpr const char* kDisplayWatchKey = "kloverta-download-folders";

std::string FolderOf(const std::string& path) { return TakeText(g_path_get_dirname(path.c_str())); }

// With whatever the engine left in it, never following a link; again when
// something came into it meanwhile.
void RemoveWhole(const std::string& folder) {
  constexpr int kTries = 5;
  std::error_code error;
  for (int i = 0; i < kTries; ++i) {
    std::filesystem::remove_all(folder, error);
    if (!std::filesystem::exists(folder, error)) break;
  }
}

// Xlib's handler for the display's loss knows only the display, so what it
// needs hangs on GDK's object for it: the handler before it, and the folders
// left of each Transfers that watches the display.
struct DisplayWatch {
  int (*next)(Display*) = nullptr;
  std::vector<std::vector<std::string>*> folders;
};

int OnDisplayLost(Display* display) {
  GdkDisplay* gdk_display = gdk_x11_lookup_xdisplay(display);
  const auto* watch = gdk_display != nullptr
                          ? static_cast<DisplayWatch*>(g_object_get_data(G_OBJECT(gdk_display), kDisplayWatchKey))
                          : nullptr;
  if (watch == nullptr) ::_exit(1);
  for (std::vector<std::string>* folders : watch->folders) {
    for (const std::string& folder : *folders) RemoveWhole(folder);
  }
  if (watch->next != nullptr) return watch->next(display);
  ::_exit(1);
}

// Once no Transfers watches the display: the handler before ours is Xlib's
// again, unless another has come after ours.
void EndDisplayWatch(gpointer data) {
  auto* watch = static_cast<DisplayWatch*>(data);
  if (int (*current)(Display*) = XSetIOErrorHandler(watch->next); current != OnDisplayLost) XSetIOErrorHandler(current);
  delete watch;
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
  const GObjectRef<GFile> file(g_file_new_for_path(folder.c_str()));
  const GObjectRef<GFileInfo> info(
      g_file_query_filesystem_info(file.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE, nullptr, nullptr));
  if (info == nullptr) return false;
  const guint64 free_bytes = g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE);
  // What was written is gone again by now; a disk that filled up has about
  // that much room again, and barely more.
  constexpr guint64 kRoomLeft = 1 << 20;
  return free_bytes < kRoomLeft;
}

}  // namespace

class Transfers::Transfer final : public DownloadWindowListener {
 public:
  Transfer(Transfers& transfers, WebKitDownload* download, const std::string& chosen, GtkWindow* parent)
      : transfers_(transfers),
        download_(NewRef(download)),
        chosen_(chosen),
        window_(std::make_unique<DownloadWindow>(parent, chosen, *this)) {}

  ~Transfer() { g_signal_handlers_disconnect_by_data(download(), this); }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sets the destination; the transfer then goes on by itself. An error
  // answer (a 404 page, say) is never written anywhere.
  void Begin() {
    std::string refused = Refusal();
    if (refused.empty()) folder_ = transfers_.MakeFolderBeside(chosen_);
    if (!refused.empty() || folder_.empty()) {
      running_ = false;
      webkit_download_cancel(download());
      if (refused.empty()) refused = kCannotCreate;
      window_->ShowFailed(kFailedTitle, refused + kNotSaved);
      return;
    }
    g_signal_connect(download(), "received-data", G_CALLBACK(OnReceived), this);
    g_signal_connect(download(), "failed", G_CALLBACK(OnFailed), this);
    g_signal_connect(download(), "finished", G_CALLBACK(OnFinished), this);
    file_ = TakeText(g_build_filename(folder_.c_str(), kFileInFolder, nullptr));
    const GText uri(g_filename_to_uri(file_.c_str(), nullptr, nullptr));
    webkit_download_set_destination(download(), uri.get());
  }

  // Still to be saved: under way, and not yet told to stop.
  bool Coming() const { return running_ && !cancelled_; }
  bool Holds(const std::string& path) const { return Coming() && SamePlace(chosen_, path); }

  // Another download is to take the name: this one stops, and never takes it.
  void GiveUpName() {
    cancelled_ = true;
    cancel_reason_ = kReplacedReason;
    webkit_download_cancel(download());
  }

  // The program is ending.
  void EndNow() {
    g_signal_handlers_disconnect_by_data(download(), this);
    if (running_) {
      running_ = false;
      webkit_download_cancel(download());
    }
    if (!folder_.empty()) transfers_.RemoveFolder(folder_);
    window_.reset();
  }

 private:
  WebKitDownload* download() const { return download_.get(); }

  // The length the server announces: the bytes it sends, 0 when it says
  // none.
  std::uint64_t Announced() const {
    WebKitURIResponse* response = webkit_download_get_response(download());
    return response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
  }

  // Sent packed (Content-Encoding: gzip, say): the file comes unpacked, to
  // a length of its own.
  bool Packed() const {
    WebKitURIResponse* response = webkit_download_get_response(download());
    SoupMessageHeaders* headers = response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
    const char* encoding = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    return encoding != nullptr && g_ascii_strcasecmp(encoding, "identity") != 0;
  }

  // The file's whole length; 0 when not known.
  std::uint64_t Total() const { return Packed() ? 0 : Announced(); }

  std::uint64_t Received() const { return webkit_download_get_received_data_length(download()); }

  // The server's error status, in a sentence; "" for an answer with the file.
  std::string Refusal() const {
    WebKitURIResponse* response = webkit_download_get_response(download());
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
    transfers_.RemoveFolder(folder_);
    if (window_ == nullptr) return transfers_.Forget(this);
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
    if (running_) webkit_download_cancel(download());
  }

  void OnClosed() override { transfers_.Forget(this); }

  Transfers& transfers_;
  const GObjectRef<WebKitDownload> download_;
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

Transfers::Transfers() = default;

Transfers::~Transfers() {
  EndAll();
  StopWatchingDisplay();
}

void Transfers::Start(WebKitDownload* download, const std::string& chosen, GtkWindow* parent) {
  transfers_.push_back(std::make_unique<Transfer>(*this, download, chosen, parent));
  transfers_.back()->Begin();
}

std::size_t Transfers::UnderWay() const {
  return std::ranges::count_if(transfers_, [](const std::unique_ptr<Transfer>& t) { return t->Coming(); });
}

bool Transfers::NameHeld(const std::string& path) const {
  return std::ranges::any_of(transfers_, [&path](const std::unique_ptr<Transfer>& t) { return t->Holds(path); });
}

void Transfers::GiveUpName(const std::string& path) {
  for (const std::unique_ptr<Transfer>& transfer : transfers_) {
    if (transfer->Holds(path)) transfer->GiveUpName();
  }
}

void Transfers::EndAll() {
  for (const std::unique_ptr<Transfer>& transfer : transfers_) transfer->EndNow();
  transfers_.clear();
}

void Transfers::Forget(Transfer* transfer) {
  std::erase_if(transfers_, [transfer](const std::unique_ptr<Transfer>& held) { return held.get() == transfer; });
}

std::string Transfers::MakeFolderBeside(const std::string& chosen) {
  WatchDisplay();
  const GText pattern(g_build_filename(FolderOf(chosen).c_str(), kFolderPattern, nullptr));
  std::string out = g_mkdtemp_full(pattern.get(), 0700) != nullptr ? pattern.get() : "";
  if (!out.empty()) folders_left_.push_back(out);
  return out;
}

void Transfers::RemoveFolder(const std::string& folder) {
  RemoveWhole(folder);
  std::erase(folders_left_, folder);
}

void Transfers::WatchDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (watched_display_ != nullptr || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  auto* watch = static_cast<DisplayWatch*>(g_object_get_data(G_OBJECT(display), kDisplayWatchKey));
  if (watch == nullptr) {
    watch = new DisplayWatch{XSetIOErrorHandler(OnDisplayLost), {}};
    g_object_set_data_full(G_OBJECT(display), kDisplayWatchKey, watch, EndDisplayWatch);
  }
  watch->folders.push_back(&folders_left_);
  watched_display_ = NewRef(display);
}

void Transfers::StopWatchingDisplay() {
  if (watched_display_ == nullptr) return;
  GObject* display = G_OBJECT(watched_display_.get());
  auto* watch = static_cast<DisplayWatch*>(g_object_get_data(display, kDisplayWatchKey));
  if (watch != nullptr) {
    std::erase(watch->folders, &folders_left_);
    if (watch->folders.empty()) g_object_set_data(display, kDisplayWatchKey, nullptr);
  }
  watched_display_.reset();
}

}  // namespace kloverta::webkit_detail
