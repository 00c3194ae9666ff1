// The embedded web browser shown in the main window: the engine that makes
// it, and the view, which also fetches pages as it sees them.
//
// One engine is built into each program (CMake picks browser/webkit or
// browser/win32; the tests' shell runs on browser/scripted). Texts are
// Windows-1251.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "toolkit/toolkit.h"

namespace kloverta {

// Each public call that has a rule of its own, the same for every view,
// applies it here and hands the rest to the backend's *Impl, as Toolkit's
// calls do; the other calls are the backend's alone.
class BrowserView {
 public:
  virtual ~BrowserView() = default;
  BrowserView(const BrowserView&) = delete;
  BrowserView& operator=(const BrowserView&) = delete;

  // Starts loading and returns at once; an empty address does nothing.
  void Navigate(std::string_view address) {
    if (!address.empty()) NavigateImpl(address);
  }
  // The location the engine reports; "" when there is none.
  virtual std::string CurrentAddress() = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void Stop() = 0;
  virtual void Refresh() = 0;
  // True exactly while a page is loading (loading or interactive).
  virtual bool IsBusy() = 0;
  // The top-left corner stays; the view takes the new size. A view with no
  // place on screen moves nothing.
  void Resize(int width, int height) {
    if (toolkit_ == nullptr) return;
    const Rect rect = toolkit_->ControlRect(control_);
    toolkit_->MoveControl(control_, {rect.x, rect.y, width, height});
    ResizeImpl(width, height);
  }
  // Fetches the whole of `address` into `file`, blocking until done, seeing
  // the page as this view sees it (cookies, identity). A failure leaves no
  // file that opens. The result is deliberately not reported.
  virtual void DownloadPage(std::string_view address, const std::filesystem::path& file) = 0;
  // False when there is no page to show: the engine could not make the view.
  virtual bool IsShown() { return true; }
  // Asked when the user closes the view's window: true when ending now loses
  // nothing the view has under way, so the program may end. Otherwise the
  // view asks the user, over that window, whether to stop and end, and
  // answers false; an answer to end stops everything and closes the window
  // again (a CloseEvent of it), so that the next asking answers true.
  bool MayClose() {
    if (!WorkUnderWay()) return true;
    AskToStopWork();
    return false;
  }
  // Why not, in words for the user (Windows-1251); "" when shown, or when
  // the engine cannot say.
  virtual std::string WhyNotShown() { return {}; }

 protected:
  // A view with no place on screen.
  BrowserView() = default;
  // A view that fills the BrowserHost control `control` of `toolkit`.
  BrowserView(Toolkit& toolkit, int control) : toolkit_(&toolkit), control_(control) {}

  // For a view with a place on screen only: the toolkit it is shown by, and
  // the BrowserHost control it fills.
  Toolkit& toolkit() const { return *toolkit_; }
  int control() const { return control_; }

 private:
  // The backend's part of the calls above of the same name.
  // Navigate's, for an address that is never empty.
  virtual void NavigateImpl(std::string_view address) = 0;
  // Resize's, once the host control has its new size: whatever the backend
  // keeps inside it that does not follow by itself.
  virtual void ResizeImpl(int /*width*/, int /*height*/) {}
  // The two questions of MayClose, named for what they ask. Whether ending
  // now would lose something, a file still coming, say.
  virtual bool WorkUnderWay() { return false; }
  // The question to the user, asked without waiting for its answer; asked
  // again while it is open, it only brings it to the front.
  virtual void AskToStopWork() {}

  Toolkit* const toolkit_ = nullptr;
  const int control_ = 0;
};

// What stands in when there is no engine: an empty area whose operations do
// nothing, and which fetches nothing. An engine that runs without a view of
// its own (no host to show it in) keeps its fetch by overriding DownloadPage.
class NullBrowserView : public BrowserView {
 public:
  NullBrowserView() = default;
  explicit NullBrowserView(std::string why_not_shown) : why_not_shown_(std::move(why_not_shown)) {}
  std::string CurrentAddress() override { return {}; }
  void GoBack() override {}
  void GoForward() override {}
  void Stop() override {}
  void Refresh() override {}
  bool IsBusy() override { return false; }
  void DownloadPage(std::string_view, const std::filesystem::path&) override {}
  bool IsShown() override { return false; }
  std::string WhyNotShown() override { return why_not_shown_; }

 private:
  void NavigateImpl(std::string_view) override {}

  std::string why_not_shown_;
};

class BrowserEngine {
 public:
  virtual ~BrowserEngine() = default;

  // Gets the engine ready for the view that CreateView will make, while the
  // program still waits: whatever it can set up ahead without loading
  // anything from the network and without placing anything on screen.
  // Nothing it does reaches the event loop. Calling it is optional, and once
  // is enough; an engine with nothing to set up ahead ignores it.
  virtual void Prepare() = 0;

  // Creates the view inside the BrowserHost control `control` of window
  // `window` and starts loading `address` (when not empty) without waiting.
  // Its notifications reach the event loop as ControlEvents of `window` and
  // `control`. When the view cannot
  // be created the result is one whose operations do nothing. The view ends
  // its event subscription when destroyed, which must happen before the
  // engine and the toolkit go.
  virtual std::unique_ptr<BrowserView> CreateView(int window, int control, std::string_view address) = 0;
};

// Implemented by the backend that is built, for the windows of `toolkit`,
// which outlives it. Never null: an engine that cannot start makes
// NullBrowserViews.
std::unique_ptr<BrowserEngine> OpenBrowserEngine(Toolkit& toolkit);

}  // namespace kloverta
