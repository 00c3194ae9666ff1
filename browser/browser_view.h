// The embedded web browser shown in the main window, and the page download
// that sees pages as it does.
//
// One engine is built into each program (CMake picks browser/webkit,
// browser/win32 or the scripted one of the tests). Texts are Windows-1251.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/toolkit.h"

namespace kloverta {

class BrowserView {
 public:
  virtual ~BrowserView() = default;

  // Starts loading and returns at once; an empty address does nothing.
  virtual void Navigate(std::string_view address) = 0;
  // The location the engine reports; "" when there is none.
  virtual std::string CurrentAddress() = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void Stop() = 0;
  virtual void Refresh() = 0;
  // True exactly while a page is loading (loading or interactive).
  virtual bool IsBusy() = 0;
  // The top-left corner stays; the view takes the new size.
  virtual void Resize(int width, int height) = 0;
};

// What stands in when there is no engine: an empty area whose operations do nothing.
class NullBrowserView final : public BrowserView {
 public:
  void Navigate(std::string_view) override {}
  std::string CurrentAddress() override { return {}; }
  void GoBack() override {}
  void GoForward() override {}
  void Stop() override {}
  void Refresh() override {}
  bool IsBusy() override { return false; }
  void Resize(int, int) override {}
};

// Gets the engine ready for the view that CreateBrowserView will make, while
// the program still waits: whatever the engine can set up ahead without
// loading anything from the network and without placing anything on screen.
// Nothing it does reaches the event loop. Calling it is optional, and once is
// enough; an engine with nothing to set up ahead ignores it.
void PrepareBrowserEngine(Toolkit& toolkit);

// Creates the view inside the BrowserHost control `control` and starts
// loading `address` (when not empty) without waiting. Its notifications reach
// the event loop as ControlEvents of `control`. When the engine cannot be
// created the result is a view whose operations do nothing. The view ends its
// event subscription when destroyed, which must happen before the toolkit's.
std::unique_ptr<BrowserView> CreateBrowserView(Toolkit& toolkit, int control, std::string_view address);

// Fetches the whole of `address` into `file`, blocking until done, seeing the
// page as `view` sees it (cookies, identity). A failure leaves no file that
// opens. The result is deliberately not reported.
void DownloadPage(BrowserView& view, std::string_view address, const std::filesystem::path& file);

}  // namespace kloverta
