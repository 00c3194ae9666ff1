// The program: start-up, the event loop and its commands, and shutdown.
#pragma once

#include <memory>
#include <string>

#include "browser/browser_view.h"
#include "toolkit/toolkit.h"

namespace kloverta {

struct ControlRow;
struct WindowRow;

class Shell {
 public:
  // Both outlive the shell.
  Shell(Toolkit& toolkit, BrowserEngine& engine);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Start-up, the loop until the main window is closed, shutdown. The exit code.
  int Run();

  const std::string& current_address() const { return current_address_; }
  const std::string& search_text() const { return search_text_; }

 private:
  void StartUp();
  void RunEventLoop();
  void ShutDown();

  // One turn of the loop: the event acted on, a failure contained, and the
  // closes it brings; false when the loop is to end.
  bool TakeTurn(const Event& event);
  // Whether a close of the main window leaves the program running for now.
  bool StaysOpen();
  // What the event asks for: refits the view, opens the address window or
  // runs a button's command.
  void ActOn(const Event& event);
  void RunCommand(int control);
  void FitBrowserView();
  void Search();
  void ScanVideoPage(int requested_quality);
  void OpenAddressWindow();
  void CloseAddressWindow();
  bool OpenWindowOf(const WindowRow& row);
  void CreateControl(const ControlRow& row);

  Toolkit& toolkit_;
  BrowserEngine& engine_;
  std::unique_ptr<BrowserView> browser_;
  std::string current_address_;  // the last address searched, shown or built
  std::string search_text_;      // the trimmed words of the last search
  Event last_event_;
  bool main_window_open_ = false;
  bool address_window_open_ = false;
};

}  // namespace kloverta
