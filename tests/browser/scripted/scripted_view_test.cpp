// The view's contract (tests/contract) on the scripted engine that the
// shell's tests run on: it keeps the same rules as the real engines, so that
// what the shell's tests show holds for them. It has no web: a page is in as
// soon as it is asked for.
#include <functional>
#include <memory>
#include <string>

#include "browser/scripted/scripted_browser.h"
#include "tests/contract/browser_view_contract.h"

namespace kloverta {
namespace {

using namespace contract;

class ScriptedHarness {
 public:
  static constexpr bool kLoadsPages = false;
  static constexpr bool kKeepsHistory = false;
  static constexpr int kHostControl = 2;
  static constexpr Rect kHostRect{0, 35, 800, 565};
  static constexpr int kSmallestSide = 0;

  // Where the real engines find no host, the scripted one is told to fail.
  static std::unique_ptr<BrowserEngine> OpenWithoutHost(ScriptedToolkit& toolkit) {
    auto engine = std::make_unique<ScriptedBrowser>(toolkit);
    engine->view_fails = true;
    return engine;
  }

  ScriptedHarness() { toolkit_.CreateControl(kHostControl, ControlKind::BrowserHost, kHostRect, ""); }

  ScriptedToolkit& toolkit() { return toolkit_; }
  const ScriptedToolkit& toolkit() const { return toolkit_; }
  BrowserEngine& engine() { return engine_; }

  std::string Page(const std::string& name) { return "http://vk.com/" + name; }
  std::string HeldPage(const std::string& name) { return Page(name); }
  void Release(const std::string&) {}
  bool RunUntil(const std::function<bool()>& done) { return done(); }
  static bool Shows(BrowserView& view, const std::string& address) {
    return !view.IsBusy() && view.CurrentAddress() == address;
  }
  Size ViewSize() {
    const Rect rect = toolkit_.ControlRect(kHostControl);
    return {rect.width, rect.height};
  }

 private:
  ScriptedToolkit toolkit_;
  ScriptedBrowser engine_{toolkit_};
};

INSTANTIATE_TYPED_TEST_SUITE_P(Scripted, BrowserViewContract, ScriptedHarness);

}  // namespace
}  // namespace kloverta
