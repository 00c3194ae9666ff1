// The engine as the program carries it: its module, found beside this test
// as beside the program and loaded by the program's own loader. The program
// hands the module its quit request through the module's table
// (browser/webkit/engine_module.h), and nothing else: a page download that
// runs in the module gives up once the program, here this test, asks to
// quit, and fetches nothing more after that.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_view.h"
#include "tests/support/fixture_site.h"
#include "toolkit/quit_request.h"
#include "toolkit/scripted/scripted_toolkit.h"

namespace kloverta {
namespace {

using testing::FixtureSite;
using testing::ReadFile;

// A control of no host: the module's view fetches all the same.
constexpr int kBrowserControl = 2;

bool Seen(const std::string& target) {
  const std::vector<std::string> targets = FixtureSite::Client().Targets();
  return std::ranges::find(targets, target) != targets.end();
}

TEST(EngineModule, APageDownloadEndsAtTheProgramsQuitRequest) {
  FixtureSite::Start();
  ScriptedToolkit toolkit;
  const std::unique_ptr<BrowserEngine> engine = OpenBrowserEngine(toolkit);
  const std::unique_ptr<BrowserView> view = engine->CreateView(0, kBrowserControl, "");
  const std::filesystem::path file = FixtureSite::Folder() / "Temp.html";

  // The module is there, and fetches.
  view->DownloadPage(FixtureSite::Direct("/page?body=module"), file);
  ASSERT_EQ(ReadFile(file), "module");
  std::filesystem::remove(file);

  // A page that trickles for ever, which only the fetch's deadline (60 s,
  // past this test's own time limit) would end otherwise; asked once the
  // site has the request, a fetch under way in the module.
  const std::string trickle = "/trickle?for=600&by=engine-module";
  std::thread quit([&] {
    while (!Seen(trickle)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    RequestQuit();
  });
  view->DownloadPage(FixtureSite::Direct(trickle), file);
  quit.join();
  EXPECT_FALSE(std::filesystem::exists(file));

  // Once asked, nothing more is fetched.
  view->DownloadPage(FixtureSite::Direct("/page?body=after-quit"), file);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(Seen("/page?body=after-quit"));
  ForgetQuitRequest();
}

}  // namespace
}  // namespace kloverta
