// The view's own page for a page that does not load, against real failures
// on loopback: no proxy listening, a name that does not resolve, a port that
// refuses, a certificate nobody trusts, a connection dropped unanswered. And
// the windows that pages open: their address shown, their title carrying the
// page's host.
//
// Every address here stays on 127.0.0.1. The name that does not resolve has
// a label longer than DNS allows, so the C library refuses it without asking
// any name server.
#include "browser/webkit/error_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_view.h"
#include "browser/webkit/engine.h"
#include "browser/webkit/memory_guard.h"
#include "browser/webkit/popup_window.h"
#include "browser/webkit/process_loss.h"
#include "tests/support/fixture_site.h"
#include "tests/support/host_window.h"
#include "tests/support/run_until.h"
#include "tests/support/site_main.h"

namespace kloverta {
namespace {

using testing::FixtureSite;
using testing::kHostControl;
using webkit_detail::FailureCause;

constexpr char kErrorTitle[] = "Страница не открылась";
constexpr char kNoProxyHere[] = "http://vk.com";

const std::string& UnresolvableHost() {
  static const std::string host = std::string(64, 'a') + ".invalid";
  return host;
}

// -- talking to the servers ---------------------------------------------------

// Serves `html` at `path` of the fixture site.
void Serve(const std::string& path, const std::string& html) { FixtureSite::Client().Serve(path, html); }

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// How often the fixture site has been asked for `path`.
int SiteRequests(const std::string& path) {
  int n = 0;
  for (const std::string& target : FixtureSite::Client().Targets()) n += target == path ? 1 : 0;
  return n;
}

// The failed loads of every view so far, by address: counted before the
// view's own handler, which stops the signal, has seen them. A load whose
// certificate is not trusted fails once, with its own signal.
std::vector<std::string> g_failed_loads;

gboolean CountFailure(GSignalInvocationHint*, guint, const GValue* values, gpointer uri_at) {
  const char* uri = g_value_get_string(&values[GPOINTER_TO_INT(uri_at)]);
  g_failed_loads.push_back(uri ? uri : "");
  return TRUE;
}

int FailuresOf(const std::string& address) {
  return static_cast<int>(std::count(g_failed_loads.begin(), g_failed_loads.end(), address));
}

// The HTTPS server of tests/fixture/tls_server.py, for the whole program.
class TlsServer {
 public:
  static int Port() { return Get().port_; }
  static int Connections() {
    return CountOf(testing::ReadFile(FixtureSite::Folder() / "tls-connections"), "connection\t");
  }

 private:
  TlsServer() {
    const std::string folder = FixtureSite::Folder().string();
    const char* argv[] = {KLOVERTA_PYTHON, KLOVERTA_TLS_SERVER, folder.c_str(), nullptr};
    // Its standard input stays open as long as this program runs.
    g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                             &stdin_, nullptr, nullptr, nullptr);
    const std::filesystem::path port_file = FixtureSite::Folder() / "tls-port";
    RunUntil([&] { return std::filesystem::exists(port_file); });
    port_ = std::atoi(testing::ReadFile(port_file).c_str());
  }
  static TlsServer& Get() {
    static TlsServer server;
    return server;
  }
  int stdin_ = -1;
  int port_ = 0;
};

// -- the view ---------------------------------------------------------------

// The result of a script run in a world of its own, as text.
std::string RunScript(WebKitWebView* view, const std::string& script) {
  struct Answer {
    bool done = false;
    std::string text;
  } answer;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, "kloverta-test", nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Answer*>(data);
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value != nullptr) {
          gchar* text = jsc_value_to_string(value);
          out->text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        out->done = true;
      },
      &answer);
  RunUntil([&] { return answer.done; });
  return answer.text;
}

std::string TitleOf(WebKitWebView* view) {
  const char* title = webkit_web_view_get_title(view);
  return title ? title : "";
}

class ErrorPageTest : public ::testing::Test, protected testing::HostedView {
 protected:
  ::testing::AssertionResult Settles(const std::string& title, const std::string& address) {
    if (RunUntil([&] { return !view_->IsBusy() && TitleOf(Engine()) == title && view_->CurrentAddress() == address; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "title \"" << TitleOf(Engine()) << "\", busy " << view_->IsBusy()
                                         << ", address " << view_->CurrentAddress();
  }

  // Waits for an error page at `address` newer than the one marked by
  // MarkDocument, if any.
  ::testing::AssertionResult NewErrorPage(const std::string& address) {
    if (RunUntil([&] {
          return !view_->IsBusy() && TitleOf(Engine()) == kErrorTitle && view_->CurrentAddress() == address &&
                 RunScript(Engine(), "document.documentElement.dataset.old || ''").empty();
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "title \"" << TitleOf(Engine()) << "\", busy " << view_->IsBusy()
                                         << ", address " << view_->CurrentAddress();
  }

  void MarkDocument() { RunScript(Engine(), "document.documentElement.dataset.old = '1'"); }

  std::string Text(const std::string& selector) {
    return RunScript(Engine(), "(document.querySelector('" + selector + "') || {}).textContent || ''");
  }
};

// -- the causes, as they happen ---------------------------------------------

struct FailureRow {
  const char* name;
  std::string (*address)();
  const char* cause;
  // How often a server has seen the address; nullptr where none listens.
  int (*seen)();
  // What the page may say instead when the engine reports the failure as a
  // load its network layer cancelled, as it does now and then for a refused
  // certificate on a busy machine.
  const char* cancelled_cause = nullptr;
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

const FailureRow kFailures[] = {
    {"NoProxyListening", [] { return std::string(kNoProxyHere) + "/counted?p=proxied"; },
     "Прокси-сервер отказал в соединении.", nullptr},
    {"HostNotFound", [] { return "http://" + UnresolvableHost() + "/page"; }, "Сервер с таким именем не найден.",
     nullptr},
    {"PortRefuses", [] { return "http://127.0.0.1:" + std::to_string(FixtureSite::ClosedPort()) + "/page"; },
     "Нет соединения с сервером.", nullptr},
    {"UntrustedCertificate", [] { return "https://127.0.0.1:" + std::to_string(TlsServer::Port()) + "/page"; },
     "Сертификат сервера не заслуживает доверия.", TlsServer::Connections, "Страница не загрузилась."},
    {"ConnectionDropped", [] { return FixtureSite::Direct("/dropped"); }, "Страница не загрузилась.",
     [] { return SiteRequests("/dropped"); }},
};

::testing::Matcher<std::string> CauseOf(const FailureRow& row) {
  if (row.cancelled_cause == nullptr) return ::testing::Eq(std::string(row.cause));
  return ::testing::AnyOf(::testing::Eq(std::string(row.cause)), ::testing::Eq(std::string(row.cancelled_cause)));
}

class Failures : public ErrorPageTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(Failures, RussianPageAtTheFailedAddressThatRetriesAndGoesBack) {
  const FailureRow& row = GetParam();
  FixtureSite::Client().Drop("/dropped");
  const std::string before = FixtureSite::Direct(std::string("/counted?p=before-") + row.name);
  Create(before);
  ASSERT_TRUE(Settles(std::string("before-") + row.name + ":1:direct|", before));
  const std::string failing = row.address();

  view_->Navigate(failing);
  ASSERT_TRUE(NewErrorPage(failing));
  EXPECT_THAT(Text(".cause"), CauseOf(row));
  EXPECT_EQ(Text(".address"), webkit_detail::ShortenedForDisplay(failing));
  EXPECT_EQ(RunScript(Engine(), "document.getElementById('retry').href"), failing);
  EXPECT_EQ(FailuresOf(failing), 1);
  const int seen = row.seen ? row.seen() : 0;

  // «Повторить» asks for the address again, and so does «Обновить»; neither
  // adds to the history.
  MarkDocument();
  RunScript(Engine(), "document.getElementById('retry').click()");
  ASSERT_TRUE(NewErrorPage(failing));
  EXPECT_EQ(FailuresOf(failing), 2);
  if (row.seen) {
    // The server writes its log when its side of the connection ends, which
    // may come after the view has shown the page.
    EXPECT_TRUE(RunUntil([&] { return row.seen() > seen; })) << row.seen() << " connection(s), as before";
  }
  MarkDocument();
  view_->Refresh();
  ASSERT_TRUE(NewErrorPage(failing));
  EXPECT_EQ(FailuresOf(failing), 3);
  EXPECT_THAT(Text(".cause"), CauseOf(row));
  EXPECT_EQ(webkit_back_forward_list_get_length(webkit_web_view_get_back_forward_list(Engine())), 2u);

  view_->GoBack();
  ASSERT_TRUE(RunUntil([&] {
    return !view_->IsBusy() && view_->CurrentAddress() == before && TitleOf(Engine()).starts_with("before-");
  }));
  view_->GoForward();
  EXPECT_TRUE(NewErrorPage(failing));
  EXPECT_EQ(FailuresOf(failing), 4);
}

TEST_F(ErrorPageTest, RetryShowsThePageOnceItLoads) {
  FixtureSite::Client().Drop("/comes-back");
  const std::string address = FixtureSite::Direct("/comes-back");
  Create(address);
  ASSERT_TRUE(NewErrorPage(address));
  Serve("/comes-back", "<!DOCTYPE html><title>back again</title>");
  RunScript(Engine(), "document.getElementById('retry').click()");
  EXPECT_TRUE(Settles("back again", address));
  EXPECT_FALSE(webkit_web_view_can_go_back(Engine()));
  EXPECT_EQ(webkit_back_forward_list_get_length(webkit_web_view_get_back_forward_list(Engine())), 1u);
}

INSTANTIATE_TEST_SUITE_P(Loopback, Failures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The history after a failure is what it is with the engine's own page.
TEST_F(ErrorPageTest, HistoryAsWithTheEnginesOwnPage) {
  const auto history = [](WebKitWebView* view) {
    std::vector<std::string> uris;
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
    GList* back = webkit_back_forward_list_get_back_list(list);
    for (GList* item = g_list_last(back); item != nullptr; item = item->prev)
      uris.push_back(webkit_back_forward_list_item_get_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(item->data)));
    g_list_free(back);
    WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(list);
    uris.push_back(current ? std::string("*") + webkit_back_forward_list_item_get_uri(current) : "*");
    return uris;
  };
  const std::string first = "http://127.0.0.1:" + std::to_string(FixtureSite::ClosedPort()) + "/first";
  const std::string page = FixtureSite::Direct("/counted?p=between");
  const std::string second = "http://" + UnresolvableHost() + "/second";
  const auto settled = [](WebKitWebView* view, const std::string& uri) {
    return RunUntil([&] {
      const char* now = webkit_web_view_get_uri(view);
      WebKitBackForwardListItem* item =
          webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
      return !webkit_web_view_is_loading(view) && now && now == uri && item &&
             webkit_back_forward_list_item_get_uri(item) == uri;
    });
  };
  Create(first);
  ASSERT_TRUE(Settles(kErrorTitle, first));
  // The engine's own page, in a bare view of the same engine.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitWebView* bare = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(webkit_web_view_get_context(Engine())));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare));
  gtk_widget_show_all(window);
  for (const std::string& address : {first, page, second}) {
    webkit_web_view_load_uri(bare, address.c_str());
    ASSERT_TRUE(settled(bare, address)) << address;
  }
  webkit_web_view_go_back(bare);
  ASSERT_TRUE(settled(bare, page));

  for (const std::string& address : {page, second}) {
    view_->Navigate(address);
    ASSERT_TRUE(settled(Engine(), address)) << address;
  }
  view_->GoBack();
  ASSERT_TRUE(settled(Engine(), page));
  EXPECT_EQ(history(Engine()), history(bare));
  EXPECT_EQ(history(Engine()).size(), 2u);
  gtk_widget_destroy(window);
}

// A video the view hands to its player fails its first load on purpose: no
// error page for it.
TEST_F(ErrorPageTest, VideoHandedToThePlayerShowsNoErrorPage) {
  Create(FixtureSite::Direct("/counted?p=before-video"));
  ASSERT_TRUE(Settles("before-video:1:direct|", FixtureSite::Direct("/counted?p=before-video")));
  const std::string video = FixtureSite::Direct("/download?type=video/mp4&body=not-really-a-video");
  view_->Navigate(video);
  ASSERT_TRUE(RunUntil([&] { return !view_->IsBusy() && view_->CurrentAddress() == video; }));
  EXPECT_EQ(RunScript(Engine(), "String(document.getElementById('retry'))"), "null");
  EXPECT_NE(TitleOf(Engine()), kErrorTitle);
}

// -- the causes, by the error the engine reports ------------------------------

struct CauseRow {
  const char* name;
  GQuark (*domain)();
  int code;
  bool through_proxy;
  FailureCause cause;
};

GQuark IoError() { return G_IO_ERROR; }
GQuark ResolverError() { return G_RESOLVER_ERROR; }
GQuark TlsError() { return G_TLS_ERROR; }
GQuark NetworkError() { return WEBKIT_NETWORK_ERROR; }

TEST(ErrorCauseTest, EachErrorHasItsCause) {
  const CauseRow rows[] = {
      {"refused, direct", IoError, G_IO_ERROR_CONNECTION_REFUSED, false, FailureCause::kNoConnection},
      {"refused, proxied", IoError, G_IO_ERROR_CONNECTION_REFUSED, true, FailureCause::kProxyRefused},
      {"tunnel refused", IoError, G_IO_ERROR_PROXY_FAILED, true, FailureCause::kProxyRefused},
      {"proxy wants a password", IoError, G_IO_ERROR_PROXY_NEED_AUTH, true, FailureCause::kProxyRefused},
      {"unreachable", IoError, G_IO_ERROR_NETWORK_UNREACHABLE, false, FailureCause::kNoConnection},
      {"no such host", IoError, G_IO_ERROR_HOST_NOT_FOUND, false, FailureCause::kHostNotFound},
      {"timed out", IoError, G_IO_ERROR_TIMED_OUT, false, FailureCause::kTimedOut},
      {"timed out, proxied", IoError, G_IO_ERROR_TIMED_OUT, true, FailureCause::kTimedOut},
      {"cut short", IoError, G_IO_ERROR_PARTIAL_INPUT, false, FailureCause::kOther},
      {"no such name", ResolverError, G_RESOLVER_ERROR_NOT_FOUND, false, FailureCause::kHostNotFound},
      {"no answer about the name", ResolverError, G_RESOLVER_ERROR_TEMPORARY_FAILURE, false,
       FailureCause::kHostNotFound},
      {"proxy's name", ResolverError, G_RESOLVER_ERROR_NOT_FOUND, true, FailureCause::kProxyRefused},
      {"certificate", TlsError, G_TLS_ERROR_BAD_CERTIFICATE, false, FailureCause::kCertificate},
      {"handshake", TlsError, G_TLS_ERROR_HANDSHAKE, false, FailureCause::kOther},
      {"unknown scheme", NetworkError, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, false, FailureCause::kOther},
  };
  for (const CauseRow& row : rows) {
    SCOPED_TRACE(row.name);
    GError* error = g_error_new_literal(row.domain(), row.code, "any");
    EXPECT_TRUE(webkit_detail::ShowsErrorPage(error));
    EXPECT_EQ(webkit_detail::CauseOf(error, row.through_proxy), row.cause);
    g_error_free(error);
  }
}

TEST(ErrorCauseTest, NoPageForWhatTheViewEndedOrHandedOn) {
  const std::pair<GQuark, int> rows[] = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE},
      {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD},
  };
  for (const auto& [domain, code] : rows) {
    SCOPED_TRACE(code);
    GError* error = g_error_new_literal(domain, code, "any");
    EXPECT_FALSE(webkit_detail::ShowsErrorPage(error));
    g_error_free(error);
  }
}

// -- the page's text ----------------------------------------------------------

TEST(ErrorPageHtmlTest, AddressIsEscapedAndOnlyAWebAddressIsLinked) {
  const std::string hostile = "http://x/'\"><script>alert(1)</script><a href=javascript:0>&amp;";
  const std::string page = webkit_detail::ErrorPageHtml(hostile, FailureCause::kOther);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(CountOf(page, "<a "), 1);
  EXPECT_NE(page.find("href=\"http://x/&#39;&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;a "
                      "href=javascript:0&gt;&amp;amp;\""),
            std::string::npos);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  for (const char* off_the_web : {"javascript:alert(1)", "data:text/html,x", "file:///etc/passwd", "about:blank"}) {
    SCOPED_TRACE(off_the_web);
    const std::string other = webkit_detail::ErrorPageHtml(off_the_web, FailureCause::kOther);
    EXPECT_EQ(other.find("<a "), std::string::npos);
    EXPECT_EQ(other.find("Повторить"), std::string::npos);
  }
}

TEST(ErrorPageHtmlTest, LongAddressShownByItsEnds) {
  const std::string start = "http://vk.com/video?q=";
  const std::string address = start + std::string(200, 'x') + "&end=1";
  const std::string shown = webkit_detail::ShortenedForDisplay(address);
  EXPECT_EQ(g_utf8_strlen(shown.c_str(), -1), 80);
  EXPECT_TRUE(shown.starts_with(start));
  EXPECT_TRUE(shown.ends_with("…" + std::string(18, 'x') + "&end=1"));
  EXPECT_EQ(webkit_detail::ShortenedForDisplay("http://a/" + std::string(10, 'b')), "http://a/bbbbbbbbbb");
  // Whole characters only, also when the engine gives bytes that are not UTF-8.
  const std::string shown_cyrillic = webkit_detail::ShortenedForDisplay("http://a/" + std::string(60, '\xD0') +
                                                                        "\xD0\xB6\xD0\xB6" + std::string(40, 'z'));
  EXPECT_TRUE(g_utf8_validate(shown_cyrillic.c_str(), -1, nullptr));
}

// -- the windows pages open -----------------------------------------------------

TEST(PageWindowTitleTest, PageTitleThenHost) {
  const struct {
    const char* page_title;
    const char* address;
    const char* window_title;
  } rows[] = {
      {"Логин и пароль", "http://127.0.0.1:8080/login", "Логин и пароль — 127.0.0.1:8080"},
      // Another port is another server; the scheme's own is left out.
      {"Вход", "http://vk.com:81/login", "Вход — vk.com:81"},
      {"Вход", "http://vk.com:80/login", "Вход — vk.com"},
      {"Вход", "https://vk.com:443/login", "Вход — vk.com"},
      {"Вход", "https://vk.com:80/login", "Вход — vk.com:80"},
      {"Вход", "http://[::1]:81/login", "Вход — [::1]:81"},
      {"Кловерта", "https://vk.com/", "Кловерта — vk.com"},
      {"", "http://vk.com/page", "vk.com"},
      {"Кловерта", "", "Кловерта — about:blank"},
      {"Кловерта", "about:blank", "Кловерта — about:blank"},
      {"  Логин \t и \xC2\xA0 пароль  ", "http://evil.example/", "Логин и пароль — evil.example"},
      // A right-to-left override would show the host before the title.
      {"\xE2\x80\xAEЛогин и пароль\xE2\x80\x8B", "http://evil.example/", "Логин и пароль — evil.example"},
      {"Логин и пароль\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80!", "http://evil.example/",
       "Логин и пароль ! — evil.example"},
      // Letters drawn as nothing, each as wide as an ideograph, would push
      // the host out of the title bar.
      {"Кловерта\xE3\x85\xA4\xE3\x85\xA4\xE3\x85\xA4\xEF\xBE\xA0\xE1\x85\x9F\xEF\xB8\x8F", "http://evil.example/",
       "Кловерта — evil.example"},
      {"Вход — vk.com\xE3\x85\xA4\xE3\x85\xA4\xE2\xA0\x80\xE2\xA0\x80\xEF\xBE\xA0\xE1\x85\x9F\xE1\x85\xA0!",
       "http://evil.example/", "Вход — vk.com! — evil.example"},
      // A long host keeps its end, the site's own name, in sight.
      {"Вход", "http://vk.com.login.secure.session.account.check.evil.example:81/",
       "Вход — …ecure.session.account.check.evil.example:81"},
      {"Вход", "http://vk.com:secret@evil.example/", "Вход — evil.example"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.page_title);
    EXPECT_EQ(webkit_detail::PageWindowTitle(row.page_title, row.address), row.window_title);
  }
  // The address row starts with the address's own host.
  const std::pair<const char*, const char*> addresses[] = {
      {"http://vk.com:secret@evil.example/login", "http://evil.example/login"},
      {"http://vk.com%2Flogin%3Fnext%3D@evil.example:81/?a=%20", "http://evil.example:81/?a=%20"},
      {"http://vk.com/login?next=a@b#c%41", "http://vk.com/login?next=a@b#c%41"},
      {"about:blank", "about:blank"},
      {"", ""},
  };
  for (const auto& [address, shown] : addresses) EXPECT_EQ(webkit_detail::PageWindowAddress(address), shown) << address;
  // One a page made a megabyte long shows its start.
  const std::string huge = "http://evil.example/?" + std::string(1 << 20, 'x');
  EXPECT_EQ(webkit_detail::PageWindowAddress(huge), huge.substr(0, 2000) + "…");
  // Spaces cannot push the host out of sight.
  const std::string long_title = webkit_detail::PageWindowTitle(std::string(500, 'x'), "http://evil.example/");
  EXPECT_EQ(long_title, std::string(60, 'x') + "… — evil.example");
}

struct Popup {
  GtkWindow* window;
  std::string address;  // what its address field shows
  bool editable;
  WebKitWebView* view;
};

void FindPopups(GtkWidget* widget, GtkWindow* window, WebKitWebView* main, std::vector<Popup>& out,
                WebKitWebView*& view) {
  if (GTK_IS_ENTRY(widget)) {
    out.push_back(
        {window, gtk_entry_get_text(GTK_ENTRY(widget)), gtk_editable_get_editable(GTK_EDITABLE(widget)) != 0, nullptr});
  }
  if (WEBKIT_IS_WEB_VIEW(widget) && WEBKIT_WEB_VIEW(widget) != main) view = WEBKIT_WEB_VIEW(widget);
  if (GTK_IS_CONTAINER(widget) && !WEBKIT_IS_WEB_VIEW(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr; child = child->next)
      FindPopups(GTK_WIDGET(child->data), window, main, out, view);
    g_list_free(children);
  }
}

std::vector<Popup> Popups(WebKitWebView* main) {
  std::vector<Popup> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (!gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
    std::vector<Popup> in_window;
    WebKitWebView* view = nullptr;
    FindPopups(GTK_WIDGET(item->data), GTK_WINDOW(item->data), main, in_window, view);
    for (Popup& popup : in_window) popup.view = view;
    if (view != nullptr) found.insert(found.end(), in_window.begin(), in_window.end());
  }
  g_list_free(windows);
  return found;
}

// "127.0.0.1:PORT", the fixture site's host and port.
std::string SiteOrigin() { return FixtureSite::Direct("").substr(std::string("http://").size()); }

std::string WindowTitle(GtkWindow* window) {
  const char* title = gtk_window_get_title(window);
  return title ? title : "";
}

// Under a display, with KLOVERTA_SCREENSHOTS set to a folder, the screen goes
// there for a person to look at.
void Screenshot(const char* name) {
  const char* folder = std::getenv("KLOVERTA_SCREENSHOTS");
  if (folder == nullptr) return;
  RunUntil([] { return false; }, 500);  // let the windows paint
  const std::string command = std::string("import -window root ") + folder + "/" + name + ".png";
  g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr);
}

TEST_F(ErrorPageTest, PopupTitledLikeTheAddressWindowShowsWhereItComesFrom) {
  Serve("/login",
        "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Логин и пароль</title></head>"
        "<body><p>Логин : <input name='l'></p><p>Пароль : <input name='p' type='password'></p></body></html>");
  Serve("/opener",
        "<!DOCTYPE html><html><head><title>opener</title></head>"
        "<body><script>window.open('/login', '_blank', 'width=380,height=100');</script></body></html>");
  Create(FixtureSite::Direct("/opener"));
  const std::string login = FixtureSite::Direct("/login");
  ASSERT_TRUE(RunUntil([&] {
    const std::vector<Popup> popups = Popups(Engine());
    return popups.size() == 1 && popups[0].address == login && WindowTitle(popups[0].window).starts_with("Логин");
  })) << Popups(Engine()).size();
  const Popup popup = Popups(Engine())[0];
  EXPECT_EQ(WindowTitle(popup.window), "Логин и пароль — " + SiteOrigin());
  EXPECT_FALSE(popup.editable);
  Screenshot("popup-login");
  gtk_widget_destroy(GTK_WIDGET(popup.window));
  EXPECT_TRUE(Popups(Engine()).empty());
}

TEST_F(ErrorPageTest, PopupThatDoesNotLoadShowsTheRussianPage) {
  const std::string failing = "http://127.0.0.1:" + std::to_string(FixtureSite::ClosedPort()) + "/popup";
  Serve("/opens-failing",
        "<!DOCTYPE html><title>opener</title><script>window.open('" + failing + "', '_blank');</script>");
  Create(FixtureSite::Direct("/opens-failing"));
  EXPECT_TRUE(RunUntil([&] {
    const std::vector<Popup> popups = Popups(Engine());
    return popups.size() == 1 && popups[0].address == failing &&
           WindowTitle(popups[0].window) ==
               std::string(kErrorTitle) + " — 127.0.0.1:" + std::to_string(FixtureSite::ClosedPort());
  })) << (Popups(Engine()).empty() ? "no window" : WindowTitle(Popups(Engine())[0].window));
  for (const Popup& popup : Popups(Engine())) gtk_widget_destroy(GTK_WIDGET(popup.window));
}

void CloseAll(WebKitWebView* main) {
  for (const Popup& popup : Popups(main)) gtk_widget_destroy(GTK_WIDGET(popup.window));
}

// The opener tries, every few milliseconds, to read the window it opened, to
// write a password form into it and to title it; its title tells how each
// try of the last round ended, and "stolen" once a read got anything of the
// page that came (the empty document every new window starts with is the
// opener's, as in every browser).
constexpr char kThief[] = R"(<!DOCTYPE html><title>thief</title><script>
const w = window.open('/dropped-login', '_blank');
let rounds = 0, stolen = false;
const attempt = f => {
  try { const got = f(); if (got && got != 'about:blank') stolen = true; return 'got'; } catch (e) { return e.name; }
};
setInterval(() => {
  const read = attempt(() => w.document.body.innerText);
  const href = attempt(() => w.location.href);
  const write = attempt(() => { w.document.body.innerHTML = '<form><input type=password></form>'; return ''; });
  const title = attempt(() => { w.document.title = 'Вход'; return ''; });
  document.title = (++rounds) + ' ' + [read, href, write, title].join(' ') + (stolen ? ' stolen' : '');
}, 20);
</script>)";

int RoundsOf(const std::string& title) { return std::atoi(title.c_str()); }

TEST_F(ErrorPageTest, OpenerGetsNothingOfTheErrorPageItsWindowShows) {
  FixtureSite::Client().Drop("/dropped-login");
  Serve("/thief", kThief);
  Create(FixtureSite::Direct("/thief"));
  const std::string failing = FixtureSite::Direct("/dropped-login");
  ASSERT_TRUE(RunUntil([&] {
    const std::vector<Popup> popups = Popups(Engine());
    return popups.size() == 1 && popups[0].address == failing &&
           WindowTitle(popups[0].window) == std::string(kErrorTitle) + " — " + SiteOrigin();
  })) << (Popups(Engine()).empty() ? "no window" : WindowTitle(Popups(Engine())[0].window));
  WebKitWebView* popup = Popups(Engine())[0].view;
  // Rounds tried since the page has been on screen.
  const int shown = RoundsOf(TitleOf(Engine()));
  ASSERT_TRUE(RunUntil([&] { return RoundsOf(TitleOf(Engine())) > shown + 5; })) << TitleOf(Engine());
  const std::string title = TitleOf(Engine());
  EXPECT_EQ(title.substr(title.find(' ')), " SecurityError SecurityError SecurityError SecurityError");
  // The page is as the program made it, in an origin of its own.
  EXPECT_THAT(RunScript(popup, "document.body.innerText"), ::testing::HasSubstr("Повторить"));
  EXPECT_EQ(RunScript(popup, "String(document.querySelector('input'))"), "null");
  EXPECT_EQ(TitleOf(popup), kErrorTitle);
  EXPECT_EQ(RunScript(popup, "location.protocol + ' ' + origin"), "kloverta: null");
  EXPECT_EQ(webkit_web_view_get_uri(popup), failing);
  CloseAll(Engine());
}

// An opener that stops the program's page on its way into the window (once
// the failed load has ended, while the window's empty document is still the
// opener's) keeps that document, which it writes into, where the page was to
// come. A page wins that race now and then, as this one does, in a round or
// a few. The window names the document it shows, not the failed address.
struct StopRace {
  WebKitWebView* opener = nullptr;
  std::string failing;
  bool stopped = false;
};

// The program asks for its page within the failed load's signal, which sets
// the view's address; the stop goes right after.
void StopOnItsWay(GObject* view, GParamSpec*, gpointer data) {
  auto* race = static_cast<StopRace*>(data);
  if (race->stopped || FailuresOf(race->failing) == 0 ||
      g_strcmp0(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)), race->failing.c_str()) != 0)
    return;
  race->stopped = true;
  g_idle_add_once(
      [](gpointer data) {
        webkit_web_view_evaluate_javascript(static_cast<StopRace*>(data)->opener, "stopAndWrite()", -1, nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
      },
      race);
}

TEST_F(ErrorPageTest, OpenerThatStopsTheProgramsPageGetsNoAddressForItsDocument) {
  constexpr int kRounds = 40;
  WebKitWebView* popup = nullptr;
  for (int round = 0; round < kRounds && popup == nullptr; ++round) {
    const std::string path = "/held-then-dropped-" + std::to_string(round);
    const std::string opener = "/stopper-" + std::to_string(round);
    FixtureSite::Client().Hold(path, testing::SiteClient::Holding::kNeverAnswer);
    Serve(opener, "<!DOCTYPE html><meta charset=utf-8><title>stopper</title><script>const w = window.open('" + path +
                      "', '_blank'); window.stopAndWrite = () => { w.stop(); w.document.title = 'Вход';"
                      " w.document.body.innerHTML = '<form><input type=password></form>'; };</script>");
    Create(FixtureSite::Direct(opener));
    ASSERT_TRUE(RunUntil([&] { return Popups(Engine()).size() == 1; }));
    WebKitWebView* view = Popups(Engine())[0].view;
    StopRace race{Engine(), FixtureSite::Direct(path)};
    const gulong hook = g_signal_connect(view, "notify::uri", G_CALLBACK(StopOnItsWay), &race);
    // The engine asks once more for an answer its connection lost.
    FixtureSite::Client().Drop(path);
    FixtureSite::Client().ReleaseHeld();
    ASSERT_TRUE(RunUntil([&] {
      return race.stopped && !webkit_web_view_is_loading(view) &&
             (TitleOf(view) == "Вход" || TitleOf(view) == kErrorTitle);
    })) << TitleOf(view);
    g_signal_handler_disconnect(view, hook);
    if (TitleOf(view) == "Вход") {
      popup = view;
    } else {
      CloseAll(Engine());
    }
  }
  // On a busy machine the stop may come too late every time: the race was
  // then never run, which says nothing either way.
  if (popup == nullptr) GTEST_SKIP() << "the page never won the race in " << kRounds << " rounds";
  // The opener's document, with its password field, is what the window shows.
  ASSERT_EQ(RunScript(popup, "location.href + ' ' + document.querySelectorAll('input').length"), "about:blank 1");
  const Popup shown = Popups(Engine())[0];
  EXPECT_EQ(WindowTitle(shown.window), "Вход — about:blank");
  EXPECT_EQ(shown.address, "");
  CloseAll(Engine());
}

// Every way a page has of reaching the program's scheme, with what it got;
// the view stays on the page, and no window opens.
constexpr char kReachOwn[] = R"(<!DOCTYPE html><title>reach</title><body><script>
const own = 'kloverta://page/';
const said = {};
const say = (what, how) => { said[what] = how; document.title = Object.keys(said).sort().map(k => k + '=' + said[k]).join(' '); };
fetch(own).then(() => say('fetch', 'got'), e => say('fetch', e.name));
const x = new XMLHttpRequest();
x.onload = () => say('xhr', 'got'); x.onerror = () => say('xhr', 'error');
try { x.open('GET', own); x.send(); } catch (e) { say('xhr', e.name); }
const f = document.createElement('iframe');
say('frame', 'none');
f.onload = () => { try { say('frame', 'read ' + f.contentDocument.location.href); } catch (e) { say('frame', e.name); } };
f.src = own; document.body.appendChild(f);
try { say('open', String(window.open(own))); } catch (e) { say('open', e.name); }
const i = new Image(); i.onload = () => say('image', 'got'); i.onerror = () => say('image', 'error'); i.src = own + 'x.png';
setTimeout(() => { location.href = own; }, 200);
setTimeout(() => { location.href = '/to-own'; }, 400);
setTimeout(() => { say('stayed', 'yes'); }, 1500);
</script></body>)";

TEST_F(ErrorPageTest, NoPageReachesTheProgramsOwnScheme) {
  Serve("/reach", kReachOwn);
  FixtureSite::Client().Serve("/to-own", "<html>moved</html>", "Location: kloverta://page/\r\n", "302 Found");
  const std::string reach = FixtureSite::Direct("/reach");
  Create(reach);
  ASSERT_TRUE(RunUntil([&] { return TitleOf(Engine()).find("stayed=yes") != std::string::npos; }))
      << TitleOf(Engine()) << " at " << view_->CurrentAddress();
  EXPECT_EQ(TitleOf(Engine()), "fetch=TypeError frame=none image=error open=null stayed=yes xhr=error");
  EXPECT_EQ(view_->CurrentAddress(), reach);
  EXPECT_TRUE(Popups(Engine()).empty());
}

TEST_F(ErrorPageTest, PopupAddressFollowsAMoveThatKeepsTheTitle) {
  Serve("/moves",
        "<!DOCTYPE html><title>same</title><script>setTimeout(() => history.pushState(null, '', "
        "'/moved-on'), 300);</script>");
  Serve("/opens-moving", "<!DOCTYPE html><title>opener</title><script>window.open('/moves', '_blank');</script>");
  Create(FixtureSite::Direct("/opens-moving"));
  EXPECT_TRUE(RunUntil([&] {
    const std::vector<Popup> popups = Popups(Engine());
    return popups.size() == 1 && popups[0].address == FixtureSite::Direct("/moved-on");
  })) << (Popups(Engine()).empty() ? "no window" : Popups(Engine())[0].address);
  ASSERT_EQ(Popups(Engine()).size(), 1u);
  EXPECT_EQ(WindowTitle(Popups(Engine())[0].window), "same — " + SiteOrigin());
  CloseAll(Engine());
}

// A page asks for 30 windows at load: ten open, each on its own page, the
// others get null; once one is closed, the page gets one more.
TEST_F(ErrorPageTest, WindowsAPageOpensAreCapped) {
  constexpr int kTries = 30;
  Serve("/thirty",
        "<!DOCTYPE html><html><head><title>thirty</title></head><body><script>"
        "let got = 0; for (let i = 0; i < 30; i++) if (window.open('/counted?p=pop' + i, '_blank')) ++got;"
        "document.title = 'got ' + got;</script></body></html>");
  Create(FixtureSite::Direct("/thirty"));
  const auto all_in = [&](std::size_t count) {
    const std::vector<Popup> popups = Popups(Engine());
    if (popups.size() != count) return false;
    for (const Popup& popup : popups) {
      if (!WindowTitle(popup.window).ends_with(":1:direct| — " + SiteOrigin())) return false;
    }
    return true;
  };
  ASSERT_TRUE(RunUntil([&] { return all_in(webkit_detail::kMostPageWindows); }, 60000)) << Popups(Engine()).size();
  EXPECT_EQ(TitleOf(Engine()), "got " + std::to_string(webkit_detail::kMostPageWindows));
  std::vector<std::string> addresses;
  for (const Popup& popup : Popups(Engine())) {
    const std::string name = WindowTitle(popup.window).substr(0, WindowTitle(popup.window).find(':'));
    EXPECT_EQ(popup.address, FixtureSite::Direct("/counted?p=" + name));
    addresses.push_back(popup.address);
  }
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(std::unique(addresses.begin(), addresses.end()), addresses.end());
  for (int i = webkit_detail::kMostPageWindows; i < kTries; ++i)
    EXPECT_EQ(SiteRequests("/counted?p=pop" + std::to_string(i)), 0) << i;

  const char* kOneMore = "String(!!window.open('/counted?p=again', '_blank'))";
  EXPECT_EQ(RunScript(Engine(), kOneMore), "false");
  gtk_widget_destroy(GTK_WIDGET(Popups(Engine())[0].window));
  EXPECT_EQ(RunScript(Engine(), kOneMore), "true");
  EXPECT_EQ(RunScript(Engine(), kOneMore), "false");
  EXPECT_TRUE(
      RunUntil([&] { return all_in(webkit_detail::kMostPageWindows) && SiteRequests("/counted?p=again") == 1; }));
  CloseAll(Engine());
  EXPECT_TRUE(Popups(Engine()).empty());
  // The main view goes on.
  view_->Navigate(FixtureSite::Direct("/counted?p=after-thirty"));
  EXPECT_TRUE(Settles("after-thirty:1:direct|", FixtureSite::Direct("/counted?p=after-thirty")));
}

// -- a page process that dies ---------------------------------------------------

constexpr char kLossTitle[] = "Страница перестала работать";

// The main view and the window its page opened share one page process; when
// it dies, each shows the program's page at its own address, «Обновить» and
// «Повторить» load each page again, and so does a navigation asked for later.
TEST_F(ErrorPageTest, PageProcessThatDiesIsToldInEveryViewAndRecovered) {
  Serve("/lost-opener", "<!DOCTYPE html><title>opener</title><script>window.open('/counted?p=lost-popup');</script>");
  const std::string opener = FixtureSite::Direct("/lost-opener");
  const std::string popup_page = FixtureSite::Direct("/counted?p=lost-popup");
  Create(opener);
  ASSERT_TRUE(RunUntil([&] {
    const std::vector<Popup> popups = Popups(Engine());
    return Settles("opener", opener) && popups.size() == 1 && TitleOf(popups[0].view) == "lost-popup:1:direct|";
  }));
  WebKitWebView* popup = Popups(Engine())[0].view;
  webkit_web_view_terminate_web_process(Engine());
  for (WebKitWebView* view : {Engine(), popup}) {
    SCOPED_TRACE(webkit_web_view_get_uri(view));
    EXPECT_TRUE(RunUntil([&] { return !webkit_web_view_is_loading(view) && TitleOf(view) == kLossTitle; }))
        << TitleOf(view);
    EXPECT_EQ(RunScript(view, "document.querySelector('h1').textContent"), kLossTitle);
    EXPECT_EQ(RunScript(view, "location.protocol + ' ' + origin"), "kloverta: null");
  }
  EXPECT_EQ(view_->CurrentAddress(), opener);
  EXPECT_EQ(Popups(Engine())[0].address, popup_page);
  EXPECT_EQ(WindowTitle(Popups(Engine())[0].window), std::string(kLossTitle) + " — " + SiteOrigin());
  EXPECT_EQ(RunScript(popup, "document.getElementById('retry').href"), popup_page);

  // «Повторить» in the window, «Обновить» in the main view; neither adds to
  // the history (the page itself took an entry at the same address).
  const auto history = [](WebKitWebView* view) {
    return webkit_back_forward_list_get_length(webkit_web_view_get_back_forward_list(view));
  };
  const guint popup_history = history(popup);
  const guint main_history = history(Engine());
  RunScript(popup, "document.getElementById('retry').click()");
  EXPECT_TRUE(RunUntil([&] { return TitleOf(popup) == "lost-popup:2:direct|"; })) << TitleOf(popup);
  view_->Refresh();
  ASSERT_TRUE(Settles("opener", opener));
  EXPECT_EQ(history(popup), popup_history);
  EXPECT_EQ(history(Engine()), main_history);
  CloseAll(Engine());

  // Lost again, then a navigation the program asks for goes through.
  webkit_web_view_terminate_web_process(Engine());
  ASSERT_TRUE(RunUntil([&] { return TitleOf(Engine()) == kLossTitle; }));
  const std::string after = FixtureSite::Direct("/counted?p=after-loss");
  view_->Navigate(after);
  EXPECT_TRUE(Settles("after-loss:1:direct|", after));
}

// This program's processes named `name` (as the kernel cuts it), however
// deep below it.
std::vector<pid_t> OwnProcesses(const std::string& name) {
  std::map<pid_t, std::pair<pid_t, std::string>> all;
  GDir* dir = g_dir_open("/proc", 0, nullptr);
  while (const char* entry = g_dir_read_name(dir)) {
    gchar* stat = nullptr;
    if (!g_ascii_isdigit(entry[0]) ||
        !g_file_get_contents((std::string("/proc/") + entry + "/stat").c_str(), &stat, nullptr, nullptr))
      continue;
    const std::string text = stat;
    g_free(stat);
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    all[std::atoi(entry)] = {std::atoi(text.c_str() + close + 4), text.substr(open + 1, close - open - 1)};
  }
  g_dir_close(dir);
  std::vector<pid_t> found;
  for (const auto& [pid, process] : all) {
    if (process.second != name) continue;
    for (pid_t up = process.first; up > 1; up = all.contains(up) ? all[up].first : 0) {
      if (up == getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// A page's blobs are held by the network process, where neither the page
// process's limit nor the guard sees them: that process is stopped too once
// it holds too much, and a new one serves the view.
TEST_F(ErrorPageTest, PageThatStoresItsMemoryInTheNetworkProcessIsStopped) {
  Serve("/blob-hog",
        "<!DOCTYPE html><title>blob-hog</title><script>const kept = []; let n = 0;"
        "const step = () => { const a = new Uint8Array(32 << 20); for (let i = 0; i < a.length; i += 4096) a[i] = 1;"
        " kept.push(new Blob([a])); document.title = 'stored ' + (++n * 32);"
        " if (n * 32 < 1536) setTimeout(step, 20); };"
        "step();</script>");
  Create(FixtureSite::Direct("/counted?p=before-blobs"));
  ASSERT_TRUE(Settles("before-blobs:1:direct|", FixtureSite::Direct("/counted?p=before-blobs")));
  const std::vector<pid_t> before = OwnProcesses("WebKitNetworkPr");
  ASSERT_EQ(before.size(), 1u);
  view_->Navigate(FixtureSite::Direct("/blob-hog"));
  EXPECT_TRUE(RunUntil([&] { return TitleOf(Engine()) == "stored 1536"; }, 60000)) << TitleOf(Engine());
  EXPECT_TRUE(RunUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(before[0])); }))
      << "the network process holds the page's blobs";
  view_->Navigate(FixtureSite::Direct("/counted?p=after-blobs"));
  EXPECT_TRUE(Settles("after-blobs:1:direct|", FixtureSite::Direct("/counted?p=after-blobs")));
}

// A page that allocates without ever letting its process look is stopped
// from outside, and its view says the page ran out of memory.
TEST_F(ErrorPageTest, PageThatTakesAllTheMemoryIsStopped) {
  constexpr guint kSmallLimitMib = 300;
  Serve("/hog",
        "<!DOCTYPE html><title>hog</title><script>const a = [];"
        " for (;;) a.push(new Float64Array(1 << 20).fill(1));</script>");
  Create(FixtureSite::Direct("/counted?p=before-hog"));
  ASSERT_TRUE(Settles("before-hog:1:direct|", FixtureSite::Direct("/counted?p=before-hog")));
  webkit_detail::MemoryGuardOf(Engine())->Watch(kSmallLimitMib);
  view_->Navigate(FixtureSite::Direct("/hog"));
  EXPECT_TRUE(RunUntil([&] { return TitleOf(Engine()) == kLossTitle; }, 60000)) << TitleOf(Engine());
  EXPECT_EQ(RunScript(Engine(), "document.querySelector('h1').textContent"), "Странице не хватило памяти");
  EXPECT_EQ(view_->CurrentAddress(), FixtureSite::Direct("/hog"));
}

// The guard reads every process's files each second; a read that fails (a
// process that ends meanwhile fails it with ESRCH, a folder with EISDIR)
// gives nothing, and never ends the program.
TEST(MemoryGuardTest, AFileThatCannotBeReadGivesNothing) {
  const struct {
    const char* path;
    bool read;
  } rows[] = {{"/proc/self/stat", true}, {"/proc/self", false}, {"/proc/0/stat", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(!webkit_detail::ProcessFileText(row.path).empty(), row.read);
  }
}

TEST(ProcessLossHtmlTest, SaysWhatHappenedAndRetriesOnlyAWebAddress) {
  const struct {
    bool out_of_memory;
    const char* heading;
  } rows[] = {{false, "Страница перестала работать"}, {true, "Странице не хватило памяти"}};
  for (const auto& row : rows) {
    const std::string page = webkit_detail::ProcessLossHtml("http://vk.com/'\"><script>", row.out_of_memory);
    EXPECT_NE(page.find(std::string("<h1>") + row.heading + "</h1>"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("href=\"http://vk.com/&#39;&quot;&gt;&lt;script&gt;\">Повторить</a>"), std::string::npos);
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(webkit_detail::ProcessLossHtml("about:blank", row.out_of_memory).find("<a "), std::string::npos);
  }
}

TEST_F(ErrorPageTest, LongAddressFailsAtItsOwnAddressShownByItsEnds) {
  const std::string failing = std::string(kNoProxyHere) + "/video?q=" + std::string(120, 'z');
  Create(failing);
  ASSERT_TRUE(NewErrorPage(failing));
  EXPECT_EQ(Text(".address"),
            std::string(kNoProxyHere) + "/video?q=" + std::string(33, 'z') + "…" + std::string(24, 'z'));
  Screenshot("error-page");
}

}  // namespace
}  // namespace kloverta

int main(int argc, char** argv) {
  return kloverta::testing::RunTestsBesideTheSite(argc, argv, [](int& argc, char**& argv) {
    // The proxy listens nowhere: only the fixture site and the name that does
    // not resolve are reached directly.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(kloverta::testing::FixtureSite::ClosedPort());
    const std::string direct = "127.0.0.1," + kloverta::UnresolvableHost();
    setenv("http_proxy", proxy.c_str(), 1);
    setenv("no_proxy", direct.c_str(), 1);
    gtk_init(&argc, &argv);
    g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    g_signal_add_emission_hook(g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), 0, kloverta::CountFailure,
                               GINT_TO_POINTER(2), nullptr);
    g_signal_add_emission_hook(g_signal_lookup("load-failed-with-tls-errors", WEBKIT_TYPE_WEB_VIEW), 0,
                               kloverta::CountFailure, GINT_TO_POINTER(1), nullptr);
  });
}
