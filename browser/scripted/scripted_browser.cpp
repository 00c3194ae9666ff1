#include "browser/scripted/scripted_browser.h"

#include <fstream>

#include "codepage/cp1251.h"

namespace kloverta {
namespace {

class ScriptedBrowserView final : public BrowserView {
 public:
  ScriptedBrowserView(ScriptedBrowser& browser, int control)
      : BrowserView(browser.toolkit(), control), browser_(browser) {}
  ~ScriptedBrowserView() override { transcript().Record("Browser.Destroy"); }

  std::string CurrentAddress() override { return browser_.view.address; }
  void GoBack() override {
    transcript().Record("Browser.GoBack");
    transcript().FailIfAsked("Browser.GoBack");
  }
  void GoForward() override {
    transcript().Record("Browser.GoForward");
    transcript().FailIfAsked("Browser.GoForward");
  }
  void Stop() override {
    transcript().Record("Browser.Stop");
    transcript().FailIfAsked("Browser.Stop");
  }
  void Refresh() override {
    transcript().Record("Browser.Refresh");
    transcript().FailIfAsked("Browser.Refresh");
  }
  bool IsBusy() override { return browser_.view.busy; }

  // The transcript says whether the file lies in the program's own folder.
  void DownloadPage(std::string_view address, const std::filesystem::path& file) override {
    const bool private_file = file.parent_path() == toolkit().PrivateFolder() && !file.parent_path().empty();
    transcript().Record("Download \"" + Cp1251ToUtf8(address) + "\" into " +
                        (private_file ? "private " : "ELSEWHERE ") + file.filename().string());
    auto page = browser_.site.find(std::string(address));
    if (page != browser_.site.end()) std::ofstream(file, std::ios::binary) << page->second;
    // After the file is written, so that a failure leaves one to clean up.
    transcript().FailIfAsked("Download");
  }

 private:
  void NavigateImpl(std::string_view address) override {
    transcript().Record("Browser.Navigate \"" + Cp1251ToUtf8(address) + "\"");
    transcript().FailIfAsked("Browser.Navigate");
    browser_.view.address = address;
  }
  void ResizeImpl(int width, int height) override {
    transcript().Record("Browser.Resize " + std::to_string(width) + "x" + std::to_string(height));
  }
  bool WorkUnderWay() override { return browser_.work_under_way; }
  void AskToStopWork() override { transcript().Record("Browser.AskToStopWork"); }

  // The engine's toolkit, which the base holds as a Toolkit only.
  ScriptedToolkit& transcript() const { return browser_.toolkit(); }

  ScriptedBrowser& browser_;
};

}  // namespace

void ScriptedBrowser::Prepare() { toolkit_.Record("Browser.Prepare"); }

std::unique_ptr<BrowserView> ScriptedBrowser::CreateView(int /*window*/, int control, std::string_view address) {
  toolkit_.Record("Browser.Create " + std::to_string(control) + " \"" + Cp1251ToUtf8(address) + "\"");
  // An engine that cannot make its view gives one that does nothing.
  if (view_fails) {
    toolkit_.Record("Browser.Create fails");
    return std::make_unique<NullBrowserView>();
  }
  view.address = address;
  return std::make_unique<ScriptedBrowserView>(*this, control);
}

}  // namespace kloverta
