// Saving a file the view cannot show: the user picks where, one file at a
// time, and the file's own window (download_transfer.h) follows it to its
// end. Pages may start downloads without a click and as often as they like,
// so the save dialog never holds the program: it runs in the program's own
// event loop, a quit still ends everything, and only a few downloads wait
// their turn behind it. The main window's close box ends everything too,
// once the user has said so while a file is still coming.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/webkit/download_transfer.h"
#include "toolkit/glib_owned.h"

namespace kloverta::webkit_detail {

// The downloads of one engine (engine.h), from the context's word that one
// has started to the close of its window. Every signal it follows has it, or
// a part of it, as its data, and it lets go of them all when it goes.
class Downloads {
 public:
  Downloads();
  // Ends everything still under way, as the host's end does.
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Takes every download `context` starts from now on: it is offered for
  // saving, and shows its progress and its end.
  void Follow(WebKitWebContext* context);

  // The program's own view, as the engine names it: save dialogs and
  // download windows stand over its window, and when it goes, downloads
  // under way are cancelled and their files removed. It takes the place of
  // the one named before.
  void HostIn(WebKitWebView* view);

  // Whether a file is still coming: a download that ending now would lose.
  bool UnderWay() const;

  // Asks, over the host's window, whether to stop the downloads under way
  // and end, without waiting for the answer: «Выйти» stops them all, removes
  // their files and then runs `on_end`; «Отмена» leaves them as they were.
  // Asked again while it is open, the question only comes to the front.
  void AskToStop(std::function<void()> on_end);

 private:
  class SaveQueue;

  GtkWindow* ParentFor(WebKitDownload* download) const;
  void Offer(WebKitDownload* download, const char* suggested_name);
  void EndAll();
  void CloseEndQuestion();
  std::string EndQuestionText() const;
  void LetHostGo();

  static void OnStarted(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested_name, gpointer self);
  static void OnEndedStarting(WebKitDownload* download, gpointer self);
  static void OnHostGone(GtkWidget*, gpointer self);
  static void OnEndAnswer(GtkDialog*, gint response, gpointer self);
  static void OnEndQuestionGone(GtkWidget*, gpointer self);

  WebKitWebContext* context_ = nullptr;
  // The program's own view, whose window the dialogs and download windows
  // stand over; it going is the program's end.
  WebKitWebView* host_ = nullptr;
  bool ending_ = false;
  // Downloads started that have not yet asked where to go.
  std::vector<GObjectRef<WebKitDownload>> starting_;
  Transfers transfers_;
  std::unique_ptr<SaveQueue> queue_;
  // The close box's question, while it is open, and what its «Выйти» does.
  GtkWidget* end_question_ = nullptr;
  std::function<void()> on_end_;
};

}  // namespace kloverta::webkit_detail
