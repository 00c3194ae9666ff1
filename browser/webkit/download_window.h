// The window of one download, over the program's window: the file and its
// folder, how far the transfer has come and, once it has ended, how, with
// what can be done then. Its texts are GTK's, so UTF-8.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

namespace kloverta::webkit_detail {

// What the window's owner hears of the user.
class DownloadWindowListener {
 public:
  // «Отмена» (`close` false), or the close box while the file still comes
  // (`close` true: the window is to go as well).
  virtual void OnCancelAsked(bool close) = 0;
  // The window was closed after the end; it is gone.
  virtual void OnClosed() = 0;

 protected:
  ~DownloadWindowListener() = default;
};

class DownloadWindow {
 public:
  // For the file at `path` (a local path, UTF-8); `parent` may be nullptr.
  DownloadWindow(GtkWindow* parent, const std::string& path, DownloadWindowListener& listener);
  ~DownloadWindow();
  DownloadWindow(const DownloadWindow&) = delete;
  DownloadWindow& operator=(const DownloadWindow&) = delete;

  // `total` is 0 when the size is not known.
  void ShowProgress(std::uint64_t received, std::uint64_t total);
  void ShowFinished(std::uint64_t size);
  // `reason` says why, in a sentence.
  void ShowFailed(const char* heading, const std::string& reason);

 private:
  void ShowEnd(const char* heading, double fraction, const std::string& status, const char* buttons);
  void SetHeading(const char* text);
  GtkWidget* AddButton(GtkWidget* row, const char* label, GCallback on_click);
  // The desktop's default application for the file.
  void Open();
  // Whether to run a file that may be a program, or show it in its folder.
  void AskToRun();
  void CloseQuestion();

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void OnCancel(GtkButton*, gpointer self);
  static void OnClose(GtkButton*, gpointer self);
  static void OnOpen(GtkButton*, gpointer self);
  static void OnOpenFolder(GtkButton*, gpointer self);
  static void OnRunAnswer(GtkDialog*, gint response, gpointer self);

  DownloadWindowListener& listener_;
  std::string path_;
  bool ended_ = false;
  GtkWidget* window_ = nullptr;
  GtkWidget* heading_ = nullptr;
  GtkWidget* bar_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* buttons_ = nullptr;  // a stack: the row of each state
  GtkWidget* close_after_finish_ = nullptr;
  GtkWidget* close_after_failure_ = nullptr;
  GtkWidget* question_ = nullptr;  // whether to run the file, while asked
};

// "1,5 МБ", "512 байт": a size as the window shows it (and the desktop).
std::string ByteCountText(std::uint64_t bytes);

}  // namespace kloverta::webkit_detail
