// An in-memory toolkit for tests: a script of events and actions goes in, a
// transcript of every call comes out, one line a call. Texts in the
// transcript are UTF-8 so that expectations read naturally. Adapters of the
// scripted world (the tests' browser engine) record into it too.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"

namespace kloverta {

class ScriptedToolkit final : public Toolkit {
 public:
  // An action runs when the script reaches it, between two events: the user
  // typing, the page in the view changing, a window being resized.
  using Action = std::function<void(ScriptedToolkit&)>;
  struct Step {
    Step(Event e) : event(e) {}               // NOLINT: a script reads as a list of both
    Step(Action a) : action(std::move(a)) {}  // NOLINT
    Event event;
    Action action;  // when set, runs instead of an event being delivered
  };

  ScriptedToolkit();
  ~ScriptedToolkit() override;

  void Script(std::vector<Step> steps);
  const std::vector<std::string>& transcript() const { return transcript_; }
  // The transcript from the first line that starts with `prefix` on.
  std::vector<std::string> TranscriptFrom(std::string_view prefix) const;
  void Record(std::string line) { transcript_.push_back(std::move(line)); }

  // The simulated system around the program.
  bool private_folder_fails = false;
  // The call of this name, as the transcript writes it ("GetText", "SetText",
  // "Download", "Browser.GoBack", ...), throws std::bad_alloc, as a failed
  // allocation would; the transcript notes "<name> throws".
  std::string failing_call;
  void FailIfAsked(std::string_view call);

  // What the user or the window system does.
  void Type(int control, std::string_view utf8_text);
  void ResizeClient(int window, Size client);
  bool IsOpen(int window) const { return windows_.count(window) != 0; }
  bool HasControl(int control) const { return controls_.count(control) != 0; }
  // Windows-1251; "" for a control without one.
  std::string AccessibleName(int control) const;
  // A native control of the test's own making (a GtkWidget*, an HWND)
  // stands behind `control`: NativeHandle gives it, and MoveControl moves it
  // through `move` too, as a real toolkit would.
  void GiveNativeHandle(int control, void* handle, std::function<void(Rect)> move);
  // The events posted and not yet taken by WaitEvent, oldest first.
  const std::deque<Event>& posted() const { return posted_; }

  // Toolkit
  void CloseWindow(int window) override;
  Size ClientSize(int window) override;
  bool CreateControl(int control, ControlKind kind, Rect rect, std::string_view text) override;
  bool CreatePictureControl(int control, Rect rect, int picture) override;
  void SetText(int control, std::string_view text) override;
  std::string GetText(int control) override;
  void MoveControl(int control, Rect rect) override;
  Rect ControlRect(int control) override;
  void SetAccessibleName(int control, std::string_view name) override;
  bool DecodePicture(int picture, std::span<const std::uint8_t> png) override;
  void ReleasePictures() override;
  void Flush() override;
  void SetBusy(bool busy) override;
  Event WaitEvent() override;
  void PostEvent(Event event) override;
  void* NativeHandle(int control) override;
  std::filesystem::path PrivateFolder() override;

 private:
  bool OpenWindowImpl(int window, std::string_view caption, Size client, unsigned style) override;
  void SetTooltipImpl(int control, std::string_view text) override;
  void PauseImpl(int milliseconds) override;

  struct Control {
    int window;
    ControlKind kind;
    Rect rect;
    std::string text;
    std::string accessible_name;
  };

  std::vector<std::string> transcript_;
  std::deque<Step> script_;
  std::deque<Event> posted_;
  std::map<int, Size> windows_;
  std::map<int, Control> controls_;
  struct Native {
    void* handle;
    std::function<void(Rect)> move;
  };
  std::map<int, Native> natives_;
  int last_window_ = -1;
  std::filesystem::path private_folder_;
};

// "(x,y wxh)", as the transcript writes a rectangle.
std::string FormatRect(Rect rect);
// "TextField", "PushButton", ...: as the transcript names a control's kind.
std::string_view ControlKindName(ControlKind kind);

}  // namespace kloverta
