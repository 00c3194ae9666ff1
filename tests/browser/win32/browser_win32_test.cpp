// The browser view and the page fetch of the Windows build, against the real
// system browser control and WinINet (under Wine in the test run), with
// the scripted toolkit, whose BrowserHost is a plain child window.

#include <exdisp.h>
#include <exdispid.h>
#include <gtest/gtest.h>
#include <urlmon.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_view.h"
#include "browser/fetch_limits.h"
#include "browser/win32/event_sink.h"
#include "browser/win32/page_download.h"
#include "codepage/cp1251.h"
#include "finder/web_address.h"
#include "tests/contract/browser_view_contract.h"
#include "tests/support/address_rule_cases.h"
#include "tests/support/fetch_answer_cases.h"
#include "tests/support/site_client.h"
#include "toolkit/scripted/scripted_toolkit.h"

namespace kloverta {

namespace {

using Holding = fixture::SiteClient::Holding;
using fixture::PathOf;
using fixture::SiteClient;
using namespace contract;

constexpr int kBrowserControl = 2;
constexpr Rect kHostRect{0, 35, 800, 565};

// Every request of the process, whatever its host, goes to the one fixture
// site through http_proxy (set by the launcher); nothing leaves the machine.
SiteClient& Server() {
  static SiteClient* site = new SiteClient;
  return *site;
}

void Pump(const std::function<bool()>& done, int limit_ms = 20000) {
  const ULONGLONG end = GetTickCount64() + limit_ms;
  while (!done() && GetTickCount64() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(10);
  }
}

Rect RectInParent(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The BrowserHost control of the scripted toolkit as the Win32 backend makes
// it: a plain child window, moved whenever the view moves the control. Its
// top-level window stays hidden: with no window manager on the test display,
// Wine waits for one on destroying a shown window.
class HostWindow {
 public:
  explicit HostWindow(ScriptedToolkit& toolkit) {
    top_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 820, 640, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
    host_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, kHostRect.x, kHostRect.y,
                            kHostRect.width, kHostRect.height, top_, nullptr, GetModuleHandleW(nullptr), nullptr);
    toolkit.CreateControl(kBrowserControl, ControlKind::BrowserHost, kHostRect, "");
    toolkit.GiveNativeHandle(kBrowserControl, host_,
                             [this](Rect r) { MoveWindow(host_, r.x, r.y, r.width, r.height, TRUE); });
  }
  ~HostWindow() { DestroyWindow(top_); }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND host() const { return host_; }

 private:
  HWND top_ = nullptr;
  HWND host_ = nullptr;
};

HWND ContainerIn(HWND host) { return FindWindowExW(host, nullptr, L"AtlAxWin", nullptr); }

// What every test of the view stands on: the scripted toolkit, the host
// window (none for a view with nowhere to show itself) and the engine.
struct ViewSetUp {
  enum class Host { kWindow, kNone };
  explicit ViewSetUp(Host host = Host::kWindow)
      : window(host == Host::kWindow ? std::make_unique<HostWindow>(toolkit) : nullptr),
        engine(OpenBrowserEngine(toolkit)) {}
  std::unique_ptr<BrowserView> Open(const std::string& address) {
    return engine->CreateView(0, kBrowserControl, address);
  }
  HWND host() const { return window->host(); }

  ScriptedToolkit toolkit;
  const std::unique_ptr<HostWindow> window;
  const std::unique_ptr<BrowserEngine> engine;
};

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits (bounded) until the fixture has seen a request for `path`.
bool SawRequestFor(const std::string& path) {
  bool seen = false;
  Pump([&] {
    for (const std::string& target : Server().Targets()) seen = seen || PathOf(target) == path;
    return seen;
  });
  return seen;
}

int RequestsFor(const std::string& path) {
  int count = 0;
  for (const std::string& target : Server().Targets()) count += PathOf(target) == path ? 1 : 0;
  return count;
}

// A folder of the test's own under the user's temporary folder.
class TempFolder {
 public:
  explicit TempFolder(const std::wstring& name)
      : path_(std::filesystem::temp_directory_path() /
              (name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()))) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(BrowserViewWin32, FillsTheHostWithTheHostedBrowserControl) {
  ViewSetUp set_up;
  auto view = set_up.Open("");
  const HWND container = ContainerIn(set_up.host());
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(GetParent(container), set_up.host());
  wchar_t text[64] = {};
  GetWindowTextW(container, text, 64);
  EXPECT_STREQ(text, L"Shell.Explorer.1");
  EXPECT_EQ(RectInParent(container), (Rect{0, 0, kHostRect.width, kHostRect.height}));
  EXPECT_NE(GetWindowLongW(container, GWL_STYLE) & WS_VISIBLE, 0);
}

TEST(BrowserViewWin32, StartsLoadingTheStartAddressWithoutWaiting) {
  // The page's body comes only seconds after its headers: creation returns
  // long before. (Whether the request itself leaves before creation returns
  // is the control's affair: it binds on a thread of its own.)
  constexpr int kLateMs = 3000;
  Server().Hold("/start?q=1", Holding::kFinishLate, "<html><body>start</body></html>", kLateMs);
  ViewSetUp set_up;
  const ULONGLONG start = GetTickCount64();
  auto view = set_up.Open("http://vk.com/start?q=1");
  EXPECT_LT(GetTickCount64() - start, static_cast<ULONGLONG>(kLateMs));
  ASSERT_TRUE(SawRequestFor("/start?q=1"));
  // Through the proxy: the request names the whole address.
  const std::vector<std::string> targets = Server().Targets();
  const auto own = std::find_if(targets.begin(), targets.end(),
                                [](const std::string& target) { return PathOf(target) == "/start?q=1"; });
  ASSERT_NE(own, targets.end());
  EXPECT_EQ(own->rfind("http://vk.com", 0), 0u) << *own;
  Pump([&] { return !view->CurrentAddress().empty(); });
  EXPECT_EQ(view->CurrentAddress(), "http://vk.com/start?q=1");
  Server().ReleaseHeld();
}

// The system's ANSI code page under the test run is not 1251, so only an
// explicit conversion brings the Cyrillic letters through both ways.
TEST(BrowserViewWin32, AddressesCrossAsWindows1251WhateverTheSystemCodePage) {
  const std::string address(std::string("http://vk.com/") + std::string("видео?q=%EA#c=квн-ё№"_w1251));
  ViewSetUp set_up;
  auto view = set_up.Open(address);
  Pump([&] { return !view->CurrentAddress().empty(); });
  EXPECT_EQ(view->CurrentAddress(), address);
}

// History and reload commands with nothing to act on return at once and
// change nothing.
TEST(BrowserViewWin32, CommandsWithNothingToActOnAreHarmless) {
  Server().Serve("/only", "<html></html>");
  ViewSetUp set_up;
  auto view = set_up.Open("http://vk.com/only");
  ASSERT_TRUE(SawRequestFor("/only"));
  for (auto command : {&BrowserView::GoBack, &BrowserView::GoForward, &BrowserView::Stop}) {
    (view.get()->*command)();
    Pump([] { return false; }, 300);
    EXPECT_EQ(view->CurrentAddress(), "http://vk.com/only");
  }
}

TEST(BrowserViewWin32, DestroyingTheViewRemovesTheControlAndItsSubscription) {
  Server().Serve("/bye", "<html></html>");
  ViewSetUp set_up;
  auto view = set_up.Open("http://vk.com/bye");
  ASSERT_TRUE(SawRequestFor("/bye"));
  view.reset();
  EXPECT_EQ(ContainerIn(set_up.host()), nullptr);
  const std::size_t events = set_up.toolkit.posted().size();
  Pump([] { return false; }, 1000);
  EXPECT_EQ(set_up.toolkit.posted().size(), events);
  // A second view after the first is gone sets everything up again (a page
  // of its own, so that the first view's request does not count for it).
  Server().Serve("/bye/again", "<html></html>");
  auto again = set_up.Open("http://vk.com/bye/again");
  EXPECT_NE(ContainerIn(set_up.host()), nullptr);
  EXPECT_TRUE(SawRequestFor("/bye/again"));
}

// The view's contract (tests/contract) on the system's control, in a hidden
// window of its own, against the fixture site through the proxy. Wine runs
// without its HTML engine: the control asks for a page and names it as its
// location, but never finishes loading it, and so keeps no history and stays
// busy. A page counts as shown once the site has been asked for it.
class Win32Harness {
 public:
  static constexpr bool kLoadsPages = true;
  static constexpr bool kKeepsHistory = false;
  static constexpr int kHostControl = kBrowserControl;
  static constexpr Rect kHostRect = kloverta::kHostRect;
  static constexpr int kSmallestSide = 0;

  static std::unique_ptr<BrowserEngine> OpenWithoutHost(ScriptedToolkit& toolkit) { return OpenBrowserEngine(toolkit); }

  ScriptedToolkit& toolkit() { return set_up_.toolkit; }
  const ScriptedToolkit& toolkit() const { return set_up_.toolkit; }
  BrowserEngine& engine() { return *set_up_.engine; }

  // The tests share one site: each harness has pages of its own.
  Win32Harness() : folder_("/contract" + std::to_string(++made_) + "/") {}

  std::string Page(const std::string& name) {
    Server().Serve(folder_ + name, "<html><title>" + name + "</title><body>" + name + "</body></html>");
    return "http://vk.com" + folder_ + name;
  }
  std::string HeldPage(const std::string& name) {
    Server().Hold(folder_ + "held-" + name, Holding::kFinishLate, "<html>held</html>", 60000);
    return "http://vk.com" + folder_ + "held-" + name;
  }
  void Release(const std::string&) { Server().ReleaseHeld(); }
  bool RunUntil(const std::function<bool()>& done) {
    Pump(done);
    return done();
  }
  static bool Shows(BrowserView& view, const std::string& address) {
    return view.CurrentAddress() == address && RequestsFor(PathOf(address)) > 0;
  }
  Size ViewSize() const {
    const Rect rect = RectInParent(ContainerIn(set_up_.host()));
    return {rect.width, rect.height};
  }

 private:
  static inline int made_ = 0;
  const std::string folder_;
  ViewSetUp set_up_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, BrowserViewContract, Win32Harness);

// Neither an empty address nor a view without a host asks the site for
// anything: the only request until a page is asked for is that page's. The
// site is shared, and a test before this one may still have a request on
// its way: only a request for a path never asked for before counts.
TEST(BrowserViewWin32, AnEmptyAddressAndAViewWithoutAHostAskForNothing) {
  const std::vector<std::string> before = Server().Targets();
  ViewSetUp bare(ViewSetUp::Host::kNone);
  auto hostless = bare.Open("http://vk.com/ask-nothing/nowhere");
  hostless->Navigate("http://vk.com/ask-nothing/nowhere");
  ViewSetUp set_up;
  auto view = set_up.Open("");
  view->Navigate("");
  Server().Serve("/ask-nothing/asked-for", "<html></html>");
  view->Navigate("http://vk.com/ask-nothing/asked-for");
  ASSERT_TRUE(SawRequestFor("/ask-nothing/asked-for"));
  std::vector<std::string> earlier_paths;
  for (const std::string& target : before) earlier_paths.push_back(PathOf(target));
  const std::vector<std::string> targets = Server().Targets();
  ASSERT_GT(targets.size(), before.size());
  for (std::size_t i = before.size(); i < targets.size(); ++i) {
    const std::string path = PathOf(targets[i]);
    if (std::find(earlier_paths.begin(), earlier_paths.end(), path) != earlier_paths.end()) continue;
    EXPECT_EQ(path, "/ask-nothing/asked-for");
  }
}

struct SinkRow {
  DISPID member;
  const char* name;
  bool reported;
};

void PrintTo(const SinkRow& row, std::ostream* out) { *out << row.name; }

class EventSinkTest : public testing::TestWithParam<SinkRow> {};

TEST_P(EventSinkTest, ReportsExactlyTheStatusTitleDownloadAndProgressNotifications) {
  const SinkRow row = GetParam();
  ScriptedToolkit toolkit;
  auto* sink = new win32_detail::EventSink(toolkit, 0, kBrowserControl);
  // The arguments of the navigation and new-window notifications end with
  // the Cancel flag, passed by reference; it is left as it came.
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANTARG argument;
  VariantInit(&argument);
  argument.vt = VT_BOOL | VT_BYREF;
  argument.pboolVal = &cancel;
  DISPPARAMS params{&argument, nullptr, 1, 0};
  EXPECT_EQ(sink->Invoke(row.member, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(cancel, VARIANT_FALSE);
  ASSERT_EQ(toolkit.posted().size(), row.reported ? 1u : 0u);
  if (row.reported) {
    EXPECT_EQ(toolkit.posted()[0].code, ControlEvent);
    EXPECT_EQ(toolkit.posted()[0].control, kBrowserControl);
  }
  sink->Detach();
  sink->Invoke(row.member, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  EXPECT_EQ(toolkit.posted().size(), row.reported ? 1u : 0u);
  sink->Release();
}

INSTANTIATE_TEST_SUITE_P(Notifications, EventSinkTest,
                         testing::Values(SinkRow{DISPID_STATUSTEXTCHANGE, "StatusText", true},
                                         SinkRow{DISPID_TITLECHANGE, "Title", true},
                                         SinkRow{DISPID_DOWNLOADBEGIN, "DownloadBegin", true},
                                         SinkRow{DISPID_PROGRESSCHANGE, "Progress", true},
                                         SinkRow{DISPID_DOWNLOADCOMPLETE, "DownloadComplete", true},
                                         SinkRow{DISPID_BEFORENAVIGATE2, "BeforeNavigate2", false},
                                         SinkRow{DISPID_NEWWINDOW2, "NewWindow2", false},
                                         SinkRow{DISPID_NAVIGATECOMPLETE2, "NavigateComplete2", false},
                                         SinkRow{DISPID_DOCUMENTCOMPLETE, "DocumentComplete", false},
                                         SinkRow{DISPID_COMMANDSTATECHANGE, "CommandState", false}),
                         [](const testing::TestParamInfo<SinkRow>& info) { return std::string(info.param.name); });

TEST(EventSinkTest, AnswersForItsInterfacesOnly) {
  ScriptedToolkit toolkit;
  auto* sink = new win32_detail::EventSink(toolkit, 0, kBrowserControl);
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &DIID_DWebBrowserEvents2}) {
    void* object = nullptr;
    EXPECT_EQ(sink->QueryInterface(*iid, &object), S_OK);
    EXPECT_EQ(object, static_cast<IDispatch*>(sink));
    if (object != nullptr) static_cast<IUnknown*>(object)->Release();
  }
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(sink->QueryInterface(IID_IWebBrowser2, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(sink->Release(), 0u);
}

struct DownloadRow {
  const char* name;
  std::wstring folder;
  std::string body;
};

std::string LargePage() {
  std::string page;
  for (int i = 0; page.size() < 300000; ++i) page += "<div id=\"" + std::to_string(i) + "\">\xEA\xE2\xED</div>\r\n";
  return page;
}

void PrintTo(const DownloadRow& row, std::ostream* out) { *out << row.name; }

class DownloadPageTest : public testing::TestWithParam<DownloadRow> {};

TEST_P(DownloadPageTest, FetchesTheWholePageByteForByte) {
  const DownloadRow& row = GetParam();
  const std::string path = std::string("/page/") + row.name;
  Server().Serve(path, row.body);
  ViewSetUp set_up(ViewSetUp::Host::kNone);
  auto view = set_up.Open("");
  TempFolder folder(row.folder);
  const std::filesystem::path file = folder.path() / "Temp.html";
  view->DownloadPage("http://vk.com" + path, file);
  EXPECT_EQ(RequestsFor(path), 1);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(ReadAll(file), row.body);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DownloadPageTest,
    testing::Values(DownloadRow{"Plain", L"kloverta", "<html><body>vtag=\"abc\"</body></html>"},
                    DownloadRow{"CyrillicFolder", L"\u041a\u043b\u043e\u0432\u0435\u0440\u0442\u0430",
                                std::string("line one\r\nline\ttwo\rthree\n\xEA\xE2\xED\0after nul", 38)},
                    // A folder name that no single-byte code page holds.
                    DownloadRow{"FolderOutsideAnyCodePage", L"\u65e5\u672c\u0416\u03a9", LargePage()}),
    [](const testing::TestParamInfo<DownloadRow>& info) { return std::string(info.param.name); });

struct FailedDownloadRow {
  const char* name;
  std::string address;
};

void PrintTo(const FailedDownloadRow& row, std::ostream* out) { *out << row.name; }

class FailedDownloadTest : public testing::TestWithParam<FailedDownloadRow> {};

// Whatever was in the file before, a fetch that fails leaves nothing to open.
TEST_P(FailedDownloadTest, LeavesNoFile) {
  Server().Drop("/dropped");
  ViewSetUp set_up(ViewSetUp::Host::kNone);
  auto view = set_up.Open("");
  TempFolder folder(L"kloverta-failed");
  const std::filesystem::path file = folder.path() / "Temp.html";
  std::ofstream(file) << "left from before";
  view->DownloadPage(GetParam().address, file);
  EXPECT_FALSE(std::filesystem::exists(file));
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedDownloadTest,
                         testing::Values(FailedDownloadRow{"NoAddress", ""},
                                         FailedDownloadRow{"NotAnAddress", "no such thing"},
                                         FailedDownloadRow{"ClosedWithoutAnswer", "http://vk.com/dropped"},
                                         // Less than it announced, then the connection closes.
                                         FailedDownloadRow{"CutShort", "http://vk.com/cut"}),
                         [](const testing::TestParamInfo<FailedDownloadRow>& info) {
                           return std::string(info.param.name);
                         });

// The address goes out as the control would send it: the percent escapes
// unchanged, the fragment not at all.
TEST(DownloadPage, SendsTheAddressWithoutItsFragment) {
  const std::string address(
      std::string("http://vk.com/gsearch.php?section=video&q=%EA%E2%ED&name=1#c%5Bq%5D=квн"_w1251));
  Server().Serve("/gsearch.php?section=video&q=%EA%E2%ED&name=1", "<html>found</html>");
  ViewSetUp set_up(ViewSetUp::Host::kNone);
  auto view = set_up.Open("");
  TempFolder folder(L"kloverta-fragment");
  view->DownloadPage(address, folder.path() / "Temp.html");
  EXPECT_EQ(ReadAll(folder.path() / "Temp.html"), "<html>found</html>");
}

// The page a quality button fetches is often the one the view is loading.
TEST(DownloadPage, FetchesThePageTheViewIsStillLoading) {
  Server().Serve("/loading?x=1", "<html>loading</html>");
  ViewSetUp set_up;
  auto view = set_up.Open("http://vk.com/loading?x=1#here");
  ASSERT_TRUE(SawRequestFor("/loading?x=1"));
  TempFolder folder(L"kloverta-loading");
  view->DownloadPage("http://vk.com/loading?x=1#here", folder.path() / "Temp.html");
  EXPECT_EQ(RequestsFor("/loading?x=1"), 2);
  EXPECT_EQ(ReadAll(folder.path() / "Temp.html"), "<html>loading</html>");
}

// The fetch goes out as the view's own requests do: with the cookies the
// site gave the view and under the same name.
TEST(DownloadPage, SeesThePageAsTheViewSeesIt) {
  Server().Serve("/login", "<html>welcome</html>", "Set-Cookie: remixsid=S1a2b3; Path=/\r\n");
  Server().Serve("/video1_2", "<html>video</html>");
  ViewSetUp set_up;
  auto view = set_up.Open("http://vk.com/login");
  ASSERT_TRUE(SawRequestFor("/login"));
  Pump([] { return false; }, 500);
  TempFolder folder(L"kloverta-cookies");
  view->DownloadPage("http://vk.com/video1_2", folder.path() / "Temp.html");
  EXPECT_EQ(ReadAll(folder.path() / "Temp.html"), "<html>video</html>");
  EXPECT_EQ(Server().HeaderOfLast("/video1_2", "Cookie"), "remixsid=S1a2b3");
  EXPECT_EQ(Server().HeaderOfLast("/video1_2", "User-Agent"), Server().HeaderOfLast("/login", "User-Agent"));
  EXPECT_NE(Server().HeaderOfLast("/login", "User-Agent"), "");
}

// The limits of the fetch, small enough for each hostile server to be given
// up on within seconds.
constexpr FetchLimits kSmallLimits{
    .connect_timeout_seconds = 2,
    .stall_seconds = 2,
    .deadline_seconds = 4,
    .max_bytes = 100000,
};

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
  return files;
}

// Lets go of every held connection and waits (bounded) until the fetches
// given up on have ended, so that whatever they leave is there to see.
void SettleGivenUpFetches() {
  Server().ReleaseHeld();
  Pump([] { return Server().HeldConnections() == 0 && win32_detail::AbandonedFetchesRunning() == 0; }, 60000);
}

std::string FileAddressOf(const std::filesystem::path& file) { return "file:///" + file.generic_string(); }

struct HostileRow {
  const char* name;
  std::function<void()> set_up;
  // "{local}" stands for the file: address of a local file with a page in it.
  std::string address;
};

void PrintTo(const HostileRow& row, std::ostream* out) { *out << row.name; }

class HostileServerTest : public testing::TestWithParam<HostileRow> {};

// Whatever the server does, the fetch ends within its limits and leaves no
// page, nor any other file, behind; not even once the server lets go.
TEST_P(HostileServerTest, EndsWithinTheLimitsAndLeavesNoFile) {
  const HostileRow& row = GetParam();
  row.set_up();
  TempFolder folder(L"kloverta-hostile");
  const std::filesystem::path local = folder.path() / "local.html";
  std::ofstream(local) << "<html>vtag=\"local\"</html>";
  std::string address = row.address;
  if (const std::size_t at = address.find("{local}"); at != std::string::npos) {
    address.replace(at, 7, FileAddressOf(local));
  }
  const std::filesystem::path file = folder.path() / "Temp.html";
  std::ofstream(file) << "left from before";
  EXPECT_FALSE(win32_detail::FetchToFile(address, file, kSmallLimits));
  EXPECT_FALSE(std::filesystem::exists(file));
  SettleGivenUpFetches();
  EXPECT_EQ(win32_detail::AbandonedFetchesRunning(), 0);
  EXPECT_EQ(FilesIn(folder.path()), std::vector<std::filesystem::path>{"local.html"});
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HostileServerTest,
    testing::Values(
        HostileRow{"TricklesForever", [] { Server().Hold("/hostile/trickle", Holding::kTrickleForever); },
                   "http://vk.com/hostile/trickle"},
        HostileRow{"StallsAfterItsHeaders", [] { Server().Hold("/hostile/stall", Holding::kStallAfterHeaders); },
                   "http://vk.com/hostile/stall"},
        HostileRow{"NeverAnswers", [] { Server().Hold("/hostile/silent", Holding::kNeverAnswer); },
                   "http://vk.com/hostile/silent"},
        HostileRow{"NotFoundWithABody",
                   [] { Server().Serve("/hostile/404", "<html>vtag=\"x\"</html>", "", "404 Not Found"); },
                   "http://vk.com/hostile/404"},
        HostileRow{"ServerErrorWithABody",
                   [] { Server().Serve("/hostile/500", "<html>vtag=\"x\"</html>", "", "500 Internal Server Error"); },
                   "http://vk.com/hostile/500"},
        HostileRow{"OverTheCapAnnounced", [] { Server().Serve("/hostile/big", LargePage()); },
                   "http://vk.com/hostile/big"},
        HostileRow{"OverTheCapUnannounced",
                   [] { Server().Hold("/hostile/flood", Holding::kFinishLate, LargePage(), 0); },
                   "http://vk.com/hostile/flood"},
        HostileRow{"RedirectsToAFile",
                   [] {
                     Server().Serve("/hostile/to-file", "<html>moved</html>",
                                    "Location: file:///C:/windows/win.ini\r\n", "302 Found");
                   },
                   "http://vk.com/hostile/to-file"},
        HostileRow{"IsAFileAddress", [] {}, "{local}"},
        HostileRow{"IsAFileAddressInCapitals", [] {}, "FILE:///C:/windows/win.ini"}),
    [](const testing::TestParamInfo<HostileRow>& info) { return std::string(info.param.name); });

// A redirect to another web address is followed as before.
TEST(FetchToFile, FollowsARedirectToAWebAddress) {
  Server().Serve("/moved", "<html>moved</html>", "Location: http://vk.com/moved/here\r\n", "302 Found");
  Server().Serve("/moved/here", "<html>arrived</html>");
  TempFolder folder(L"kloverta-redirect");
  EXPECT_TRUE(win32_detail::FetchToFile("http://vk.com/moved", folder.path() / "Temp.html", kSmallLimits));
  EXPECT_EQ(ReadAll(folder.path() / "Temp.html"), "<html>arrived</html>");
}

// Also when the redirect's body comes in chunks, which WinINet would read
// to their end on closing.
TEST(FetchToFile, FollowsARedirectWithAChunkedBody) {
  Server().Hostile("/moved-chunked", "redirect-chunked", "http://vk.com/moved-chunked/here");
  Server().Serve("/moved-chunked/here", "<html>arrived</html>");
  TempFolder folder(L"kloverta-redirect-chunked");
  EXPECT_TRUE(win32_detail::FetchToFile("http://vk.com/moved-chunked", folder.path() / "Temp.html", kSmallLimits));
  EXPECT_EQ(ReadAll(folder.path() / "Temp.html"), "<html>arrived</html>");
  EXPECT_EQ(Server().Ended("/moved-chunked").substr(Server().Ended("/moved-chunked").rfind(' ') + 1), "done");
}

// The one rule of what is fetched, as Linux keeps it too: for the first
// address and for every redirect.
TEST(FetchToFile, FetchesOnlyWhatTheAddressRuleTakes) {
  const std::string origin = "http://vk.com";
  const std::vector<fixture::AddressRuleCase> cases = fixture::ServeAddressRuleCases(Server(), origin);
  TempFolder folder(L"kloverta-rule");
  const std::filesystem::path file = folder.path() / "Temp.html";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file) << "left from before";
    EXPECT_EQ(win32_detail::FetchToFile(c.address, file, kSmallLimits), c.fetched);
    ASSERT_EQ(std::filesystem::exists(file), c.fetched);
    if (c.fetched) {
      EXPECT_EQ(ReadAll(file), c.contents);
    }
  }
  for (const std::size_t length : {kMaxWebAddressLength, kMaxWebAddressLength + 1, kMaxLocationLength + 1}) {
    EXPECT_EQ(RequestsFor(fixture::PaddedPath(origin, length)), length == kMaxWebAddressLength ? 1 : 0) << length;
  }
}

// The one rule of what each answer makes of the fetch, as Linux keeps it
// too: which is the page, which is followed, and how many requests a chain
// may take.
TEST(FetchToFile, TakesTheServersAnswersByTheAnswerRule) {
  TempFolder folder(L"kloverta-answers");
  const std::filesystem::path file = folder.path() / "Temp.html";
  for (const auto& c : fixture::ServeFetchAnswerCases(Server(), "http://vk.com")) {
    SCOPED_TRACE(c.name);
    std::ofstream(file) << "left from before";
    EXPECT_EQ(win32_detail::FetchToFile(c.address, file, kSmallLimits), c.kept);
    EXPECT_EQ(std::filesystem::exists(file), c.kept);
    if (c.kept && std::filesystem::exists(file)) {
      EXPECT_EQ(ReadAll(file), c.contents);
    }
    if (!c.counted.empty()) {
      EXPECT_EQ(RequestsFor(c.counted), c.requests);
    }
  }
}

// A slow page that keeps coming is no stall, however long it takes within
// the deadline.
TEST(FetchToFile, FetchesASlowButSteadyPageWhole) {
  std::string page;
  while (page.size() < 6000) page += "<p>" + std::to_string(page.size()) + "</p>\r\n";
  Server().Hold("/steady", Holding::kSlowButSteady, page);
  FetchLimits limits = kSmallLimits;
  limits.deadline_seconds = 20;
  TempFolder folder(L"kloverta-steady");
  EXPECT_TRUE(win32_detail::FetchToFile("http://vk.com/steady", folder.path() / "Temp.html", limits));
  EXPECT_EQ(ReadAll(folder.path() / "Temp.html"), page);
}

// A fetch given up on that ends later, page and all, never writes the page
// file, which by then may belong to the next scan.
TEST(FetchToFile, AFetchGivenUpOnNeverWritesThePageFileLater) {
  Server().Hold("/late", Holding::kFinishLate, "<html>late</html>", 2 * kSmallLimits.stall_seconds * 1000);
  TempFolder folder(L"kloverta-late");
  const std::filesystem::path file = folder.path() / "Temp.html";
  EXPECT_FALSE(win32_detail::FetchToFile("http://vk.com/late", file, kSmallLimits));
  std::ofstream(file) << "the next scan's page";
  Pump([] { return Server().HeldConnections() == 0 && win32_detail::AbandonedFetchesRunning() == 0; }, 60000);
  EXPECT_EQ(Server().HeldConnections(), 0);
  EXPECT_EQ(win32_detail::AbandonedFetchesRunning(), 0);
  EXPECT_EQ(ReadAll(file), "the next scan's page");
  EXPECT_EQ(FilesIn(folder.path()), std::vector<std::filesystem::path>{"Temp.html"});
}

// Hostile bodies, measured while they come: the largest file in the fetch's
// folder and the largest file the fetch made or grew in WinINet's cache, at
// any moment; the requests that still went out once the fetch was over; and
// how long after that the site saw its connection go.
constexpr FetchLimits kBoundLimits{
    .connect_timeout_seconds = 2,
    .stall_seconds = 2,
    .deadline_seconds = 4,
    .max_bytes = std::int64_t{1} << 20,
};

std::filesystem::path InternetCache() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_INTERNET_CACHE, nullptr, 0, path))) return {};
  return path;
}

using FileSizes = std::map<std::wstring, std::uintmax_t>;

FileSizes SizesUnder(const std::filesystem::path& folder) {
  FileSizes sizes;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // A file may go between the two questions: then it has no size to count.
    std::error_code gone;
    if (!it->is_regular_file(gone)) continue;
    const std::uintmax_t size = it->file_size(gone);
    if (!gone) sizes[it->path().wstring()] = size;
  }
  return sizes;
}

// Samples both folders until stopped, on a thread of its own.
class PeakWatcher {
 public:
  PeakWatcher(std::filesystem::path folder, std::filesystem::path cache)
      : folder_(std::move(folder)),
        cache_(std::move(cache)),
        cache_before_(SizesUnder(cache_)),
        thread_([this] { Watch(); }) {}
  ~PeakWatcher() { Stop(); }
  PeakWatcher(const PeakWatcher&) = delete;
  PeakWatcher& operator=(const PeakWatcher&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uintmax_t folder_peak() const { return folder_peak_; }
  std::uintmax_t cache_peak() const { return cache_peak_; }
  int samples() const { return samples_; }

 private:
  void Watch() {
    while (!stop_) {
      Sample();
      Sleep(5);
    }
    Sample();
  }
  void Sample() {
    for (const auto& [name, size] : SizesUnder(folder_)) folder_peak_ = std::max<std::uintmax_t>(folder_peak_, size);
    for (const auto& [name, size] : SizesUnder(cache_)) {
      const auto before = cache_before_.find(name);
      if (before == cache_before_.end() || before->second != size) {
        cache_peak_ = std::max<std::uintmax_t>(cache_peak_, size);
      }
    }
    ++samples_;
  }

  const std::filesystem::path folder_;
  const std::filesystem::path cache_;
  const FileSizes cache_before_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uintmax_t> folder_peak_{0};
  std::atomic<std::uintmax_t> cache_peak_{0};
  std::atomic<int> samples_{0};
  std::thread thread_;
};

// How a hostile answer ends once the fetch is over.
enum class Ending {
  // The site sees the connection go (or has sent it all), a body that WinINet
  // under Wine would read to its end on closing included.
  kClosed,
  // Answers without a body to speak of.
  kNoBody,
};

struct BoundedRow {
  const char* name;
  std::function<void(const std::string& path)> set_up;
  Ending ending;
  // A body under the cap is the page, as it came (a gzip body is never
  // expanded: the fetch asks for none).
  bool fetched = false;
};

void PrintTo(const BoundedRow& row, std::ostream* out) { *out << row.name; }

class BoundedFetchTest : public testing::TestWithParam<BoundedRow> {};

TEST_P(BoundedFetchTest, NeverHoldsMoreThanTheCapAndEndsWithTheFetch) {
  const BoundedRow& row = GetParam();
  const std::string path = std::string("/bounded/") + row.name;
  row.set_up(path);
  const std::filesystem::path cache = InternetCache();
  ASSERT_FALSE(cache.empty());
  TempFolder folder(L"kloverta-bounded");
  const std::filesystem::path file = folder.path() / "Temp.html";
  PeakWatcher watcher(folder.path(), cache);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(win32_detail::FetchToFile("http://vk.com" + path, file, kBoundLimits), row.fetched);
  const double seconds = (GetTickCount64() - start) / 1000.0;
  const double over = Server().Clock();
  const int requests_at_end = RequestsFor(path);
  // The fetch given up on has stopped, and the site has seen the connection
  // go, or sends no more.
  Pump([&] { return win32_detail::AbandonedFetchesRunning() == 0; }, 30000);
  if (row.ending == Ending::kClosed) Pump([&] { return !Server().Ended(path).empty(); }, 30000);
  watcher.Stop();
  const int requests_after = RequestsFor(path) - requests_at_end;
  const std::string ended = Server().Ended(path);
  const double closed_after = !ended.empty() ? std::atof(ended.c_str()) - over : -1;
  std::printf(
      "bounded %-15s %5.2f s  folder peak %8ju  cache peak %ju  requests %2d, after the end %d  closed %+.2f s after "
      "the end (%s)\n",
      row.name, seconds, watcher.folder_peak(), watcher.cache_peak(), requests_at_end, requests_after, closed_after,
      ended.c_str());
  RecordProperty("folder_peak_bytes", std::to_string(watcher.folder_peak()));
  RecordProperty("cache_peak_bytes", std::to_string(watcher.cache_peak()));
  RecordProperty("requests_after_the_end", requests_after);
  RecordProperty("seconds_to_connection_close", std::to_string(closed_after));
  EXPECT_LE(seconds, kBoundLimits.deadline_seconds + 1.0);
  EXPECT_GT(watcher.samples(), 1);
  EXPECT_LE(watcher.folder_peak(), static_cast<std::uintmax_t>(kBoundLimits.max_bytes));
  EXPECT_EQ(watcher.cache_peak(), 0u);
  EXPECT_EQ(win32_detail::AbandonedFetchesRunning(), 0);
  EXPECT_EQ(requests_after, 0);
  EXPECT_LE(requests_at_end, 21);
  if (row.ending == Ending::kClosed) {
    EXPECT_NE(ended, "");
    EXPECT_LE(closed_after, 5.0) << ended;
  }
  EXPECT_EQ(FilesIn(folder.path()).size(), row.fetched ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BoundedFetchTest,
    testing::Values(
        BoundedRow{"GzipBomb", [](const std::string& path) { Server().Hostile(path, "gzip-bomb"); }, Ending::kClosed,
                   true},
        BoundedRow{"BigAnnounced", [](const std::string& path) { Server().Hostile(path, "big-announced"); },
                   Ending::kClosed},
        BoundedRow{"BigUnannounced", [](const std::string& path) { Server().Hostile(path, "big-unannounced"); },
                   Ending::kClosed},
        BoundedRow{"Endless", [](const std::string& path) { Server().Hostile(path, "endless"); }, Ending::kClosed},
        BoundedRow{"EndlessChunked", [](const std::string& path) { Server().Hostile(path, "endless-chunked"); },
                   Ending::kClosed},
        BoundedRow{"Trickle", [](const std::string& path) { Server().Hostile(path, "trickle"); }, Ending::kClosed},
        BoundedRow{"RedirectLoop",
                   [](const std::string& path) {
                     Server().Serve(path, "<html>again</html>", "Location: http://vk.com" + path + "\r\n", "302 Found");
                   },
                   Ending::kNoBody}),
    [](const testing::TestParamInfo<BoundedRow>& info) { return std::string(info.param.name); });

// A server that never stops sending, faster than the stall limit allows
// for, is given up on at the overall deadline: later than the stall limit
// could have ended it, and soon after the deadline.
TEST(FetchToFile, GivesUpOnAnEndlessTrickleAtTheDeadline) {
  constexpr FetchLimits kLimits{
      .connect_timeout_seconds = 2,
      .stall_seconds = 1,
      .deadline_seconds = 4,
      .max_bytes = std::int64_t{1} << 20,
  };
  // What the waiting thread may take to notice the deadline under Wine.
  constexpr double kMarginSeconds = 1.5;
  Server().Hold("/endless", Holding::kTrickleForever);
  TempFolder folder(L"kloverta-endless");
  const std::filesystem::path file = folder.path() / "Temp.html";
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(win32_detail::FetchToFile("http://vk.com/endless", file, kLimits));
  const double seconds = (GetTickCount64() - start) / 1000.0;
  EXPECT_GE(seconds, kLimits.deadline_seconds);
  EXPECT_LE(seconds, kLimits.deadline_seconds + kMarginSeconds);
  EXPECT_FALSE(std::filesystem::exists(file));
  SettleGivenUpFetches();
  EXPECT_TRUE(FilesIn(folder.path()).empty());
}

}  // namespace
}  // namespace kloverta
