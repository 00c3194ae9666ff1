/*
 * Simulates windows and controls in maps keyed by number and writes the calls that change or show
 * something into transcript_. WaitEvent drives a run: it hands out posted events first, then plays
 * the script, whose actions alter the simulated state between events. Opening a window sets
 * last_window_, which ties the controls created afterwards to it, so a window has to be opened
 * before its controls.
 */
#include "toolkit/scripted/scripted_toolkit.h"

#include <new>
#include <random>
#include <system_error>

#include "codepage/cp1251.h"

namespace kloverta {
namespace {

std::string Quoted(std::string_view cp1251_text) { return "\"" + Cp1251ToUtf8(cp1251_text) + "\""; }

std::string StyleNames(unsigned style) {
  std::string names;
  const auto add = [&](unsigned flag, std::string_view name) {
    if ((style & flag) == 0) return;
    if (!names.empty()) names += '|';
    names += name;
  };
  add(kMinimizeBox, "minimize");
  add(kMaximizeBox, "maximize");
  add(kSizingBorder, "sizing");
  return names.empty() ? "plain" : names;
}

}  // namespace

std::string_view ControlKindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::TextField: return "TextField";
    case ControlKind::MaskedTextField: return "MaskedTextField";
    case ControlKind::PushButton: return "PushButton";
    case ControlKind::Label: return "Label";
    case ControlKind::Picture: return "Picture";
    case ControlKind::BrowserHost: return "BrowserHost";
  }
  return "?";
}

std::string FormatRect(Rect rect) {
  return "(" + std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) + "x" +
         std::to_string(rect.height) + ")";
}

ScriptedToolkit::ScriptedToolkit() = default;

ScriptedToolkit::~ScriptedToolkit() {
  if (!private_folder_.empty()) {
    // The error_code form reports a failed removal here instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(private_folder_, ignored);
  }
}

// Replaces whatever was left of an earlier script; events already posted stay queued and still go
// first.
void ScriptedToolkit::Script(std::vector<Step> steps) { script_.assign(steps.begin(), steps.end()); }

std::vector<std::string> ScriptedToolkit::TranscriptFrom(std::string_view prefix) const {
  // rfind from position 0 matches only at the start of a line. With no such line the result is
  // empty.
  auto it = transcript_.begin();
  while (it != transcript_.end() && it->rfind(prefix, 0) != 0) ++it;
  return {it, transcript_.end()};
}

void ScriptedToolkit::FailIfAsked(std::string_view call) {
  // The whole name must match. failing_call is not cleared, so every later call of that name
  // throws as well.
  if (call != failing_call) return;
  Record(std::string(call) + " throws");
  throw std::bad_alloc();
}

// Not recorded, being the user's doing rather than the program's, and no event is posted. The text
// is stored as Windows-1251, the form GetText returns.
void ScriptedToolkit::Type(int control, std::string_view utf8_text) {
  auto it = controls_.find(control);
  if (it != controls_.end()) it->second.text = Utf8ToCp1251(utf8_text);
}

// Changes only what ClientSize answers; a script that wants the program to notice must deliver a
// SizeEvent itself. An unknown window is not opened by this.
void ScriptedToolkit::ResizeClient(int window, Size client) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second = client;
}

bool ScriptedToolkit::OpenWindowImpl(int window, std::string_view caption, Size client, unsigned style) {
  Record("OpenWindow " + std::to_string(window) + " " + Quoted(caption) + " " + std::to_string(client.width) + "x" +
         std::to_string(client.height) + " " + StyleNames(style));
  windows_[window] = client;
  last_window_ = window;
  return true;
}

void ScriptedToolkit::CloseWindow(int window) {
  // Leaves no line for a window that is not open, so the CloseWindow inside OpenWindow shows in
  // the transcript only when it really closes something.
  if (windows_.erase(window) == 0) return;
  Record("CloseWindow " + std::to_string(window));
  std::erase_if(controls_, [window](const auto& entry) { return entry.second.window == window; });
}

Size ScriptedToolkit::ClientSize(int window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? Size{} : it->second;
}

bool ScriptedToolkit::CreateControl(int control, ControlKind kind, Rect rect, std::string_view text) {
  Record("CreateControl " + std::to_string(control) + " " + std::string(ControlKindName(kind)) + " " +
         FormatRect(rect) + " " + Quoted(text));
  // A number used again replaces the old record whole: the control moves to the last window and
  // loses its accessible name.
  controls_[control] = Control{last_window_, kind, rect, std::string(text), {}};
  return true;
}

bool ScriptedToolkit::CreatePictureControl(int control, Rect rect, int picture) {
  Record("CreatePictureControl " + std::to_string(control) + " " + FormatRect(rect) + " picture " +
         std::to_string(picture));
  controls_[control] = Control{last_window_, ControlKind::Picture, rect, {}, {}};
  return true;
}

void ScriptedToolkit::SetText(int control, std::string_view text) {
  Record("SetText " + std::to_string(control) + " " + Quoted(text));
  // Comes after the line is recorded and before the text changes, so the control keeps its old
  // text when this throws.
  FailIfAsked("SetText");
  auto it = controls_.find(control);
  if (it != controls_.end()) it->second.text = text;
}

std::string ScriptedToolkit::GetText(int control) {
  // Reading a text leaves no line in the transcript unless it is asked to fail.
  FailIfAsked("GetText");
  auto it = controls_.find(control);
  return it == controls_.end() ? std::string() : it->second.text;
}

void ScriptedToolkit::MoveControl(int control, Rect rect) {
  Record("MoveControl " + std::to_string(control) + " " + FormatRect(rect));
  auto it = controls_.find(control);
  if (it != controls_.end()) it->second.rect = rect;
  // Looked up apart from controls_, so a native control moves even when no control of that number
  // exists. An empty `move` is skipped, as calling it would throw.
  if (auto native = natives_.find(control); native != natives_.end() && native->second.move) native->second.move(rect);
}

Rect ScriptedToolkit::ControlRect(int control) {
  auto it = controls_.find(control);
  return it == controls_.end() ? Rect{} : it->second.rect;
}

// Kept rather than written into the transcript: the names are a property of
// the controls, read back by AccessibleName.
void ScriptedToolkit::SetAccessibleName(int control, std::string_view name) {
  auto it = controls_.find(control);
  if (it != controls_.end()) it->second.accessible_name = name;
}

void ScriptedToolkit::SetTooltipImpl(int control, std::string_view text) {
  Record("SetTooltip " + std::to_string(control) + " " + Quoted(text));
}

std::string ScriptedToolkit::AccessibleName(int control) const {
  auto it = controls_.find(control);
  return it == controls_.end() ? std::string() : it->second.accessible_name;
}

bool ScriptedToolkit::DecodePicture(int picture, std::span<const std::uint8_t> png) {
  // Nothing is decoded: any bytes at all count as a picture, and only an empty span fails.
  Record("DecodePicture " + std::to_string(picture) + (png.empty() ? " empty" : " png"));
  return !png.empty();
}

void ScriptedToolkit::ReleasePictures() { Record("ReleasePictures"); }
void ScriptedToolkit::Flush() { Record("Flush"); }
void ScriptedToolkit::PauseImpl(int milliseconds) { Record("Pause " + std::to_string(milliseconds)); }
void ScriptedToolkit::SetBusy(bool busy) { Record(busy ? "SetBusy on" : "SetBusy off"); }

// Posted events go before the next step. With a script of an action that posts A and then an event
// B, the first call runs the action and returns A, and the second returns B. One call may run
// several actions before it has an event to return.
Event ScriptedToolkit::WaitEvent() {
  for (;;) {
    if (!posted_.empty()) {
      Event event = posted_.front();
      posted_.pop_front();
      return event;
    }
    if (script_.empty()) {
      // A script that forgets to close would otherwise never end.
      Record("script ended");
      return Event{CloseEvent, 0, 0};
    }
    // Taken off the queue before it runs, because an action may itself call Script or WaitEvent
    // and change script_.
    Step step = std::move(script_.front());
    script_.pop_front();
    if (!step.action) return step.event;
    step.action(*this);
  }
}

void ScriptedToolkit::PostEvent(Event event) { posted_.push_back(event); }

void ScriptedToolkit::GiveNativeHandle(int control, void* handle, std::function<void(Rect)> move) {
  // Keyed by number alone, so a handle may be given before its control is created.
  natives_[control] = Native{handle, std::move(move)};
}

void* ScriptedToolkit::NativeHandle(int control) {
  if (auto native = natives_.find(control); native != natives_.end()) return native->second.handle;
  auto it = controls_.find(control);
  return it == controls_.end() ? nullptr : &it->second;
}

std::filesystem::path ScriptedToolkit::PrivateFolder() {
  // Tested first, so that setting the flag also hides a folder made earlier.
  if (private_folder_fails) return {};
  if (private_folder_.empty()) {
    std::random_device seed;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error) /
                                   ("kloverta-scripted-" + std::to_string(seed()) + std::to_string(seed()));
    // The error of temp_directory_path is tested first, since create_directory would overwrite it.
    // create_directory also gives false for a name that exists, so another run's folder is not
    // taken over. private_folder_ is set only after success: a failure is tried again on the next
    // call, and the destructor removes only what was created here.
    if (error || !std::filesystem::create_directory(folder, error)) return {};
    private_folder_ = folder;
  }
  return private_folder_;
}

}  // namespace kloverta
