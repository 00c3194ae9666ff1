// The browser view and the download of the scripted world: both record what
// they are asked and answer from ScriptedToolkit's view and site.

#include <fstream>

#include "browser/browser_view.h"
#include "codepage/cp1251.h"
#include "toolkit/scripted/scripted_toolkit.h"

namespace kloverta {
namespace {

// Holds no page state of its own: address and busy flag live in the toolkit's view, where a
// script's action can change them between events. The toolkit must outlive this object, whose
// destructor still records into it.
class ScriptedBrowserView final : public BrowserView {
 public:
  ScriptedBrowserView(ScriptedToolkit& toolkit, int control) : toolkit_(toolkit), control_(control) {}
  ~ScriptedBrowserView() override { toolkit_.Record("Browser.Destroy"); }

  void Navigate(std::string_view address) override {
    toolkit_.Record("Browser.Navigate \"" + Cp1251ToUtf8(address) + "\"");
    // Thrown after the request is recorded and before the address changes, so a failed navigation
    // leaves the old page current.
    toolkit_.FailIfAsked("Browser.Navigate");
    if (!address.empty()) toolkit_.view.address = address;
  }
  std::string CurrentAddress() override { return toolkit_.view.address; }
  // Going back, like going forward, is only recorded; CurrentAddress changes when a script's
  // action sets another address.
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
  bool IsBusy() override { return toolkit_.view.busy; }
  void Resize(int width, int height) override {
    toolkit_.Record("Browser.Resize " + std::to_string(width) + "x" + std::to_string(height));
    // Only the size is new, so the place is read back first. Going through MoveControl also writes
    // a MoveControl line and moves a native control, if one was given.
    Rect rect = toolkit_.ControlRect(control_);
    toolkit_.MoveControl(control_, {rect.x, rect.y, width, height});
  }

  ScriptedToolkit& toolkit() { return toolkit_; }

 private:
  ScriptedToolkit& toolkit_;
  int control_;
};

}  // namespace

void PrepareBrowserEngine(Toolkit& toolkit) { dynamic_cast<ScriptedToolkit&>(toolkit).Record("Browser.Prepare"); }

std::unique_ptr<BrowserView> CreateBrowserView(Toolkit& toolkit, int control, std::string_view address) {
  // A cast to a reference: any other kind of toolkit throws std::bad_cast here.
  auto& scripted = dynamic_cast<ScriptedToolkit&>(toolkit);
  scripted.Record("Browser.Create " + std::to_string(control) + " \"" + Cp1251ToUtf8(address) + "\"");
  scripted.view.address = address;
  return std::make_unique<ScriptedBrowserView>(scripted, control);
}

void DownloadPage(BrowserView& view, std::string_view address, const std::filesystem::path& file) {
  auto* scripted = dynamic_cast<ScriptedBrowserView*>(&view);
  // A view of another kind is left alone, with nothing recorded or written.
  if (scripted == nullptr) return;
  ScriptedToolkit& toolkit = scripted->toolkit();
  // PrivateFolder may create the folder at this point. When it fails it gives an empty path, which
  // would equal the empty parent of a bare file name; the second test keeps that from counting as
  // private.
  const bool private_file = file.parent_path() == toolkit.PrivateFolder() && !file.parent_path().empty();
  toolkit.Record("Download \"" + Cp1251ToUtf8(address) + "\" into " +
                 (private_file ? "private " : "ELSEWHERE ") + file.filename().string());
  auto page = toolkit.site.find(std::string(address));
  // An address that the site does not have is still recorded but writes no file. Binary mode keeps
  // the page's bytes free of line-end translation.
  if (page != toolkit.site.end()) std::ofstream(file, std::ios::binary) << page->second;
  // After the file is written, so that a failure leaves one to clean up.
  toolkit.FailIfAsked("Download");
}

}  // namespace kloverta
