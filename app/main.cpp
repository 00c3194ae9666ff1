// Kloverta: browse the video site's search and open the direct address of
// the video on the page shown, at the quality asked for.

#include <memory>

#include "app/shell.h"
#include "browser/browser_view.h"
#include "toolkit/toolkit.h"

int main() {
  std::unique_ptr<kloverta::Toolkit> toolkit = kloverta::OpenToolkit();
  // Without a window system there is nothing to show; the program still
  // ends as it always does.
  if (!toolkit) return 0;
  std::unique_ptr<kloverta::BrowserEngine> engine = kloverta::OpenBrowserEngine(*toolkit);
  kloverta::Shell shell(*toolkit, *engine);
  return shell.Run();
}
