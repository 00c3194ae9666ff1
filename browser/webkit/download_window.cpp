#include "browser/webkit/download_window.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "toolkit/glib_owned.h"
#include "toolkit/gtk/russian_messages.h"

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
constexpr const char* kNoFolderApplication = "Не удалось открыть папку: нет программы, которая показывает папки.";
// A file that may be a program is not run on one click.
constexpr const char* kRunTitle = "Открытие файла";
constexpr const char* kRunQuestion = "Файл «%s» может оказаться программой. Открыть его?";
constexpr const char* kRunDetail =
    "Открыв его, вы запустите программу с сайта. Открывайте только то, чему доверяете, или посмотрите файл в папке.";
constexpr const char* kRunCancelLabel = "_Отмена";
constexpr const char* kRunFolderLabel = "Открыть _папку";
constexpr const char* kRunOpenLabel = "_Открыть";
constexpr gint kShowFolderResponse = 1;
// Wide enough for the three buttons of a finished download; the buttons of
// every state are there from the start, and room for a reason of two lines,
// so that the window keeps its size, and its place over the program, as it
// changes.
constexpr int kWidth = 480;
constexpr int kBorder = 12;
constexpr int kSpacing = 8;
constexpr int kStatusLines = 2;
constexpr const char* kRunningButtons = "running";
constexpr const char* kFinishedButtons = "finished";
constexpr const char* kFailedButtons = "failed";

// Passed both as the bus name and as the interface name in the ShowItems call.
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// A file manager that has not answered by then is taken to be missing.
constexpr int kFileManagerWaitMs = 5000;

// Types a desktop may hand to something that runs them, beside those GLib
// counts as executable (programs, scripts, .desktop files): Windows' and
// Java's programs, which Wine or Java would start.
constexpr const char* kProgramTypes[] = {
    "application/x-ms-dos-executable",
    "application/vnd.microsoft.portable-executable",
    "application/x-msdownload",
    "application/x-msdos-program",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-bat",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/x-executable",
    "application/x-sharedlib",
};

bool TypeMayRun(const char* type) {
  if (type == nullptr || g_content_type_can_be_executable(type)) return true;
  for (const char* program : kProgramTypes) {
    if (g_content_type_is_a(type, program)) return true;
  }
  return false;
}

// By its name and by what it holds: the type the desktop picks a program by
// is the file's, whatever the server said.
bool MayRun(const std::string& path) {
  const GText by_name(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
  if (TypeMayRun(by_name.get())) return true;
  const GObjectRef<GFile> file(g_file_new_for_path(path.c_str()));
  const GObjectRef<GFileInfo> info(
      g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  return TypeMayRun(info != nullptr ? g_file_info_get_content_type(info.get()) : nullptr);
}

std::string UriOf(const std::string& path) { return TakeText(g_filename_to_uri(path.c_str(), nullptr, nullptr)); }

std::string FolderOf(const std::string& path) { return TakeText(g_path_get_dirname(path.c_str())); }

std::string NameOf(const std::string& path) { return TakeText(g_path_get_basename(path.c_str())); }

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

// The folder's own window, when no file manager answers for the file; the
// window's status line, while it stands, says when neither could be had.
struct FolderRequest {
  FolderRequest(const std::string& path, GtkWidget* status_line)
      : file_uri(UriOf(path)), folder_uri(UriOf(FolderOf(path))), status(status_line) {
    g_object_add_weak_pointer(G_OBJECT(status), reinterpret_cast<gpointer*>(&status));
  }
  ~FolderRequest() {
    if (status != nullptr) g_object_remove_weak_pointer(G_OBJECT(status), reinterpret_cast<gpointer*>(&status));
  }
  FolderRequest(const FolderRequest&) = delete;
  FolderRequest& operator=(const FolderRequest&) = delete;

  std::string file_uri;
  std::string folder_uri;
  GtkWidget* status;
};

// How the program starts an application for the user: with the user's own
// locale, not the Russian the program set itself (toolkit/gtk/
// russian_messages.h), which a film's player would inherit.
GObjectRef<GAppLaunchContext> UsersLaunchContext(GdkDisplay* display) {
  GObjectRef<GAppLaunchContext> context(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  const char* users = g_getenv(kUsersLocale);
  if (users == nullptr) return context;
  const GTextList lines(g_strsplit(users, "\n", -1));
  for (gchar** line = lines.get(); *line != nullptr; ++line) {
    if (**line == '\0') continue;
    if (gchar* equals = std::strchr(*line, '='); equals != nullptr) {
      *equals = '\0';
      g_app_launch_context_setenv(context.get(), *line, equals + 1);
    } else {
      g_app_launch_context_unsetenv(context.get(), *line);
    }
  }
  g_app_launch_context_unsetenv(context.get(), kUsersLocale);
  return context;
}

void OpenFolderItself(const FolderRequest& request) {
  const GObjectRef<GAppLaunchContext> context = UsersLaunchContext(gdk_display_get_default());
  if (g_app_info_launch_default_for_uri(request.folder_uri.c_str(), context.get(), nullptr)) return;
  if (request.status != nullptr) gtk_label_set_text(GTK_LABEL(request.status), kNoFolderApplication);
}

void OnShowItemsAnswered(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FolderRequest> request(static_cast<FolderRequest*>(data));
  const Owned<GVariant, g_variant_unref> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
  if (reply != nullptr) return;
  OpenFolderItself(*request);
}

void OnSessionBus(GObject*, GAsyncResult* result, gpointer data) {
  const GObjectRef<GDBusConnection> bus(g_bus_get_finish(result, nullptr));
  if (bus == nullptr) {
    std::unique_ptr<FolderRequest> request(static_cast<FolderRequest*>(data));
    OpenFolderItself(*request);
    return;
  }
  const auto* request = static_cast<FolderRequest*>(data);
  const gchar* items[] = {request->file_uri.c_str(), nullptr};
  g_dbus_connection_call(bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
                         g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerWaitMs,
                         nullptr, OnShowItemsAnswered, data);
}

// The desktop's file manager with the file picked out, as a browser's
// downloads list does it; the plain folder where there is none.
void ShowInFolder(const std::string& path, GtkWidget* status) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnSessionBus, new FolderRequest(path, status));
}

GtkWidget* ButtonRow() {
  GtkWidget* row = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(row), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(row), kSpacing);
  gtk_box_set_homogeneous(GTK_BOX(row), FALSE);
  return row;
}

// The height of `lines` lines of the label's text.
int LinesHeight(GtkWidget* label, int lines) {
  std::string text = "0";
  for (int i = 1; i < lines; ++i) text += "\n0";
  const GObjectRef<PangoLayout> layout(gtk_widget_create_pango_layout(label, text.c_str()));
  int height = 0;
  pango_layout_get_pixel_size(layout.get(), nullptr, &height);
  return height;
}

}  // namespace

// As GLib's g_format_size writes a size in Russian (decimal units, one
// decimal), whatever the program's locale: the same figure as the save
// dialog's, with the comma Russian writes, and a no-break space so that the
// number and its unit stay on one line.
std::string ByteCountText(std::uint64_t bytes) {
  constexpr const char* kNoBreakSpace = "\u00a0";
  constexpr const char* kUnits[] = {"кБ", "МБ", "ГБ", "ТБ", "ПБ", "ЭБ"};
  if (bytes < 1000) {
    // The plural GLib's Russian translation takes: 1 байт, 2 байта, 5 байт.
    const std::uint64_t ones = bytes % 10;
    const std::uint64_t tens = bytes % 100 / 10;
    const char* unit = ones >= 2 && ones <= 4 && tens != 1 ? "байта" : "байт";
    return std::to_string(bytes) + kNoBreakSpace + unit;
  }
  std::size_t unit = 0;
  double factor = 1000;
  while (unit + 1 < std::size(kUnits) && bytes >= factor * 1000) {
    factor *= 1000;
    ++unit;
  }
  char number[48];
  std::snprintf(number, sizeof number, "%.1f", static_cast<double>(bytes) / factor);
  std::string text = number;
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text + kNoBreakSpace + kUnits[unit];
}

DownloadWindow::DownloadWindow(GtkWindow* parent, const std::string& path, DownloadWindowListener& listener)
    : listener_(listener), path_(path) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, kRunningTitle);
  gtk_widget_set_size_request(window_, kWidth, -1);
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
  gtk_label_set_yalign(GTK_LABEL(status_), 0);
  gtk_label_set_line_wrap(GTK_LABEL(status_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(status_), 50);
  buttons_ = gtk_stack_new();
  GtkWidget* running = ButtonRow();
  AddButton(running, kCancelLabel, G_CALLBACK(OnCancel));
  GtkWidget* finished = ButtonRow();
  AddButton(finished, kOpenLabel, G_CALLBACK(OnOpen));
  AddButton(finished, kOpenFolderLabel, G_CALLBACK(OnOpenFolder));
  close_after_finish_ = AddButton(finished, kCloseLabel, G_CALLBACK(OnClose));
  GtkWidget* failed = ButtonRow();
  close_after_failure_ = AddButton(failed, kCloseLabel, G_CALLBACK(OnClose));
  gtk_stack_add_named(GTK_STACK(buttons_), running, kRunningButtons);
  gtk_stack_add_named(GTK_STACK(buttons_), finished, kFinishedButtons);
  gtk_stack_add_named(GTK_STACK(buttons_), failed, kFailedButtons);
  for (GtkWidget* part : {heading_, grid, bar_, status_}) gtk_box_pack_start(GTK_BOX(box), part, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(box), buttons_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_set_size_request(status_, -1, LinesHeight(status_, kStatusLines));

  SetHeading(kRunningTitle);
  ShowProgress(0, 0);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  gtk_widget_show_all(window_);
  gtk_stack_set_visible_child_name(GTK_STACK(buttons_), kRunningButtons);
}

DownloadWindow::~DownloadWindow() {
  CloseQuestion();
  g_signal_handlers_disconnect_by_data(window_, this);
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
  ShowEnd(kFinishedTitle, 1.0, ByteCountText(size), kFinishedButtons);
  gtk_widget_grab_focus(close_after_finish_);
}

void DownloadWindow::ShowFailed(const char* heading, const std::string& reason) {
  ShowEnd(heading, 0.0, reason, kFailedButtons);
  gtk_widget_grab_focus(close_after_failure_);
}

// The bar leaves its pulse for the end: full for a whole file, empty when
// there is none.
void DownloadWindow::ShowEnd(const char* heading, double fraction, const std::string& status, const char* buttons) {
  ended_ = true;
  gtk_window_set_title(GTK_WINDOW(window_), heading);
  SetHeading(heading);
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), fraction);
  gtk_label_set_text(GTK_LABEL(status_), status.c_str());
  gtk_stack_set_visible_child_name(GTK_STACK(buttons_), buttons);
}

void DownloadWindow::SetHeading(const char* text) {
  const GText markup(g_markup_printf_escaped("<b>%s</b>", text));
  gtk_label_set_markup(GTK_LABEL(heading_), markup.get());
}

GtkWidget* DownloadWindow::AddButton(GtkWidget* row, const char* label, GCallback on_click) {
  GtkWidget* button = gtk_button_new_with_label(label);
  g_signal_connect(button, "clicked", on_click, this);
  gtk_container_add(GTK_CONTAINER(row), button);
  return button;
}

void DownloadWindow::Open() {
  const GObjectRef<GAppLaunchContext> context = UsersLaunchContext(gtk_widget_get_display(window_));
  const GText uri(g_filename_to_uri(path_.c_str(), nullptr, nullptr));
  if (uri == nullptr || !g_app_info_launch_default_for_uri(uri.get(), context.get(), nullptr)) {
    gtk_label_set_text(GTK_LABEL(status_), kNoApplication);
  }
}

void DownloadWindow::AskToRun() {
  if (question_ != nullptr) return gtk_window_present(GTK_WINDOW(question_));
  const std::string name = NameOf(path_);
  question_ = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                     GTK_BUTTONS_NONE, kRunQuestion, name.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question_), "%s", kRunDetail);
  gtk_window_set_title(GTK_WINDOW(question_), kRunTitle);
  gtk_dialog_add_buttons(GTK_DIALOG(question_), kRunCancelLabel, GTK_RESPONSE_CANCEL, kRunFolderLabel,
                         kShowFolderResponse, kRunOpenLabel, GTK_RESPONSE_ACCEPT, nullptr);
  // Enter, or a key pressed by mistake, runs nothing.
  gtk_dialog_set_default_response(GTK_DIALOG(question_), GTK_RESPONSE_CANCEL);
  g_signal_connect(question_, "response", G_CALLBACK(OnRunAnswer), this);
  gtk_widget_set_sensitive(buttons_, FALSE);
  gtk_window_present(GTK_WINDOW(question_));
}

void DownloadWindow::CloseQuestion() {
  if (question_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(question_, this);
  gtk_widget_destroy(question_);
  question_ = nullptr;
  gtk_widget_set_sensitive(buttons_, TRUE);
}

void DownloadWindow::OnRunAnswer(GtkDialog*, gint response, gpointer self) {
  auto* window = static_cast<DownloadWindow*>(self);
  window->CloseQuestion();
  if (response == GTK_RESPONSE_ACCEPT) window->Open();
  if (response == kShowFolderResponse) ShowInFolder(window->path_, window->status_);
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

void DownloadWindow::OnOpen(GtkButton*, gpointer self) {
  auto* window = static_cast<DownloadWindow*>(self);
  if (MayRun(window->path_)) return window->AskToRun();
  window->Open();
}

void DownloadWindow::OnOpenFolder(GtkButton*, gpointer self) {
  auto* window = static_cast<DownloadWindow*>(self);
  ShowInFolder(window->path_, window->status_);
}

}  // namespace kloverta::webkit_detail
