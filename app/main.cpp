// Kloverta: browse the video site's search and open the direct address of
// the video on the page shown, at the quality asked for.

#include "app/shell.h"
#include "toolkit/toolkit.h"

int main() {
  std::unique_ptr<kloverta::Toolkit> toolkit = kloverta::OpenToolkit();
  // Without a window system there is nothing to show; the program still
  // ends as it always does.
  if (!toolkit) return 0;
  kloverta::Shell shell(*toolkit);
  return shell.Run();
}
