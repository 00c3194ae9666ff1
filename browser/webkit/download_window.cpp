/*
 * Builds the window of one download once and rewrites it in place as the transfer goes from
 * running to finished or failed. The owner pushes state in through the Show methods; cancelling
 * and closing go back to it through the listener, while opening the file or its folder is handled
 * here. ended_ divides the two phases and decides what the close box means. A listener call may
 * destroy the window object, so the handlers touch nothing of it afterwards. Showing the folder
 * runs asynchronously on data of its own, so it can outlast the window.
 */
#include "browser/webkit/download_window.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

namespace kloverta::webkit_detail {

namespace {

constexpr const char* kRunningTitle = "Загрузка файла";
constexpr const char* kFinishedTitle = "Загрузка завершена";
constexpr const char* kFileLabel = "Файл:";
constexpr const char* kFolderLabel = "Папка:";
constexpr const char* kCancelLabel = "Отмена";
constexpr const char* kOpenLabel = "Открыть";
constexpr const char* kOpenFolderLabel = "Открыть папку";
constexpr const char* kCloseLabel = "Закрыть";
constexpr const char* kOfTotal = " из ";
constexpr const char* kNoApplication = "Не удалось открыть файл: нет программы для файлов этого типа.";
// Wide enough for the three buttons of a finished download, so that the
// window keeps its size, and its place over the program, as it changes.
constexpr int kWidth = 480;
constexpr int kBorder = 12;
constexpr int kSpacing = 8;

// Passed both as the bus name and as the interface name in the ShowItems call.
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// A file manager that has not answered by then is taken to be missing.
constexpr int kFileManagerWaitMs = 5000;

// Gives "" when the path cannot be turned into a URI, for instance when it is not absolute.
std::string UriOf(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri != nullptr ? uri : "";
  g_free(uri);
  return out;
}

std::string FolderOf(const std::string& path) {
  gchar* folder = g_path_get_dirname(path.c_str());
  std::string out = folder;
  g_free(folder);
  return out;
}

std::string NameOf(const std::string& path) {
  gchar* name = g_path_get_basename(path.c_str());
  std::string out = name;
  g_free(name);
  return out;
}

GtkWidget* InfoRow(GtkGrid* grid, int row, const char* label, const std::string& value) {
  GtkWidget* caption = gtk_label_new(label);
  gtk_label_set_xalign(GTK_LABEL(caption), 0);
  GtkWidget* text = gtk_label_new(value.c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  // Shortened in the middle, so a long name keeps its start and its extension in sight; the
  // tooltip has the whole value.
  gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_MIDDLE);
  gtk_widget_set_hexpand(text, TRUE);
  gtk_widget_set_tooltip_text(text, value.c_str());
  gtk_grid_attach(grid, caption, 0, row, 1, 1);
  gtk_grid_attach(grid, text, 1, row, 1, 1);
  return text;
}

// The folder's own window, when no file manager answers for the file.
struct FolderRequest {
  std::string file_uri;
  std::string folder_uri;
};

void OpenFolderItself(const FolderRequest& request) {
  g_app_info_launch_default_for_uri(request.folder_uri.c_str(), nullptr, nullptr);
}

void OnShowItemsAnswered(GObject* bus, GAsyncResult* result, gpointer data) {
  // Takes over the request allocated in ShowInFolder, so it is freed on both the answered and the
  // failed path.
  std::unique_ptr<FolderRequest> request(static_cast<FolderRequest*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  // A null reply means that error was set, so it can be freed without a check.
  g_error_free(error);
  OpenFolderItself(*request);
}

// Owns the request only when there is no bus; otherwise the raw pointer travels on as the call's
// data and OnShowItemsAnswered frees it.
void OnSessionBus(GObject*, GAsyncResult* result, gpointer data) {
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (bus == nullptr) {
    std::unique_ptr<FolderRequest> request(static_cast<FolderRequest*>(data));
    OpenFolderItself(*request);
    return;
  }
  const auto* request = static_cast<FolderRequest*>(data);
  const gchar* items[] = {request->file_uri.c_str(), nullptr};
  g_dbus_connection_call(bus, kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
                         g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerWaitMs,
                         nullptr, OnShowItemsAnswered, data);
  // The pending call holds its own reference to the connection, so this one can go at once.
  g_object_unref(bus);
}

// The desktop's file manager with the file picked out, as a browser's
// downloads list does it; the plain folder where there is none.
void ShowInFolder(const std::string& path) {
  // Holds copies of both URIs and no pointer to the window, which the user may close before the
  // answer comes.
  auto* request = new FolderRequest{UriOf(path), UriOf(FolderOf(path))};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnSessionBus, request);
}

}  // namespace

std::string ByteCountText(std::uint64_t bytes) {
  constexpr const char* kUnits[] = {"КБ", "МБ", "ГБ", "ТБ"};
  if (bytes < 1024) return std::to_string(bytes) + " байт";
  // Units start at КБ, so the first division is done here: 1536 bytes give 1.5, shown as "1,5 КБ".
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Moved up a unit when it would round to 1024 of this one.
  while (value * 10 + 0.5 >= 1024 * 10 && unit + 1 < std::size(kUnits)) {
    // 1048575 bytes are 1023.999 КБ, which would print as "1024,0 КБ"; one more division makes it
    // "1,0 МБ". In the last unit the number just keeps growing.
    value /= 1024;
    ++unit;
  }
  // One decimal, written with a comma, as Russian writes it.
  const auto tenths = static_cast<std::uint64_t>(value * 10 + 0.5);
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 ",%" PRIu64 " %s", tenths / 10, tenths % 10, kUnits[unit]);
  return text;
}

// The listener is only stored, not called: Transfer passes itself in while it is still being
// constructed. It must outlive the window.
DownloadWindow::DownloadWindow(GtkWindow* parent, const std::string& path, DownloadWindowListener& listener)
    : listener_(listener), path_(path) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, kRunningTitle);
  gtk_widget_set_size_request(window_, kWidth, -1);
  // With a fixed width request and no resizing by the user, the height follows the content, such
  // as a reason that wraps onto more lines.
  gtk_window_set_resizable(window, FALSE);
  // A dialog of the program's window, so that the window manager puts it
  // over that window rather than wherever it puts new windows.
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  if (parent != nullptr) {
    gtk_window_set_transient_for(window, parent);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing);
  gtk_container_set_border_width(GTK_CONTAINER(box), kBorder);
  heading_ = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(heading_), 0);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(grid), kSpacing);
  gtk_grid_set_row_spacing(GTK_GRID(grid), kSpacing / 2);
  InfoRow(GTK_GRID(grid), 0, kFileLabel, NameOf(path));
  InfoRow(GTK_GRID(grid), 1, kFolderLabel, FolderOf(path));
  bar_ = gtk_progress_bar_new();
  status_ = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(status_), 0);
  // Failure reasons are whole sentences; wrapping them keeps them from stretching the window.
  gtk_label_set_line_wrap(GTK_LABEL(status_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(status_), 50);
  buttons_ = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons_), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(buttons_), kSpacing);
  gtk_box_set_homogeneous(GTK_BOX(buttons_), FALSE);
  for (GtkWidget* part : {heading_, grid, bar_, status_}) gtk_box_pack_start(GTK_BOX(box), part, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(box), buttons_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);

  // From here on the labels, the bar and the button box must exist, as these calls write into
  // them.
  SetHeading(kRunningTitle);
  AddButton(kCancelLabel, G_CALLBACK(OnCancel));
  ShowProgress(0, 0);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  gtk_widget_show_all(window_);
}

DownloadWindow::~DownloadWindow() {
  // Disconnected first, so that nothing emitted during the teardown reaches this half-destroyed
  // object. The parent is read before the window is destroyed, since the link goes with it.
  g_signal_handlers_disconnect_by_data(window_, this);
  ClearButtons();
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(window_));
  gtk_widget_destroy(window_);
  // The page does not always repaint what the window uncovers.
  if (parent != nullptr) gtk_widget_queue_draw(GTK_WIDGET(parent));
}

// With a known total, 512 of 2048 bytes fill a quarter of the bar and read "512 байт из 2,0 КБ";
// more bytes than announced are held at a full bar. With total 0 each call moves the pulsing block
// one step, so the caller's update rate sets its pace.
void DownloadWindow::ShowProgress(std::uint64_t received, std::uint64_t total) {
  std::string text = ByteCountText(received);
  if (total > 0) {
    text += kOfTotal + ByteCountText(total);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), received >= total ? 1.0 : double(received) / total);
  } else {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar_));
  }
  gtk_label_set_text(GTK_LABEL(status_), text.c_str());
}

void DownloadWindow::ShowFinished(std::uint64_t size) {
  ended_ = true;
  gtk_window_set_title(GTK_WINDOW(window_), kFinishedTitle);
  SetHeading(kFinishedTitle);
  // Set outright, because the bar may have been pulsing, or the last progress update may have been
  // skipped by the owner's rate limit.
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), 1.0);
  gtk_label_set_text(GTK_LABEL(status_), ByteCountText(size).c_str());
  ClearButtons();
  AddButton(kOpenLabel, G_CALLBACK(OnOpen));
  AddButton(kOpenFolderLabel, G_CALLBACK(OnOpenFolder));
  // Focus goes to the close button, so a stray Enter does not launch the file.
  gtk_widget_grab_focus(AddButton(kCloseLabel, G_CALLBACK(OnClose)));
}

// Also serves a transfer that never began, when no temporary file could be made. The bar stays
// where it was.
void DownloadWindow::ShowFailed(const char* heading, const std::string& reason) {
  ended_ = true;
  gtk_window_set_title(GTK_WINDOW(window_), heading);
  SetHeading(heading);
  gtk_label_set_text(GTK_LABEL(status_), reason.c_str());
  ClearButtons();
  gtk_widget_grab_focus(AddButton(kCloseLabel, G_CALLBACK(OnClose)));
}

void DownloadWindow::SetHeading(const char* text) {
  // Escaped, so that an ampersand or angle bracket in the text is shown rather than parsed as
  // markup.
  gchar* markup = g_markup_printf_escaped("<b>%s</b>", text);
  gtk_label_set_markup(GTK_LABEL(heading_), markup);
  g_free(markup);
}

GtkWidget* DownloadWindow::AddButton(const char* label, GCallback on_click) {
  GtkWidget* button = gtk_button_new_with_label(label);
  g_signal_connect(button, "clicked", on_click, this);
  gtk_container_add(GTK_CONTAINER(buttons_), button);
  // Buttons added after the constructor's gtk_widget_show_all would otherwise stay hidden.
  gtk_widget_show(button);
  return button;
}

void DownloadWindow::ClearButtons() {
  // The list is a copy, so destroying children while walking it is fine; only the list itself is
  // freed afterwards.
  GList* children = gtk_container_get_children(GTK_CONTAINER(buttons_));
  for (GList* child = children; child != nullptr; child = child->next) {
    g_signal_handlers_disconnect_by_data(child->data, this);
    gtk_widget_destroy(GTK_WIDGET(child->data));
  }
  g_list_free(children);
}

// Either listener call ends in the owner deleting this object, and with it the GTK window. TRUE
// keeps GTK from running its default destroy on top of that.
gboolean DownloadWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<DownloadWindow*>(self);
  if (window->ended_) {
    window->listener_.OnClosed();
  } else {
    window->listener_.OnCancelAsked(true);
  }
  return TRUE;
}

void DownloadWindow::OnCancel(GtkButton*, gpointer self) {
  // The window stays open; the owner calls ShowFailed once the cancelled download has finished.
  static_cast<DownloadWindow*>(self)->listener_.OnCancelAsked(false);
}

void DownloadWindow::OnClose(GtkButton*, gpointer self) { static_cast<DownloadWindow*>(self)->listener_.OnClosed(); }

// This button appears only after ShowFinished, which the owner calls once the file has been
// renamed to path_.
void DownloadWindow::OnOpen(GtkButton*, gpointer self) {
  auto* window = static_cast<DownloadWindow*>(self);
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(window->window_));
  const std::string uri = UriOf(window->path_);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context), &error)) {
    g_error_free(error);
    // Replaces the size in the status line; the window stays open, so the folder can still be
    // opened instead.
    gtk_label_set_text(GTK_LABEL(window->status_), kNoApplication);
  }
  g_object_unref(context);
}

void DownloadWindow::OnOpenFolder(GtkButton*, gpointer self) {
  ShowInFolder(static_cast<DownloadWindow*>(self)->path_);
}

}  // namespace kloverta::webkit_detail
