#include "browser/scripted/scripted_browser.h"

#include <fstream>

#include "codepage/cp1251.h"

namespace kloverta {
namespace {

class ScriptedBrowserView final : public BrowserView {
 public:
  ScriptedBrowserView(ScriptedToolkit& toolkit, ScriptedBrowser& browser, int control)
      : BrowserView(toolkit, control), toolkit_(toolkit), browser_(browser) {}
  ~ScriptedBrowserView() override { toolkit_.Record("Browser.Destroy"); }

  std::string CurrentAddress() override { return browser_.view.address; }
  void GoBack() override {
    toolkit_.Record("Browser.GoBack");
    toolkit_.FailIfAsked("Browser.GoBack");
  }
  void GoForward() override {
    toolkit_.Record("Browser.GoForward");
    toolkit_.FailIfAsked("Browser.GoForward");
  }
  void Stop() override {
    toolkit_.Record("Browser.Stop");
    toolkit_.FailIfAsked("Browser.Stop");
  }
  void Refresh() override {
    toolkit_.Record("Browser.Refresh");
    toolkit_.FailIfAsked("Browser.Refresh");
  }
  bool IsBusy() override { return browser_.view.busy; }

  // The transcript says whether the file lies in the program's own folder.
  void DownloadPage(std::string_view address, const std::filesystem::path& file) override {
    const bool private_file = file.parent_path() == toolkit_.PrivateFolder() && !file.parent_path().empty();
    toolkit_.Record("Download \"" + Cp1251ToUtf8(address) + "\" into " + (private_file ? "private " : "ELSEWHERE ") +
                    file.filename().string());
    auto page = browser_.site.find(std::string(address));
    if (page != browser_.site.end()) std::ofstream(file, std::ios::binary) << page->second;
    // After the file is written, so that a failure leaves one to clean up.
    toolkit_.FailIfAsked("Download");
  }

 protected:
  void NavigateTo(std::string_view address) override {
    toolkit_.Record("Browser.Navigate \"" + Cp1251ToUtf8(address) + "\"");
    toolkit_.FailIfAsked("Browser.Navigate");
    browser_.view.address = address;
  }
  void Resized(int width, int height) override {
    toolkit_.Record("Browser.Resize " + std::to_string(width) + "x" + std::to_string(height));
  }
  bool WorkUnderWay() override { return browser_.work_under_way; }
  void AskToStopWork() override { toolkit_.Record("Browser.AskToStopWork"); }

 private:
  ScriptedToolkit& toolkit_;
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
  return std::make_unique<ScriptedBrowserView>(toolkit_, *this, control);
}

}  // namespace kloverta
