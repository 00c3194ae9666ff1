// When a right click reaches the program. On other systems a context menu
// is modal and the button's release comes only once the menu has closed;
// here a menu (the page's, a text field's) is up while the main loop runs,
// so the release is held back by hand until it has gone. Apart from the
// events because it is a small state of its own that the events and the
// menus both move on.
#pragma once

#include <optional>

namespace kloverta {

// The right click whose release is still to be reported. Each call answers
// with the window to report a release over (RightButtonUpEvent), if one is
// due now.
class RightClicks {
 public:
  // `window`: ours under the press, or -1 when the press is not the
  // program's (a pop-up took it: a click on or beside an open menu, a modal
  // dialog), whose release then gives nothing either.
  std::optional<int> Press(int window);
  // `window`: ours under the release, or -1 (over a menu).
  std::optional<int> Release(int window);
  // The click now in progress is held until LetGo; 0 when there is none.
  int Hold();
  std::optional<int> LetGo(int click);

 private:
  std::optional<int> Deliver();

  int serial_ = 0;  // 0: no click in progress
  int window_ = -1;
  bool held_ = false;      // a menu of the click's is up, or may be coming
  bool released_ = false;  // the button is up
  int last_serial_ = 0;
  bool press_taken_ = false;
};

}  // namespace kloverta
