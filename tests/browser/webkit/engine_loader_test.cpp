// The program's browser view when its engine module cannot be loaded (this
// test program has none beside it, nor in ../lib): the view cannot be
// created, which leaves one that shows nothing and whose operations do
// nothing, and the page download fetches nothing. The error output says so
// once, naming the file the program looked for and the loader's reason.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "browser/browser_view.h"
#include "toolkit/scripted/scripted_toolkit.h"

namespace kloverta {
namespace {

constexpr int kBrowserControl = 2;
// Nothing listens there; a fetch that went out would fail, not hang.
constexpr const char* kAddress = "http://127.0.0.1:9/gsearch.php?q=1";

// Lets the engine's load, which is put off after Prepare, come due.
void RunLoopFor(int milliseconds) {
  bool done = false;
  g_timeout_add(
      milliseconds,
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &done);
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

class EngineWithoutModule : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("kloverta-loader-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  ScriptedToolkit toolkit_;
  std::unique_ptr<BrowserEngine> engine_ = OpenBrowserEngine(toolkit_);
  std::filesystem::path folder_;
};

TEST_P(EngineWithoutModule, LeavesAViewThatDoesNothing) {
  testing::internal::CaptureStderr();
  const bool prepared = GetParam();
  if (prepared) {
    engine_->Prepare();
    RunLoopFor(200);
  }
  std::unique_ptr<BrowserView> view = engine_->CreateView(0, kBrowserControl, kAddress);
  // Once however many views are asked for: the engine looks for its module
  // once.
  const std::unique_ptr<BrowserView> second = engine_->CreateView(0, kBrowserControl, kAddress);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->IsShown());
  EXPECT_FALSE(second->IsShown());
  EXPECT_TRUE(std::regex_match(said, std::regex("kloverta: .+ /\\S+/lib/\\S+/kloverta-webkit\\.so: .+\n"))) << said;
  EXPECT_EQ(view->CurrentAddress(), "");
  EXPECT_FALSE(view->IsBusy());
  const std::vector<std::function<void()>> operations = {
      [&] { view->Navigate(kAddress); }, [&] { view->GoBack(); },
      [&] { view->GoForward(); },        [&] { view->Stop(); },
      [&] { view->Refresh(); },          [&] { view->Resize(640, 480); },
  };
  for (size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(i);
    operations[i]();
    EXPECT_EQ(view->CurrentAddress(), "");
    EXPECT_FALSE(view->IsBusy());
  }
  const std::filesystem::path page = folder_ / "Temp.html";
  view->DownloadPage(kAddress, page);
  EXPECT_FALSE(std::ifstream(page).is_open());
  // An empty area: nothing reported, no control touched.
  EXPECT_EQ(toolkit_.transcript(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineWithoutModule, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? std::string("Prepared") : std::string("NotPrepared");
});

}  // namespace
}  // namespace kloverta
