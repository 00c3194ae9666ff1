// The shell against the scripted toolkit and browser: events in, calls out.

#include "app/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/layout.h"
#include "browser/scripted/scripted_browser.h"
#include "codepage/cp1251.h"
#include "finder/search_address.h"
#include "finder/web_address.h"
#include "toolkit/quit_request.h"
#include "toolkit/scripted/scripted_toolkit.h"

namespace kloverta {
namespace {

using Lines = std::vector<std::string>;
using Step = ScriptedToolkit::Step;

// Written out in full instead of built with SearchAddress, so a change to that function shows up
// here. The words stand unescaped and in UTF-8, as the transcript has them.
constexpr std::string_view kStartAddress =
    "http://vk.com/gsearch.php?section=video&q=%EA%E2%ED&name=1#c%5Bnoiphone%5D=1&c%5Bq%5D=квн"
    "&c%5Bsection%5D=video&ra=1";

const Lines kStartUp = {
    "DecodePicture 10 png",
    "OpenWindow 0 \"Кловерта\" 800x600 minimize|maximize|sizing",
    "CreatePictureControl 10 (0,0 800x600) picture 10",
    "Flush",
    "Browser.Prepare",
    "Pause 2000",
    "MoveControl 10 (-1000,0 800x600)",
    "CreateControl 7 TextField (10,7 250x20) \"Видео HD 720p\"",
    "CreateControl 8 PushButton (270,5 70x20) \"Поиск\"",
    "SetTooltip 8 \"Искать видео по этим словам\"",
    "CreateControl 9 PushButton (640,5 60x20) \"240/360\"",
    "SetTooltip 9 \"Открыть видео этой страницы в качестве 360p или 240p (выбирает страница)\"",
    "CreateControl 18 PushButton (710,5 40x20) \"720\"",
    "SetTooltip 18 \"Открыть видео этой страницы в качестве 720p\"",
    "CreateControl 17 PushButton (760,5 40x20) \"480\"",
    "SetTooltip 17 \"Открыть видео этой страницы в качестве 480p\"",
    "CreateControl 2 BrowserHost (0,35 800x565) \"\"",
    "Browser.Create 2 \"" + std::string(kStartAddress) + "\"",
    "CreateControl 3 PushButton (380,5 60x20) \"<<<\"",
    "SetTooltip 3 \"Назад\"",
    "CreateControl 4 PushButton (445,5 35x20) \"Стоп\"",
    "SetTooltip 4 \"Остановить загрузку страницы\"",
    "CreateControl 5 PushButton (485,5 60x20) \"Обновить\"",
    "SetTooltip 5 \"Загрузить страницу заново\"",
    "CreateControl 6 PushButton (550,5 60x20) \">>>\"",
    "SetTooltip 6 \"Вперёд\"",
};

// The end of a run whose view was made: the view is destroyed before its window is closed. An
// address window still open is closed ahead of these lines, so its CloseWindow 1 belongs to the
// case's own list.
const Lines kShutDown = {"Browser.Destroy", "CloseWindow 0", "ReleasePictures"};

// The address is set by a call of its own after the controls exist, and an empty one still gives a
// SetText line. The list is therefore eight lines long, which the search test relies on when it
// indexes the transcript.
Lines AddressWindowShowing(std::string_view address) {
  return {
      "OpenWindow 1 \"Логин и пароль\" 380x100 minimize",
      "CreateControl 14 Label (10,15 45x15) \"Логин :\"",
      "CreateControl 11 TextField (55,12 150x20) \"\"",
      "CreateControl 15 Label (226,15 54x15) \"Пароль :\"",
      "CreateControl 12 MaskedTextField (280,12 70x20) \"\"",
      "CreateControl 16 Label (20,40 125x15) \"Адрес видеофайла :\"",
      "CreateControl 13 TextField (10,60 360x20) \"\"",
      "SetText 13 \"" + std::string(address) + "\"",
  };
}

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The window defaults to the main one; ButtonsAreLookedUpWhateverTheWindow passes others to show
// that the control's number alone picks the command.
Event Control(int control, int window = window::MainWindow) { return {ControlEvent, window, control}; }
Event Close(int window) { return {CloseEvent, window, 0}; }
Event RightUp(int window) { return {RightButtonUpEvent, window, 0}; }
Event Resized(int window) { return {SizeEvent, window, 0}; }

// The lines between start-up and shutdown.
Lines RunAndTakeMiddle(ScriptedToolkit& toolkit, ScriptedBrowser& browser, std::vector<Step> steps) {
  // The steps are handed over before Run, which returns only after the loop has ended. Whatever
  // must happen in mid-run, such as typing or a change of the view, is therefore scripted as an
  // Action among the events.
  toolkit.Script(std::move(steps));
  Shell shell(toolkit, browser);
  EXPECT_EQ(shell.Run(), 0);
  Lines lines = toolkit.transcript();
  EXPECT_GE(lines.size(), kStartUp.size());
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + kStartUp.size()), kStartUp);
  // The shutdown lines are still at the end of what is returned, so callers append kShutDown to
  // what they expect.
  return {lines.begin() + kStartUp.size(), lines.end()};
}

TEST(ShellTest, StartsUpInOrderAndShutsDownOnClose) {
  ScriptedToolkit toolkit;
  ScriptedBrowser browser(toolkit);
  EXPECT_EQ(RunAndTakeMiddle(toolkit, browser, {Close(window::MainWindow)}), kShutDown);
  EXPECT_FALSE(toolkit.IsOpen(window::MainWindow));
}

// Every button says what it does; the names stay those of the captions or of
// the words a symbol caption stands for.
TEST(ShellTest, EveryButtonGetsItsTooltipAndKeepsItsName) {
  ScriptedToolkit toolkit;
  ScriptedBrowser browser(toolkit);
  RunAndTakeMiddle(toolkit, browser, {Close(window::MainWindow)});
  const auto is_tooltip = [](const std::string& line) { return line.starts_with("SetTooltip "); };
  EXPECT_EQ(std::ranges::count_if(toolkit.transcript(), is_tooltip), 8);
  for (const ControlRow& row : MainWindowRow().controls) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(row.kind == ControlKind::PushButton, !row.tooltip.empty());
    if (row.kind == ControlKind::PushButton) {
      EXPECT_NE(row.tooltip, row.text) << "a tooltip that repeats the caption";
    }
  }
  for (const ControlRow& row : AddressWindowRow().controls) EXPECT_TRUE(row.tooltip.empty()) << row.number;
}

// An engine that cannot make its view: the view's place says so, in a label
// made after the controls, and the program goes on as without a page.
TEST(ShellTest, AViewThatCannotBeMadeLeavesATextInItsPlace) {
  ScriptedToolkit toolkit;
  ScriptedBrowser browser(toolkit);
  browser.view_fails = true;
  toolkit.Script({Control(control::BackButton), Resized(window::MainWindow), Close(window::MainWindow)});
  Shell shell(toolkit, browser);
  EXPECT_EQ(shell.Run(), 0);
  EXPECT_EQ(toolkit.TranscriptFrom("Browser.Create"),
            Join({{kStartUp[17], "Browser.Create fails"},
                  Lines(kStartUp.begin() + 18, kStartUp.end()),
                  {"CreateControl 19 Label (10,45 780x20) \"Не удалось запустить браузер. Установите программу заново "
                   "и запустите её снова.\"",
                   "CloseWindow 0", "ReleasePictures"}}));
}

struct LoopCase {
  std::string name;
  // A step is either an event for the shell to take or an action run on the toolkit between
  // events.
  std::vector<Step> steps;
  Lines expected;  // between start-up and shutdown
};

// GoogleTest finds PrintTo by argument-dependent lookup and prints the parameter with it, so a
// report shows the case's name instead of the struct's raw bytes.
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class LoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopTest, AnswersEventsWithCalls) {
  ScriptedToolkit toolkit;
  ScriptedBrowser browser(toolkit);
  std::vector<Step> steps = GetParam().steps;
  // Added here so that each case ends the loop. A case that leaves the address window open must
  // expect CloseWindow 1, because this close brings it about.
  steps.push_back(Close(window::MainWindow));
  Lines middle = RunAndTakeMiddle(toolkit, browser, steps);
  EXPECT_EQ(middle, Join({GetParam().expected, kShutDown}));
}

// Changes the client size without a call of its own in the expected lines; the shell acts on the
// size event, so a case follows this step with Resized.
const auto kResize = [](int window, Size size) {
  return Step(ScriptedToolkit::Action([=](ScriptedToolkit& t) { t.ResizeClient(window, size); }));
};

// An empty expected list is a claim of its own: apart from shutdown, the event must leave no trace
// in the transcript. Window 7 shows that a button works even when its event names an unknown
// window, while control 99 and window 5 show that unknown numbers are passed over.
INSTANTIATE_TEST_SUITE_P(
    Commands, LoopTest,
    ::testing::Values(LoopCase{"BrowserButtons",
                               {Control(control::BackButton), Control(control::StopButton),
                                Control(control::RefreshButton), Control(control::ForwardButton)},
                               {"Browser.GoBack", "Browser.Stop", "Browser.Refresh", "Browser.GoForward"}},
                      LoopCase{
                          "ButtonsAreLookedUpWhateverTheWindow",
                          {Control(control::BackButton, window::AddressWindow), Control(control::ForwardButton, 7)},
                          {"Browser.GoBack", "Browser.GoForward"}},
                      LoopCase{"ControlsWithoutCommandDoNothing",
                               {Control(control::SearchBox), Control(control::SplashImage),
                                Control(control::BrowserView), Control(control::LoginBox),
                                Control(control::VideoAddressBox), Control(control::LoginLabel), Control(99)},
                               {}},
                      LoopCase{"OtherCodesAreIgnored", {Event{512, 0, 0}, Event{256, 0, 7}, Event{0, -1, 0}}, {}},
                      LoopCase{"CloseOfAnAddressWindowThatIsNotOpen", {Close(window::AddressWindow)}, {}},
                      LoopCase{"CloseOfAnUnknownWindowIsIgnored", {Close(5)}, {}}));

// The view takes the client width and the client height less the 35 pixels above it: 700 - 35 =
// 665. At a height of 20 the difference would be -15, and 0 is expected instead. A size event of
// the address window measures the main window, still 800x600, which gives 565, and not the 500x500
// of the window it names.
INSTANTIATE_TEST_SUITE_P(
    Resizing, LoopTest,
    ::testing::Values(LoopCase{"FitsTheViewBelowTheRow",
                               {kResize(window::MainWindow, {1024, 700}), Resized(window::MainWindow)},
                               {"MoveControl 2 (0,35 1024x665)", "Browser.Resize 1024x665"}},
                      LoopCase{"ASizeEventOfTheAddressWindowRefitsToTheMainWindow",
                               {RightUp(window::MainWindow), kResize(window::AddressWindow, {500, 500}),
                                Resized(window::AddressWindow)},
                               Join({AddressWindowShowing(""),
                                     {"MoveControl 2 (0,35 800x565)", "Browser.Resize 800x565", "CloseWindow 1"}})},
                      LoopCase{"AWindowLowerThanTheRowLeavesNoHeight",
                               {kResize(window::MainWindow, {300, 20}), Resized(window::MainWindow)},
                               {"MoveControl 2 (0,35 300x0)", "Browser.Resize 300x0"}}));

// A second right click closes the old address window before opening the new one, so two are never
// open together. ItsCloseBoxClosesIt expects the same list as a window left open: closed by its
// own box, it must not be closed again at shutdown. The last case names control 8 in its event and
// gets the same answer, so a right click counts wherever it falls.
INSTANTIATE_TEST_SUITE_P(
    AddressWindow, LoopTest,
    ::testing::Values(
        LoopCase{"OpensEmptyBeforeAnySearch",
                 {RightUp(window::MainWindow)},
                 Join({AddressWindowShowing(""), {"CloseWindow 1"}})},
        LoopCase{"ARightClickInsideItReplacesIt",
                 {RightUp(window::MainWindow), RightUp(window::AddressWindow)},
                 Join({AddressWindowShowing(""), {"CloseWindow 1"}, AddressWindowShowing(""), {"CloseWindow 1"}})},
        LoopCase{"ItsCloseBoxClosesIt",
                 {RightUp(window::MainWindow), Close(window::AddressWindow)},
                 Join({AddressWindowShowing(""), {"CloseWindow 1"}})},
        LoopCase{"ARightClickOverAControlOpensIt",
                 {Event{RightButtonUpEvent, window::MainWindow, 8}},
                 Join({AddressWindowShowing(""), {"CloseWindow 1"}})}));

// The close box of the main window while a download is under way asks
// instead of ending; the program ends once the answer has stopped it (the
// view then closes the window again), and at once on a polite kill.
TEST(ShellTest, TheCloseBoxAsksBeforeItLosesWorkUnderWay) {
  // name, whether a polite kill (rather than the answer stopping the work)
  // ends the program after the question
  const std::pair<const char*, bool> cases[] = {{"the answer stops the work and closes again", false},
                                                {"a polite kill", true}};
  for (const auto& [name, kill] : cases) {
    SCOPED_TRACE(name);
    ScriptedToolkit toolkit;
    ScriptedBrowser browser(toolkit);
    browser.work_under_way = true;
    const bool polite_kill = kill;
    const Step answered = ScriptedToolkit::Action([&browser, polite_kill](ScriptedToolkit&) {
      if (polite_kill) {
        RequestQuit();
      } else {
        browser.work_under_way = false;
      }
    });
    EXPECT_EQ(RunAndTakeMiddle(
                  toolkit, browser,
                  {Close(window::MainWindow), Control(control::BackButton), answered, Close(window::MainWindow)}),
              Join({{"Browser.AskToStopWork", "Browser.GoBack"}, kShutDown}));
    ForgetQuitRequest();
  }
}

TEST(ShellTest, EventsAfterTheMainWindowClosesAreNotTaken) {
  ScriptedToolkit toolkit;
  ScriptedBrowser browser(toolkit);
  // The back button is scripted after the close; the absence of Browser.GoBack shows that the loop
  // ended without acting on it.
  Lines middle = RunAndTakeMiddle(toolkit, browser, {Close(window::MainWindow), Control(control::BackButton)});
  EXPECT_EQ(middle, kShutDown);
}

struct SearchCase {
  std::string name;
  std::string typed;  // UTF-8
  std::string words;  // UTF-8, as they go into the address
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class SearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchTest, BuildsNavigatesRefreshesAndRemembers) {
  const std::string address =
      "http://vk.com/gsearch.php?section=video&q=%EA%E2%ED&name=1#c%5Bnoiphone%5D=1&c%5Bq%5D=" + GetParam().words +
      "&c%5Bsection%5D=video&ra=1";
  ScriptedToolkit toolkit;
  ScriptedBrowser browser(toolkit);
  const std::string typed = GetParam().typed;
  // The text is typed by an action because the field exists only once start-up has created it. The
  // right click after the search opens the address window, where SetText 13 shows that the shell
  // remembered the address.
  toolkit.Script({ScriptedToolkit::Action([typed](ScriptedToolkit& t) { t.Type(control::SearchBox, typed); }),
                  Control(control::SearchButton), RightUp(window::MainWindow), Close(window::MainWindow)});
  Shell shell(toolkit, browser);
  shell.Run();
  // The shell keeps its texts in Windows-1251, so they are converted before being compared with
  // the UTF-8 of the case.
  EXPECT_EQ(Cp1251ToUtf8(shell.search_text()), GetParam().words);
  EXPECT_EQ(Cp1251ToUtf8(shell.current_address()), address);
  Lines from = toolkit.TranscriptFrom("Browser.Navigate");
  // Stops the test before the indexing below: the navigate, the refresh and the eight calls that
  // open the address window make ten lines, with SetText at index 9.
  ASSERT_GE(from.size(), 10u);
  EXPECT_EQ(from[0], "Browser.Navigate \"" + address + "\"");
  EXPECT_EQ(from[1], "Browser.Refresh");
  EXPECT_EQ(from[9], "SetText 13 \"" + address + "\"");
}

// An empty or blank field is still a search: the address is built with nothing between its fixed
// parts and is opened like the others.
INSTANTIATE_TEST_SUITE_P(
    Words, SearchTest,
    ::testing::Values(SearchCase{"AsTheyStandInTheField", "Видео HD 720p", "Видео HD 720p"},
                      SearchCase{"SpacesTrimmedAtBothEndsOnly", "   кот  в сапогах  ", "кот  в сапогах"},
                      SearchCase{"TabsStay", "\tкот\t ", "\tкот\t"}, SearchCase{"EmptyField", "", ""},
                      SearchCase{"OnlySpaces", "     ", ""}, SearchCase{"NoEscaping", "a&b#c%20d", "a&b#c%20d"}));

// A page of the new format: the direct address is prefix + tag + quality suffix.
const std::string kVideoPage =
    "<html>\n"
    "<div id=playerContainerHTML=\"http://cs1.vk.me/u1/video/0123456789\"></div>\n"
    "\"vtag\":\"abcdef0123\",\"no_flv\":0,\n"
    "</html>\n";
const std::string kVideoPageAddress = "http://vk.com/video12345_67890";
// What the scan keeps of the player's address. The 0123456789 that follows it in the page gives
// way to the tag, so the result is this base, abcdef0123 and the quality's suffix.
const std::string kVideoBase = "http://cs1.vk.me/u1/video/";

// A page whose player marker holds `base` (ending in "video/"), with the
// tag abcdef0123: what a comment under a video can make the scan read.
std::string PageBuilding(std::string_view base) {
  return "<html>\n<div id=playerContainerHTML=\"" + std::string(base) +
         "0123456789\"></div>\n\"vtag\":\"abcdef0123\",\"no_flv\":0,\n</html>\n";
}
// Each ends in video/, so the scan builds on it just as on a web base. The cases expect the result
// to be shown in the address window but not opened.
const std::string kDataBase = "data:text/html,%3Ch1%3ELogin%3C/h1%3E%3C!--video/";
const std::string kFileBase = "file:///etc/passwd#video/";
const std::string kScriptBase = "javascript:alert(document.cookie)//video/";
// A web address whose 720 address is `length` characters long.
std::string LongWebBase(std::size_t length) {
  // The filler is what the fixed pieces leave over: they take 17 + 6 + 18 = 41 characters, so a
  // length of 8192 needs 8151 letters. `length` must be at least 41, since the subtraction is
  // unsigned.
  const std::string head = "http://cs1.vk.me/", tail = "video/", built = "abcdef0123.720.mp4";
  return head + std::string(length - head.size() - tail.size() - built.size(), 'a') + tail;
}
// An old-format page: the second pass builds the address.
const std::string kOldScriptPage =
    "<div id=playerContainerHTML=\"JavaScript:alert(1)//thumbnails/0123456789\"></div>\n"
    "\"vtag\":\"0123456789abcdef\",\"vkid\":\"556677\"\n";

struct ScanCase {
  std::string name;
  int button;
  bool busy;
  std::string view_address;       // what the view shows when not busy
  std::string page;               // what the site serves at the address; "" when nothing
  std::string expected_download;  // the address fetched
  std::string expected_address;   // CurrentAddress afterwards
  bool expected_navigate;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

// Presses one quality button and checks the calls from the start of the busy state to its end, the
// emptied private folder, and the address window that the later right click opens.
TEST_P(ScanTest, FetchesTheRightPageAndOpensWhatItBuilds) {
  const ScanCase& c = GetParam();
  ScriptedToolkit toolkit;
  ScriptedBrowser browser(toolkit);
  // An empty `page` is not put on the site at all, which makes the download fail; the table has no
  // way to serve an empty page.
  if (!c.page.empty()) browser.site[kVideoPageAddress] = c.page;
  std::filesystem::path folder;
  // Run as a step, so the view is changed only after start-up has opened the start address in it.
  // The folder's path is noted here and looked at after the run, which is why it is captured by
  // reference.
  toolkit.Script({ScriptedToolkit::Action([&](ScriptedToolkit& t) {
                    browser.view.busy = c.busy;
                    if (!c.busy) browser.view.address = c.view_address;
                    folder = t.PrivateFolder();
                  }),
                  Control(c.button), RightUp(window::MainWindow), Close(window::MainWindow)});
  Shell shell(toolkit, browser);
  shell.Run();

  EXPECT_EQ(shell.current_address(), c.expected_address);
  // Busy goes on before the download and off after the opening. When nothing is to be opened,
  // SetBusy off must follow the download directly.
  Lines expected = {"SetBusy on", "Download \"" + c.expected_download + "\" into private Temp.html"};
  if (c.expected_navigate) expected.push_back("Browser.Navigate \"" + c.expected_address + "\"");
  expected.push_back("SetBusy off");
  Lines from = toolkit.TranscriptFrom("SetBusy on");
  // Cuts off the address window and shutdown lines. The min matters for a transcript that is too
  // short, which resize would otherwise pad with empty strings.
  from.resize(std::min(from.size(), expected.size()));
  EXPECT_EQ(from, expected);
  // is_empty throws on a path that does not exist, so the folder itself must still be there after
  // Run.
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the fetched page is deleted after the scan";
  // What was built is shown for copying, opened or not.
  const Lines shown = toolkit.TranscriptFrom("SetText 13");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "SetText 13 \"" + c.expected_address + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ScanTest,
    ::testing::Values(ScanCase{"Quality720", control::Quality720Button, false, kVideoPageAddress, kVideoPage,
                               kVideoPageAddress, kVideoBase + "abcdef0123.720.mp4", true},
                      ScanCase{"Quality480", control::Quality480Button, false, kVideoPageAddress, kVideoPage,
                               kVideoPageAddress, kVideoBase + "abcdef0123.480.mp4", true},
                      ScanCase{"PageDecides360", control::Quality240360Button, false, kVideoPageAddress, kVideoPage,
                               kVideoPageAddress, kVideoBase + "abcdef0123.360.mp4", true},
                      // Busy at the first press: nothing is known yet, so nothing is fetched or opened.
                      ScanCase{"BusyBeforeAnySearch", control::Quality720Button, true, "", kVideoPage, "", "", false},
                      // A failed download: the page address stays and, being long, is opened again.
                      ScanCase{"FailedDownloadReopensThePage", control::Quality720Button, false, kVideoPageAddress, "",
                               kVideoPageAddress, kVideoPageAddress, true},
                      // A page without markers leaves only the suffix, too short to open.
                      ScanCase{"PageWithoutMarkers", control::Quality720Button, false, kVideoPageAddress,
                               "<html>\n</html>\n", kVideoPageAddress, ".720.mp4", false}));

// Page text builds the address, and anyone can post text under a video: only
// web addresses are opened, whatever their length test says.
INSTANTIATE_TEST_SUITE_P(
    OnlyWebAddressesOpen, ScanTest,
    ::testing::Values(ScanCase{"Data", control::Quality720Button, false, kVideoPageAddress, PageBuilding(kDataBase),
                               kVideoPageAddress, kDataBase + "abcdef0123.720.mp4", false},
                      ScanCase{"File", control::Quality480Button, false, kVideoPageAddress, PageBuilding(kFileBase),
                               kVideoPageAddress, kFileBase + "abcdef0123.480.mp4", false},
                      ScanCase{"Javascript", control::Quality240360Button, false, kVideoPageAddress,
                               PageBuilding(kScriptBase), kVideoPageAddress, kScriptBase + "abcdef0123.360.mp4", false},
                      ScanCase{"JavascriptFromTheSecondPass", control::Quality720Button, false, kVideoPageAddress,
                               kOldScriptPage, kVideoPageAddress,
                               "JavaScript:alert(1)//videos/0123456789abc556677.vk.flv", false},
                      ScanCase{"WebAddressAtTheCap", control::Quality720Button, false, kVideoPageAddress,
                               PageBuilding(LongWebBase(kMaxWebAddressLength)), kVideoPageAddress,
                               LongWebBase(kMaxWebAddressLength) + "abcdef0123.720.mp4", true},
                      ScanCase{"WebAddressOverTheCap", control::Quality720Button, false, kVideoPageAddress,
                               PageBuilding(LongWebBase(kMaxWebAddressLength + 1)), kVideoPageAddress,
                               LongWebBase(kMaxWebAddressLength + 1) + "abcdef0123.720.mp4", false}));

// A command that fails (here: an allocation that fails in the middle of it)
// ends with nothing opened and no page file left; the same command then
// works, and the program ends as usual.
struct FailureCase {
  std::string name;
  std::string failing_call;
  Event event;
  Lines failed;  // the command that fails
  Lines again;   // the same command once nothing fails
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailingCommandTest : public ::testing::TestWithParam<FailureCase> {};

// Runs one command twice in the same shell, first with one scripted call made to throw, then with
// nothing failing. The repeat shows that the loop survived and that the failure left nothing
// behind to disturb it.
TEST_P(FailingCommandTest, EndsAsAFailureAndTheLoopGoesOn) {
  const FailureCase& c = GetParam();
  ScriptedToolkit toolkit;
  ScriptedBrowser browser(toolkit);
  browser.site[kVideoPageAddress] = kVideoPage;
  const auto files_left = ScriptedToolkit::Action([](ScriptedToolkit& t) {
    // The braces stand for a default directory_iterator, the end of any listing. The number goes
    // into the transcript, so it is taken between the failed command and its repeat and not after
    // the run.
    const auto files = std::distance(std::filesystem::directory_iterator(t.PrivateFolder()), {});
    t.Record("files left: " + std::to_string(files));
  });
  Lines middle = RunAndTakeMiddle(
      toolkit, browser,
      {ScriptedToolkit::Action([&](ScriptedToolkit& t) {
         browser.view.address = kVideoPageAddress;
         // Set by a step, so that start-up runs with nothing failing and still matches kStartUp.
         t.failing_call = c.failing_call;
       }),
       c.event, files_left, ScriptedToolkit::Action([](ScriptedToolkit& t) { t.failing_call.clear(); }), c.event,
       Close(window::MainWindow)});
  // No file may be left in any case; for ScanOpening this shows that the page file goes even when
  // the failure comes after the download.
  Lines expected = Join({c.failed, {"files left: 0"}, c.again});
  // Only the right click leaves a window open at the end, which is closed ahead of the shutdown
  // lines.
  if (c.event.code == RightButtonUpEvent) expected.push_back("CloseWindow 1");
  EXPECT_EQ(middle, Join({expected, kShutDown}));
}

// The words are those the search box starts with, since these cases type nothing. SearchAddress
// works on Windows-1251, and the conversion back gives the transcript's UTF-8.
const std::string kSearchAddress = Cp1251ToUtf8(SearchAddress("Видео HD 720p"_w1251));
const Lines kScanOpens = {"SetBusy on", "Download \"" + kVideoPageAddress + "\" into private Temp.html",
                          "Browser.Navigate \"" + kVideoBase + "abcdef0123.720.mp4\"", "SetBusy off"};

// In both scan cases SetBusy off follows the failure, so the program does not stay busy. A search
// whose navigation throws is not refreshed. When filling the address window fails, the window
// stays open, with no CloseWindow in the failed part; the repeat closes it first and then opens a
// new one.
INSTANTIATE_TEST_SUITE_P(
    Commands, FailingCommandTest,
    ::testing::Values(FailureCase{"SearchReadingTheField",
                                  "GetText",
                                  Control(control::SearchButton),
                                  {"GetText throws"},
                                  {"Browser.Navigate \"" + kSearchAddress + "\"", "Browser.Refresh"}},
                      FailureCase{"SearchOpening",
                                  "Browser.Navigate",
                                  Control(control::SearchButton),
                                  {"Browser.Navigate \"" + kSearchAddress + "\"", "Browser.Navigate throws"},
                                  {"Browser.Navigate \"" + kSearchAddress + "\"", "Browser.Refresh"}},
                      FailureCase{"ScanDownloading",
                                  "Download",
                                  Control(control::Quality720Button),
                                  {"SetBusy on", "Download \"" + kVideoPageAddress + "\" into private Temp.html",
                                   "Download throws", "SetBusy off"},
                                  kScanOpens},
                      FailureCase{"ScanOpening",
                                  "Browser.Navigate",
                                  Control(control::Quality720Button),
                                  {"SetBusy on", "Download \"" + kVideoPageAddress + "\" into private Temp.html",
                                   "Browser.Navigate \"" + kVideoBase + "abcdef0123.720.mp4\"",
                                   "Browser.Navigate throws", "SetBusy off"},
                                  kScanOpens},
                      FailureCase{"AddressWindowFilling", "SetText", RightUp(window::MainWindow),
                                  Join({AddressWindowShowing(""), {"SetText throws"}}),
                                  Join({{"CloseWindow 1"}, AddressWindowShowing("")})},
                      FailureCase{"BrowserButton",
                                  "Browser.GoBack",
                                  Control(control::BackButton),
                                  {"Browser.GoBack", "Browser.GoBack throws"},
                                  {"Browser.GoBack"}}));

// The search gives the shell an address of its own. The view then turns busy, and the scan must
// fetch that remembered address instead of the one the view shows.
TEST(ShellScanTest, WhileBusyTheLastSearchAddressIsFetched) {
  ScriptedToolkit toolkit;
  ScriptedBrowser browser(toolkit);
  toolkit.Script({Control(control::SearchButton),
                  ScriptedToolkit::Action([&browser](ScriptedToolkit&) { browser.view.busy = true; }),
                  Control(control::Quality720Button), Close(window::MainWindow)});
  Shell shell(toolkit, browser);
  shell.Run();
  const std::string search = Cp1251ToUtf8(SearchAddress("Видео HD 720p"_w1251));
  Lines from = toolkit.TranscriptFrom("SetBusy on");
  ASSERT_GE(from.size(), 2u);
  EXPECT_EQ(from[1], "Download \"" + search + "\" into private Temp.html");
}

}  // namespace
}  // namespace kloverta

namespace kloverta {
namespace {

// Temp.html in the working directory holds a valid page as a decoy: had the shell scanned it,
// current_address would be the built video address. The page's own address is expected instead, as
// after a failed download.
TEST(ShellScanTest, WithoutAPrivateFolderNothingIsFetchedAndNoOtherFileIsUsed) {
  // A page file of the same name in the working directory must not be read.
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::filesystem::path here =
      std::filesystem::temp_directory_path() /
      ("kloverta-shell-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       std::to_string(reinterpret_cast<std::uintptr_t>(&previous)));
  std::filesystem::create_directories(here);
  std::filesystem::current_path(here);
  // The stream is a temporary, so the file is written out and closed by the end of this statement,
  // before the shell runs.
  std::ofstream(here / "Temp.html", std::ios::binary) << kVideoPage;

  ScriptedToolkit toolkit;
  ScriptedBrowser browser(toolkit);
  toolkit.private_folder_fails = true;
  toolkit.Script({ScriptedToolkit::Action([&browser](ScriptedToolkit&) { browser.view.address = kVideoPageAddress; }),
                  Control(control::Quality720Button), Close(window::MainWindow)});
  Shell shell(toolkit, browser);
  shell.Run();

  EXPECT_EQ(shell.current_address(), kVideoPageAddress);
  EXPECT_EQ(toolkit.TranscriptFrom("Download"), Lines{});
  std::stringstream content;
  content << std::ifstream(here / "Temp.html", std::ios::binary).rdbuf();
  // The decoy must also survive unchanged: neither overwritten by a fetch nor deleted as the
  // shell's own page file.
  EXPECT_EQ(content.str(), kVideoPage);
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow, and before the removal, because Windows does not delete a directory that is current.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(here);
}

}  // namespace
}  // namespace kloverta
