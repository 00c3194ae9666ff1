// The browser engine of the scripted world, for tests: its views and their
// page download record what they are asked in the toolkit's transcript, and
// answer from the view's state and the site kept here.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "browser/browser_view.h"
#include "toolkit/scripted/scripted_toolkit.h"

namespace kloverta {

class ScriptedBrowser final : public BrowserEngine {
 public:
  explicit ScriptedBrowser(ScriptedToolkit& toolkit) : toolkit_(toolkit) {}

  // The simulated web around the program, which a script's actions change.
  struct Page {
    bool busy = false;
    std::string address;  // Windows-1251, what the view reports
  };
  Page view;                                // the state of the view made last
  std::map<std::string, std::string> site;  // address -> page bytes that a download gets
  bool view_fails = false;                  // the engine cannot make its view
  bool work_under_way = false;              // what closing would lose: a download, say

  void Prepare() override;
  std::unique_ptr<BrowserView> CreateView(int window, int control, std::string_view address) override;

  // Whose transcript the engine and its views write in.
  ScriptedToolkit& toolkit() const { return toolkit_; }

 private:
  ScriptedToolkit& toolkit_;
};

}  // namespace kloverta
