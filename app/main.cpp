// Kloverta: browse the video site's search and open the direct address of
// the video on the page shown, at the quality asked for.

#include <memory>

#include "app/layout.h"
#include "app/shell.h"
#include "browser/browser_view.h"
#include "codepage/cp1251.h"
#include "toolkit/toolkit.h"

int main(int argc, char**) {
  using namespace kloverta;
  // The program takes no arguments; whoever gave some learns that they
  // changed nothing.
  if (argc > 1) TellAtStart("аргументы командной строки не используются и пропущены"_w1251);
  OpenedToolkit opened = OpenToolkit(ProgramToolkitSetup());
  // Without a window system there is nothing the program can do: a failed
  // start, said as such.
  if (!opened.toolkit) {
    TellAtStart(opened.failure);
    return 1;
  }
  std::unique_ptr<BrowserEngine> engine = OpenBrowserEngine(*opened.toolkit);
  Shell shell(*opened.toolkit, *engine);
  return shell.Run();
}
