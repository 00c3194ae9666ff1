"""What a scan lets through, and what it does not: the page is fetched with the
view's own request headers; an address built with a character the view
would drop or change is shown in the address window but not opened; input
that comes while the scan waits (for a stalled page, for the view's cookies,
for the desktop's proxy) reaches no control until the scan has ended, and
then arrives in order; losing the X server during a fetch ends the program
within about a second, with nothing left behind.

Real program, real X server (Xvfb) with a real window manager (openbox),
real input (xdotool), and a fixture site as its proxy on 127.0.0.1: here the
desktop's proxy, through a stand-in for GLib's PAC runner on the session bus
that the test can hold (e2e/pac_runner.py)."""
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e import expected, harness, pages  # noqa: E402
from e2e.harness import ADDRESS_CAPTION, MAIN_CAPTION, ended, wait_until  # noqa: E402
from e2e.pac_runner import PacRunner  # noqa: E402
from test_ending import open_page, press, private_folders, started_session  # noqa: E402
from test_features import ADDRESS_BOX, FREE_AREA  # noqa: E402
from test_shell import centre, main_controls  # noqa: E402

QUALITY_720 = "Quality720Button"
SEARCH_BOX = "SearchBox"
SEARCH_BUTTON = "SearchButton"
REFRESH = "RefreshButton"
# The headers by which a server could tell two clients apart.
IDENTITY = ("Accept", "Accept-Encoding", "Accept-Language", "User-Agent", "Upgrade-Insecure-Requests", "Connection",
            "Proxy-Connection")
# "About a second" from the loss of the display to the end of the program,
# with room for a loaded machine.
DISPLAY_LOSS_BOUND_SECONDS = 3


def identity(request):
    return {name: request["headers"].get(name) for name in IDENTITY}


def search_text(s):
    """The text of the search field, read from the accessibility tree."""
    fields = [n["text"] for n in main_controls(s) if n["role"] == "text"]
    return fields[0] if fields else None


def seen(s):
    """(the text of the search field, the items of any menu on screen), from
    one reading of the accessibility tree."""
    nodes = s.accessible()
    fields = [n["text"] for n in nodes if n["window"] == MAIN_CAPTION and n["depth"] == 3 and n["role"] == "text"]
    menu = [n["name"] for n in nodes if n["role"] == "menu item" and "showing" in n["states"]]
    return (fields[0] if fields else None), menu


def network_processes(s):
    found = []
    for pid in s.group_alive("program"):
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip().startswith("WebKitNetwork"):
                    found.append(pid)
        except OSError:
            pass
    return found


def desktop_proxy_session(name):
    """A session whose proxy is the desktop's, in automatic mode: every
    address the view or the fetch looks up goes to the PAC runner, which
    names the fixture site."""
    s = harness.Session(name).start()
    for k in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"):
        s.env.pop(k, None)
    settings = os.path.join(s.home, ".config", "glib-2.0", "settings")
    os.makedirs(settings)
    with open(os.path.join(settings, "keyfile"), "w") as f:
        # The runner answers for the script; nobody fetches it.
        f.write("[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:%d/proxy.pac'\n"
                "ignore-hosts=@as []\n" % s.site.port)
    s.env.update(GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME")
    runner = PacRunner(s.env["DBUS_SESSION_BUS_ADDRESS"], s.site.proxy)
    s.launch()
    wid = s.wait_window(MAIN_CAPTION, 30)
    loaded = s.wait_loaded(0, "search", 30)
    return s, runner, wid, loaded


class InputDuringAScanTest(harness.ProgramTest):
    """A click into the search field, Ctrl+A, typed text and a right click,
    sent during each of the scan's waits: the field is unchanged and no menu
    is up while the scan waits; once it has ended, the field holds exactly
    the typed text, its menu comes, and the address window after it."""

    @classmethod
    def setUpClass(cls):
        cls.s, cls.runner, cls.wid, cls.loaded = desktop_proxy_session("guard-input")

    @classmethod
    def tearDownClass(cls):
        cls.runner.close()
        cls.s.close()

    def test_input_waits_for_the_end_of_the_scan(self):
        self.assertIsNotNone(self.loaded, "the start page did not load through the desktop's proxy")
        # (what the scan waits for, the page, how the wait is made long,
        # the sign that the scan is in it, how it ends, whether the program
        # answers the accessibility tree meanwhile)
        rows = [
            ("a stalled page", "stall", lambda: None, self.fetch_seen("stall"), self.s.site.release_held, False),
            ("the view's cookies", "a", self.stop_network, self.no_fetch_yet("a"), self.continue_network, True),
            ("the desktop's proxy", "a", self.runner.hold, self.proxy_held, self.runner.release, True),
        ]
        for (wait, key, lengthen, inside, end, answers), typed in zip(rows, ("abc", "def", "ghi")):
            with self.subTest(wait=wait):
                self.one_row(key, lengthen, inside, end, answers, typed)

    def one_row(self, key, lengthen, inside, end, answers, typed):
        s = self.s
        self.assertIsNotNone(open_page(s, self.wid, key), "the page did not load")
        before = search_text(s)
        self.assertNotEqual(before, typed)
        lengthen()
        try:
            mark = press(s, self.wid, QUALITY_720)
            self.assertTrue(inside(mark), "the scan was not seen waiting")
            s.click_client(self.wid, *centre(SEARCH_BOX))
            s.key("ctrl+a")
            s.type(typed)
            # The field's own menu, and the address window once it has closed.
            s.click_client(self.wid, *centre(SEARCH_BOX), button=3)
            if answers:
                during = seen(s)
                self.assertTrue(inside(mark), "the scan stopped waiting before the field was read")
                self.assertEqual(during, (before, []), "input reached the controls during the scan")
        finally:
            end()
        self.assertIsNotNone(s.site.wait_request(pages.URL[key], 30, since=mark), "the page was never fetched")
        after = wait_until(lambda: (lambda state: state if state[0] == typed and state[1] else None)(seen(s)), 30)
        self.assertTrue(after, "after the scan: %r" % (seen(s),))
        self.assertEqual(s.windows_titled(ADDRESS_CAPTION), [], "the address window opened while the menu is up")
        s.key("Escape")
        window = s.wait_window(ADDRESS_CAPTION, 10)
        self.assertIsNotNone(window, "the address window did not open once the menu closed")
        s.run(["wmctrl", "-i", "-c", str(window)], check=False)
        self.assertTrue(wait_until(lambda: not s.windows_titled(ADDRESS_CAPTION), 5), "the address window stays")

    # -- the waits --------------------------------------------------------

    def fetch_seen(self, key):
        return lambda mark: self.s.site.wait_for(
            lambda e: e["kind"] == "request" and e["url"] == pages.URL[key] and e["n"] >= 2, 20, since=mark)

    def no_fetch_yet(self, key):
        return lambda mark: not self.s.site.requests(mark, lambda e: e["url"] == pages.URL[key])

    def proxy_held(self, mark):
        # The fetch asks for the page's origin; the page itself is idle.
        held = self.runner.wait_held(lambda address: address.startswith("http://vk.com"), 20)
        return held is not None and self.no_fetch_yet("a")(mark)

    def stop_network(self):
        """The engine's network process, which keeps the cookies, stops
        answering: the scan waits its full time for them."""
        self.stopped = network_processes(self.s)
        self.assertTrue(self.stopped, "no network process of the engine")
        for pid in self.stopped:
            os.kill(pid, signal.SIGSTOP)

    def continue_network(self):
        for pid in self.stopped:
            os.kill(pid, signal.SIGCONT)


class BuiltAddressTest(harness.ProgramTest):
    """A visitor's comment builds the address: one the view would open as
    written is opened; one with a tab, a soft hyphen or a Cyrillic letter in
    its host is shown in the address window and not opened. Every row's
    fetch asks with the view's headers for the same page."""

    PATH = "/page_b"
    ROWS = [
        # (name, what the comment makes the address start with, opened)
        ("plain", b"http://cs9030.vk.me/u1/", True),
        ("tab", b"http://vk.com\t.evil.example/u1/", False),
        ("soft hyphen", b"http://vk.com\xad.evil.example/u1/", False),
        ("Cyrillic host", "http://vk.сom/u1/".encode("cp1251"), False),
    ]

    @classmethod
    def setUpClass(cls):
        cls.s, cls.wid, cls.start_load = started_session("guard-address")

    def test_built_addresses(self):
        for name, start, opened in self.ROWS:
            with self.subTest(address=name):
                self.one_row(start, opened)

    def page_with(self, start):
        body = pages.page("guard", "Видео guard", "<h1>Видеозапись</h1>@@COMMENT@@")
        comment = (b'<div class="comment">playerContainerHTML::' + start + b'video/ 1234567890</div>\n'
                   b'<div class="comment">vtag:::0badc0ffee</div>')
        return body.replace(b"@@COMMENT@@", comment)

    def one_row(self, start, opened):
        s = self.s
        body = self.page_with(start)
        built, navigate = expected.scan(720, body, pages.URL["b"].encode())
        self.assertTrue(navigate and built.startswith(start), built)
        s.site.programmed[self.PATH] = dict(body=body, type="text/html; charset=windows-1251")
        # From the search page, wherever the last row left the view.
        mark = s.site.mark()
        s.click_client(self.wid, *centre(SEARCH_BUTTON))
        self.assertIsNotNone(s.wait_loaded(mark, "search"), "no search page")
        mark = s.open_link(self.wid, "b")
        self.assertIsNotNone(s.wait_loaded(mark, "guard"), "the page did not load")
        views = s.site.requests(mark, lambda e: e["url"] == pages.URL["b"])
        mark = press(s, self.wid, QUALITY_720)
        fetch = s.fetch_after_press(mark, pages.URL["b"], lambda: press(s, self.wid, QUALITY_720))
        self.assertIsNotNone(fetch, "the page was not fetched")
        elsewhere = lambda e: e["kind"] == "request" and e["host"] != pages.SITE  # noqa: E731
        if opened:
            self.assertIsNotNone(s.site.wait_for(elsewhere, 15, since=fetch["seq"]), "the address was not opened")
            # The next row starts from a view that is done loading.
            self.assertIsNotNone(s.wait_loaded(fetch["seq"], "direct"), "the opened address did not load")
        else:
            self.check_not_opened(built, fetch, elsewhere)
        self.assertEqual(identity(fetch), identity(views[-1]), "the fetch does not ask as the view asks")

    def check_not_opened(self, built, fetch, elsewhere):
        s = self.s
        # Refreshing runs after the scan, and reloads the page only if the
        # view is still on it.
        s.click_client(self.wid, *centre(REFRESH))
        reload = s.site.wait_beacon(15, since=fetch["seq"], ev="load", page="guard")
        self.assertEqual([e["url"] for e in s.site.entries(fetch["seq"], elsewhere)], [], "something was opened")
        self.assertIsNotNone(reload, "the view left the page")
        self.assertEqual(self.address_shown(), built.decode("cp1251"), "the address window shows another text")

    def address_shown(self):
        s = self.s
        s.click_client(self.wid, *FREE_AREA, button=3)
        found = wait_until(lambda: s.windows_titled(ADDRESS_CAPTION), 10)
        self.assertTrue(found, "no address window")
        s.set_clipboard("sentinel")
        s.click_client(found[0], *ADDRESS_BOX)
        s.key("ctrl+a", "ctrl+c")
        text = wait_until(lambda: (lambda c: c if c != "sentinel" else None)(s.clipboard()), 5)
        s.run(["wmctrl", "-i", "-c", str(found[0])], check=False)
        wait_until(lambda: not s.windows_titled(ADDRESS_CAPTION), 5)
        return text


class DisplayLossDuringAFetchTest(unittest.TestCase):
    """The X server goes away while a page trickles in: the fetch gives up
    at once, and the program ends as GDK ends it, with its folder gone."""

    def test_x_server_killed_during_a_trickle(self):
        s, wid, loaded = started_session("guard-display")
        try:
            self.assertIsNotNone(wid, "no main window")
            self.assertIsNotNone(open_page(s, wid, "trickle"), "the trickling page did not load")
            mark = press(s, wid, QUALITY_720)
            fetch = s.fetch_after_press(mark, pages.URL["trickle"], lambda: press(s, wid, QUALITY_720), 20)
            self.assertIsNotNone(fetch, "the page was not fetched")
            page_file = wait_until(lambda: [os.path.join(f, "Temp.html") for f in private_folders(s)
                                            if os.path.exists(os.path.join(f, "Temp.html"))], 10)
            self.assertTrue(page_file, "no page file during the fetch")
            folders = private_folders(s)
            xvfb = s.procs["xvfb"]
            xvfb.kill()
            xvfb.wait(10)
            code, seconds = ended(s, 15)
            end = s.site.wait_for(lambda e: e["kind"] == "trickle-end", 10, since=mark)
            print("\nmeasured: the program ended %.2f s after the X server, exit code %s; the server saw the "
                  "fetch end after %s s" % (seconds, code, end and end["seconds"]), file=sys.stderr)
            self.assertEqual(code, 1, "exit code after the display was lost")
            self.assertLessEqual(seconds, DISPLAY_LOSS_BOUND_SECONDS, "the fetch outlived the display")
            self.assertEqual(end and end["reason"], "client-closed", end)
            self.assertFalse(os.path.exists(page_file[0]), "Temp.html left behind")
            self.assertEqual([f for f in folders if os.path.exists(f)], [], "private folder left behind")
        finally:
            s.close()


if __name__ == "__main__":
    harness.main(__doc__)
