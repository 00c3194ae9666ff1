#include "app/shell.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/layout.h"
#include "assets/assets.h"
#include "codepage/cp1251.h"
#include "finder/page_scan.h"
#include "finder/search_address.h"
#include "finder/web_address.h"
#include "toolkit/quit_request.h"

namespace kloverta {
namespace {

constexpr int kSplashMilliseconds = 2000;
constexpr int kSplashHiddenX = -1000;
// The browser view sits below the row of controls.
constexpr int kControlRowHeight = 35;
constexpr std::string_view kPageFileName = "Temp.html";

// The start page searches for these words.
constexpr std::string_view kStartWords = "квн"_w1251;

// The end of every scan, however it ends.
class ScanCleanUp {
 public:
  ScanCleanUp(Toolkit& toolkit, const std::filesystem::path& page) : toolkit_(toolkit), page_(page) {}
  ScanCleanUp(const ScanCleanUp&) = delete;
  ScanCleanUp& operator=(const ScanCleanUp&) = delete;
  ~ScanCleanUp() {
    if (!page_.empty()) {
      std::error_code ignored;
      std::filesystem::remove(page_, ignored);
    }
    toolkit_.SetBusy(false);
  }

 private:
  Toolkit& toolkit_;
  const std::filesystem::path& page_;
};

}  // namespace

Shell::Shell(Toolkit& toolkit, BrowserEngine& engine)
    : toolkit_(toolkit), engine_(engine), browser_(std::make_unique<NullBrowserView>()) {}

Shell::~Shell() = default;

int Shell::Run() {
  StartUp();
  RunEventLoop();
  ShutDown();
  return 0;
}

void Shell::StartUp() {
  const WindowRow& main = MainWindowRow();
  const ControlRow* splash = SplashRowOf(main);
  if (splash != nullptr) toolkit_.DecodePicture(splash->picture, SplashPng());
  main_window_open_ = OpenWindowOf(main);

  // The splash is painted and held on screen before anything else exists,
  // then moved out of sight but kept.
  if (splash != nullptr) {
    CreateControl(*splash);
    toolkit_.Flush();
  }
  // The engine starts up behind the picture, so that the start page goes
  // out as soon as the view exists; nothing is loaded before that.
  engine_.Prepare();
  if (splash != nullptr) {
    toolkit_.Pause(kSplashMilliseconds);
    const Rect shown = splash->rect;
    toolkit_.MoveControl(splash->number, {kSplashHiddenX, shown.y, shown.width, shown.height});
  }

  for (const ControlRow& row : main.controls) {
    if (&row != splash) CreateControl(row);
  }
  // A view that could not be made leaves its place saying so, rather than
  // empty, and why: a user who started the program from a menu sees no
  // error output.
  if (!browser_->IsShown()) {
    CreateControl(BrowserFailedRow());
    if (const std::string why = browser_->WhyNotShown(); !why.empty()) {
      CreateControl(BrowserFailedReasonRow());
      toolkit_.SetText(control::BrowserFailedReasonLabel, why);
    }
  }
}

void Shell::RunEventLoop() {
  do {
    last_event_ = toolkit_.WaitEvent();
  } while (TakeTurn(last_event_));
}

void Shell::ShutDown() {
  CloseAddressWindow();
  // The view ends its event subscription before its window goes.
  browser_.reset();
  if (main_window_open_) toolkit_.CloseWindow(window::MainWindow);
  main_window_open_ = false;
  toolkit_.ReleasePictures();
}

bool Shell::TakeTurn(const Event& event) {
  // A command that fails, running out of memory on a hostile page say, ends
  // there with nothing opened; the program goes on with the next event.
  try {
    ActOn(event);
  } catch (...) {
  }

  if (event.code == CloseEvent && event.window == window::MainWindow) return StaysOpen();
  if (event.code == CloseEvent && event.window == window::AddressWindow) CloseAddressWindow();
  return true;
}

// A request to end from outside (a polite kill) ends at once; the user's
// close box first hears whether a download would be lost, and the view asks.
// A view that fails to answer never keeps the program open.
bool Shell::StaysOpen() {
  if (QuitRequested()) return false;
  try {
    return !browser_->MayClose();
  } catch (...) {
    return false;
  }
}

void Shell::ActOn(const Event& event) {
  if (event.code == SizeEvent) FitBrowserView();

  if (event.code == RightButtonUpEvent) {
    OpenAddressWindow();
  } else if (event.code == ControlEvent) {
    RunCommand(event.control);
  }
}

void Shell::RunCommand(int control) {
  const ButtonCommand row = CommandOf(control);
  switch (row.command) {
    case Command::None: break;
    case Command::Search: Search(); break;
    case Command::GoBack: browser_->GoBack(); break;
    case Command::Stop: browser_->Stop(); break;
    case Command::Refresh: browser_->Refresh(); break;
    case Command::GoForward: browser_->GoForward(); break;
    case Command::Scan: ScanVideoPage(row.quality); break;
  }
}

void Shell::FitBrowserView() {
  const Size client = toolkit_.ClientSize(window::MainWindow);
  browser_->Resize(client.width, std::max(0, client.height - kControlRowHeight));
}

void Shell::Search() {
  search_text_ = TrimSpaces(toolkit_.GetText(control::SearchBox));
  current_address_ = SearchAddress(search_text_);
  browser_->Navigate(current_address_);
  // The search words travel after '#', so going there alone would not reload
  // a search page that is already shown.
  browser_->Refresh();
}

void Shell::ScanVideoPage(int requested_quality) {
  toolkit_.SetBusy(true);
  // However the scan ends, a failed one included, the page file goes and the
  // busy cursor with it.
  std::filesystem::path page;
  const ScanCleanUp clean_up(toolkit_, page);

  // While a page is still loading its address is not settled; the last
  // address known stays the one to fetch.
  if (!browser_->IsBusy()) current_address_ = browser_->CurrentAddress();

  // The page goes into the program's own folder only: a file of that name
  // anywhere else is never touched. Without the folder nothing is fetched
  // and the scan finds no file.
  const std::filesystem::path folder = toolkit_.PrivateFolder();
  if (!folder.empty()) page = folder / kPageFileName;
  if (!page.empty()) browser_->DownloadPage(current_address_, page);

  ScanResult result = ScanFetchedPage(requested_quality, page, current_address_);
  current_address_ = std::move(result.current_address);
  // The address is built from page text that anyone may have written: only a
  // web address is opened. Whatever else was built stays in the address
  // window, for the user to see.
  if (result.navigate && IsWebAddress(current_address_)) browser_->Navigate(current_address_);
}

void Shell::OpenAddressWindow() {
  CloseAddressWindow();
  const WindowRow& row = AddressWindowRow();
  address_window_open_ = OpenWindowOf(row);
  if (!address_window_open_) return;
  for (const ControlRow& control : row.controls) CreateControl(control);
  // Filled once: the field shows the address as it was when the window opened.
  toolkit_.SetText(control::VideoAddressBox, current_address_);
}

void Shell::CloseAddressWindow() {
  if (address_window_open_) toolkit_.CloseWindow(window::AddressWindow);
  address_window_open_ = false;
}

bool Shell::OpenWindowOf(const WindowRow& row) {
  return toolkit_.OpenWindow(row.number, row.caption, row.client, row.style);
}

void Shell::CreateControl(const ControlRow& row) {
  switch (row.kind) {
    case ControlKind::Picture: toolkit_.CreatePictureControl(row.number, row.rect, row.picture); break;
    case ControlKind::BrowserHost:
      toolkit_.CreateControl(row.number, row.kind, row.rect, "");
      browser_ = engine_.CreateView(window::MainWindow, row.number, SearchAddress(kStartWords));
      break;
    default: toolkit_.CreateControl(row.number, row.kind, row.rect, row.text); break;
  }
  toolkit_.SetAccessibleName(row.number, row.accessible_name);
  toolkit_.SetTooltip(row.number, row.tooltip);
}

}  // namespace kloverta
