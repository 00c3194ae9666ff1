// Saving a file the view cannot show: the user picks where, and a small
// window shows how far the transfer has come until it ends.
#include <gtk/gtk.h>

#include "browser/webkit/engine.h"

namespace kloverta::webkit_detail {

namespace {

// The dialog and window texts are GTK's own, so they are written here as
// UTF-8.
constexpr const char* kSaveTitle = "Сохранение файла";
constexpr const char* kCancelLabel = "_Отмена";
constexpr const char* kSaveLabel = "_Сохранить";
constexpr const char* kProgressTitle = "Загрузка";
constexpr int kProgressWidth = 360;
constexpr int kProgressBorder = 12;
constexpr int kProgressSpacing = 8;

GtkWindow* WindowOf(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (view == nullptr) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

class DownloadProgress {
 public:
  DownloadProgress(WebKitDownload* download, const char* file_name)
      : download_(WEBKIT_DOWNLOAD(g_object_ref(download))) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), kProgressTitle);
    gtk_window_set_default_size(GTK_WINDOW(window_), kProgressWidth, -1);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    if (GtkWindow* parent = WindowOf(download)) gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, kProgressSpacing);
    gtk_container_set_border_width(GTK_CONTAINER(box), kProgressBorder);
    GtkWidget* label = gtk_label_new(file_name);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    bar_ = gtk_progress_bar_new();
    gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(bar_), TRUE);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), bar_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(download_, "received-data", G_CALLBACK(OnReceived), this);
    g_signal_connect(download_, "finished", G_CALLBACK(OnFinished), this);
    gtk_widget_show_all(window_);
  }

  ~DownloadProgress() {
    g_signal_handlers_disconnect_by_data(download_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(download_);
  }

  DownloadProgress(const DownloadProgress&) = delete;
  DownloadProgress& operator=(const DownloadProgress&) = delete;

 private:
  void Update() {
    WebKitURIResponse* response = webkit_download_get_response(download_);
    if (response != nullptr && webkit_uri_response_get_content_length(response) > 0) {
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), webkit_download_get_estimated_progress(download_));
    } else {
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar_));
    }
  }

  static void OnReceived(WebKitDownload*, guint64, gpointer self) { static_cast<DownloadProgress*>(self)->Update(); }
  // Ends a failed transfer too: "failed" is always followed by "finished".
  static void OnFinished(WebKitDownload*, gpointer self) { delete static_cast<DownloadProgress*>(self); }
  // Closing the window stops the transfer; the window goes when it has ended.
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    webkit_download_cancel(static_cast<DownloadProgress*>(self)->download_);
    return TRUE;
  }

  WebKitDownload* download_;
  GtkWidget* window_ = nullptr;
  GtkWidget* bar_ = nullptr;
};

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested_name, gpointer) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(kSaveTitle, WindowOf(download), GTK_FILE_CHOOSER_ACTION_SAVE, kCancelLabel,
                                  GTK_RESPONSE_CANCEL, kSaveLabel, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    gtk_file_chooser_set_current_folder(chooser, folder);
  }
  if (suggested_name != nullptr && *suggested_name != '\0') gtk_file_chooser_set_current_name(chooser, suggested_name);

  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* uri = gtk_file_chooser_get_uri(chooser);
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    // The dialog has already asked about replacing an existing file.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    new DownloadProgress(download, name ? name : "");
    g_free(name);
    g_free(uri);
  } else {
    webkit_download_cancel(download);
  }
  gtk_widget_destroy(dialog);
  return TRUE;
}

}  // namespace

void OfferDownload(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
}

}  // namespace kloverta::webkit_detail
