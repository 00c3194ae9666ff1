"""The program's features on a desktop: the search, the three quality buttons
(page fetch with the view's cookies and identity, scan, open), what a failed
fetch or a page without markers does, page text that builds an address off
the web (never opened), "Temp.html" left alone, and the
address window with the clipboard.

Real program, real X server (Xvfb) with a real window manager (openbox),
real input (xdotool), and a fixture site as its proxy on 127.0.0.1."""
import os
import re
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e import expected, harness, pages, pixels  # noqa: E402
from e2e.harness import ADDRESS_CAPTION, MAIN_CAPTION, wait_until  # noqa: E402
from fixture import layout  # noqa: E402
from test_shell import CONTROLS, centre, fragment_words, main_controls  # noqa: E402

BUTTON = {0: "Quality240360Button", 720: "Quality720Button", 480: "Quality480Button"}  # quality -> control
FREE_AREA = (360, 15)               # between the search button and "<<<"

# The address window's controls: role, name or text, x, y, w, h (the
# places as the layout table has them).
ADDRESS_CONTROLS = [(role, text) + layout.rect(symbol) for symbol, role, text in [
    ("LoginLabel", "label", "Логин :"),
    ("LoginBox", "text", ""),
    ("PasswordLabel", "label", "Пароль :"),
    ("PasswordBox", "password text", ""),
    ("VideoAddressLabel", "label", "Адрес видеофайла :"),
    ("VideoAddressBox", "text", None),
]]
ADDRESS_BOX = layout.centre("VideoAddressBox")
LOGIN_BOX = layout.centre("LoginBox")

# The folder the program keeps its page file in, as mkdtemp names it.
PRIVATE_FOLDER = re.compile(r"^kloverta-[A-Za-z0-9]{6}$")
TEMP_CONTENT = b"<html>a Temp.html that is not the program's \xc2\xa0 1234567890</html>\n"


def cookie_pairs(header):
    return sorted(p.strip() for p in (header or "").split(";") if p.strip())


def snapshot(path):
    with open(path, "rb") as f:
        data = f.read()
    st = os.stat(path)
    return data, st.st_mtime_ns, st.st_ino


class FeaturesTest(harness.ProgramTest):
    @classmethod
    def setUpClass(cls):
        cls.s = s = harness.Session("features").start()
        # Files named as the program's page file, in every place it might
        # wrongly use: the working folder and the temporary folders.
        cls.planted = {}
        for folder in (s.work, s.tmp, s.runtime, "/tmp"):
            path = os.path.join(folder, "Temp.html")
            if not os.path.exists(path):
                with open(path, "wb") as f:
                    f.write(TEMP_CONTENT)
                cls.planted[path] = True
            else:
                cls.planted[path] = False  # somebody else's: only watched
        cls.before = {p: snapshot(p) for p in cls.planted}
        cls.listing = {d: set(os.listdir(d)) for d in (s.work, s.tmp, s.runtime, "/tmp")}
        cls.private_folders = []
        s.launch()
        cls.wid = s.wait_window(MAIN_CAPTION, 30)
        cls.start_load = s.wait_loaded(0, "search", 30)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.s.close()
        finally:
            for path, ours in cls.planted.items():
                if ours:
                    try:
                        os.remove(path)
                    except OSError:
                        pass

    def tearDown(self):
        super().tearDown()
        # No address window or dialog is left for the next test.
        for wid in self.s.windows_titled(ADDRESS_CAPTION):
            self.s.run(["wmctrl", "-i", "-c", str(wid)], check=False)
        self.assertTrue(wait_until(lambda: not self.s.windows_titled(ADDRESS_CAPTION), 15),
                        "the address window did not close")

    # -- helpers --------------------------------------------------------------

    def open_page(self, key, page=None):
        b = self.s.open_page(self.wid, key, page)
        self.assertIsNotNone(b, "page %s did not load after a click on its link" % key)
        return b

    def press(self, quality):
        mark = self.s.site.mark()
        self.s.click_client(self.wid, *centre(BUTTON[quality]))
        return mark

    def press_and_fetch(self, key, quality, timeout=30):
        """A press on the page `key` just loaded, once its fetch has come (see
        fetch_after_press): the mark before the press, and the fetch or None."""
        mark = self.press(quality)
        return mark, self.s.fetch_after_press(mark, pages.URL[key], lambda: self.press(quality), timeout)

    def open_address_window(self, at=None, button_window=None):
        """Right click (on the main window's free area unless told) and the window that opens."""
        old = set(self.s.windows_titled(ADDRESS_CAPTION))
        if at is None:
            self.s.click_client(button_window or self.wid, *FREE_AREA, button=3)
        else:
            at()
        wid = wait_until(lambda: [w for w in self.s.windows_titled(ADDRESS_CAPTION) if w not in old], 10)
        self.assertTrue(wid, "a right click opened no address window")
        self.assertTrue(wait_until(lambda: len(self.address_controls()) == len(ADDRESS_CONTROLS), 5),
                        "the address window has not its controls")
        return wid[0]

    def copy_address_box(self, wid):
        """Selects all of the address field, copies it, and returns the clipboard."""
        self.s.set_clipboard("sentinel-before-copy")
        self.s.click_client(wid, *ADDRESS_BOX)
        self.wait_focus_on_address_box()
        self.s.key("ctrl+a", "ctrl+c")
        return wait_until(lambda: (lambda c: c if c != "sentinel-before-copy" else None)(self.s.clipboard()), 3) \
            or self.s.clipboard()

    def wait_focus_on_address_box(self):
        """Keys go where the focus is: wait until the address field has it."""
        self.assertTrue(wait_until(lambda: (lambda f: f and "focused" in f[-1]["states"])(self.address_controls()), 5),
                        "the address field did not take the focus")

    def address_shown(self):
        """The text of the address field of a freshly opened address window, via the clipboard."""
        wid = self.open_address_window()
        text = self.copy_address_box(wid)
        self.s.run(["wmctrl", "-i", "-c", str(wid)], check=False)
        self.assertTrue(wait_until(lambda: not self.s.windows_titled(ADDRESS_CAPTION), 15),
                        "the address window did not close")
        return text

    def address_controls(self):
        nodes = [n for n in self.s.accessible() if n["window"] == ADDRESS_CAPTION]
        return [n for n in nodes if n["depth"] == 3]

    def watch_private_folder(self):
        """New folders in the runtime and temporary folders while a scan runs."""
        for folder in (self.s.runtime, self.s.tmp, "/tmp"):
            for name in set(os.listdir(folder)) - self.listing.get(folder, set()):
                path = os.path.join(folder, name)
                if not PRIVATE_FOLDER.match(name):
                    continue  # other programs' folders
                if os.path.isdir(path) and path not in [p for p, _ in self.private_folders]:
                    self.private_folders.append((path, stat.S_IMODE(os.stat(path).st_mode)))

    # -- the address window ---------------------------------------------------

    def test_01_address_window_after_start(self):
        self.assertIsNotNone(self.start_load, "the start page did not load")
        wid = self.open_address_window()
        g = self.s.geometry(wid)
        self.assertEqual((g.w, g.h), (380, 100), g)
        ox, oy, ow, oh = g.outer
        self.assertLessEqual(abs(ox - (1280 - ow) // 2), 1, g)
        self.assertLessEqual(abs(oy - (1024 - oh) // 2), 1, g)
        actions = self.s.prop(wid, "_NET_WM_ALLOWED_ACTIONS")
        self.assertIn("_NET_WM_ACTION_MINIMIZE", actions)
        self.assertIn("_NET_WM_ACTION_CLOSE", actions)
        self.assertNotIn("_NET_WM_ACTION_RESIZE", actions, "the address window can be resized")
        self.assertNotIn("_NET_WM_ACTION_MAXIMIZE_HORZ", actions, "the address window can be maximised")
        self.s.xdotool("windowsize", wid, 600, 300)
        # The window manager takes requests in turn: once a move asked for
        # after the size is done, the size has been answered.
        self.s.xdotool("windowmove", "--sync", wid, g.x + 10, g.y + 10)
        g2 = self.s.geometry(wid)
        self.assertEqual((g2.w, g2.h), (380, 100), "the address window took another size")
        self.assertNotIn("WM_TRANSIENT_FOR(WINDOW)", self.s.prop(wid, "WM_TRANSIENT_FOR"), "owned by another window")
        self.assertNotIn("_NET_WM_STATE_MODAL", self.s.prop(wid, "_NET_WM_STATE"))
        found = self.address_controls()
        self.assertEqual([(n["role"], n["win"]) for n in found], [(r, [x, y, w, h]) for r, _, x, y, w, h in ADDRESS_CONTROLS])
        for node, (role, text, *_rest) in zip(found, ADDRESS_CONTROLS):
            if role == "label":
                self.assertEqual(node["text"], text)
        self.assertEqual(found[-1]["text"] if found else None, "", "the address field is not empty after the start")
        # Tab order inside: login, password, address, and round again.
        self.s.click_client(wid, *LOGIN_BOX)
        seen = []
        for _ in range(3):
            before = [i for i, n in enumerate(self.address_controls()) if "focused" in n["states"]]
            self.s.key("Tab")
            seen.append(wait_until(lambda: (lambda now: now if now != before else None)(
                [i for i, n in enumerate(self.address_controls()) if "focused" in n["states"]]), 5))
        self.assertEqual(seen, [[3], [5], [1]], "Tab in the address window (indices of its controls)")
        # Copying from an empty field: the field holds nothing but what is typed.
        self.s.click_client(wid, *ADDRESS_BOX)
        self.s.key("End")
        self.s.type("X")
        self.assertEqual(self.copy_address_box(wid), "X")
        self.s.screenshot("address-window-empty.png")
        # Its close box closes it; the program goes on.
        self.s.close_box(wid)
        self.assertTrue(wait_until(lambda: not self.s.windows_titled(ADDRESS_CAPTION), 10), "close box did nothing")
        self.assertIsNone(self.s.program.poll())

    # -- search ---------------------------------------------------------------

    def search(self, typed):
        shown = lambda: [n["text"] for n in main_controls(self.s) if n["role"] == "text"]
        # xdotool types a letter the keyboard map lacks by remapping a spare
        # key for a moment; on a busy machine the field can read the key
        # before the new map and lose the letter. That is the typist's
        # fault, not the program's: type it again.
        for _ in range(3):
            self.s.click_client(self.wid, *centre("SearchBox"))
            self.s.key("ctrl+a", "BackSpace")
            self.s.type(typed)
            if wait_until(lambda: shown() == [typed], 5):
                break
        self.assertEqual(shown(), [typed], "typing into the search field went wrong")
        mark = self.s.site.mark()
        self.s.click_client(self.wid, *centre("SearchButton"))
        return mark

    def test_02_search_words_reach_the_page_in_the_fragment(self):
        # typed -> the words the program searches for: its texts are
        # Windows-1251, where a letter that code page lacks becomes "?".
        # (xdotool types non-ASCII capitals as small letters, so none is used.)
        cases = [("  Песни под гитару  KVN 2024  ", None), ("   ", None), (" über 日本 ", "?ber ??"),
                 ("квн лучшее", None)]
        for typed, words in cases:
            with self.subTest(words=typed):
                words = words if words is not None else expected.trim_spaces(typed)
                mark = self.search(typed)
                req = self.s.site.wait_request("http://vk.com/gsearch.php?" + pages.START_QUERY, 15, since=mark)
                self.assertIsNotNone(req, "no search page request")
                b = self.s.wait_loaded(mark, "search")
                self.assertIsNotNone(b, "the search page's script never reported")
                self.assertTrue(b["hash"].startswith(pages.FRAGMENT_HEAD) and b["hash"].endswith(pages.FRAGMENT_TAIL),
                                b["hash"])
                self.assertEqual(fragment_words(b["hash"]), words, b["hash"])
                self.assertEqual(self.address_shown(), expected.search_address(words))
        g = self.s.geometry(self.wid)
        wid = self.open_address_window()
        self.s.screenshot("address-window.png")
        ga = self.s.geometry(wid)
        pixels.write_png(os.path.join(self.s.out, "address-window-only.png"),
                         self.s.screenshot().crop(*ga.outer))
        pixels.write_png(os.path.join(self.s.out, "main-window-search.png"), self.s.screenshot().crop(*g.outer))

    # -- quality buttons ------------------------------------------------------

    def check_fetch(self, key, mark, view_request, quality):
        fetch = self.s.fetch_after_press(mark, pages.URL[key], lambda: self.press(quality))
        self.assertIsNotNone(fetch, "the page was not fetched again")
        self.assertEqual(fetch["headers"].get("User-Agent"), view_request["headers"].get("User-Agent"),
                         "the fetch does not carry the view's User-Agent")
        want = sorted(["%s=%s" % pages.SEARCH_COOKIE, "%s=%s" % pages.SCRIPT_COOKIE,
                       "%s=%s" % (pages.VIDEO_COOKIE_NAME, key)])
        self.assertEqual(cookie_pairs(fetch["headers"].get("Cookie")), want,
                         "the fetch does not carry the view's cookies (the view sent %r)" %
                         view_request["headers"].get("Cookie"))
        return fetch

    def view_request_of(self, key, mark):
        reqs = self.s.site.requests(mark, lambda e: e["url"] == pages.URL[key])
        self.assertTrue(reqs, "the view did not request %s" % key)
        return reqs[-1]

    def test_03_quality_buttons_open_the_direct_address(self):
        cases = [("new0", 0), ("new0", 720), ("new0", 480), ("new1", 0), ("old", 720), ("old", 480)]
        for key, quality in cases:
            with self.subTest(page=key, quality=quality):
                body = pages.route("vk.com", pages.URL[key][len("http://vk.com"):], 1)["body"]
                address, navigate = expected.scan(quality, body, pages.URL[key].encode())
                self.assertTrue(navigate)
                address = address.decode("ascii")
                mark = self.s.site.mark()
                self.open_page(key)
                view = self.view_request_of(key, mark)
                mark = self.press(quality)
                fetch = self.check_fetch(key, mark, view, quality)
                direct = self.s.site.wait_request(address, 20, since=mark)
                self.assertIsNotNone(direct, "the view did not open %s; it asked for %r" % (
                    address, [e["url"] for e in self.s.site.requests(mark) if "/beacon" not in e["url"]]))
                self.assertGreater(direct["seq"], fetch["seq"])
                self.assertIn("text/html", direct["headers"].get("Accept", ""), "not the view's request")
                if (key, quality) == ("old", 720):
                    self.s.wait_loaded(mark, "direct", 10)
                    self.assertEqual(self.address_shown(), address)

    def test_04_page_without_markers(self):
        for quality, want in ((720, ".720.mp4"), (480, ".480.mp4"), (0, pages.URL["nomark"])):
            with self.subTest(quality=quality):
                mark = self.s.site.mark()
                self.open_page("nomark")
                view = self.view_request_of("nomark", mark)
                mark = self.press(quality)
                fetch = self.check_fetch("nomark", mark, view, quality)
                # A right click waits for the scan's end.
                self.assertEqual(self.address_shown(), want)
                if quality == 0:
                    # the page address itself is long enough: the view goes there again
                    self.assertIsNotNone(self.s.site.wait_request(pages.URL["nomark"], 15, since=fetch["seq"] + 1),
                                         "the view was not sent to the page address again")
                    self.s.wait_loaded(fetch["seq"] + 1, "nomark")
                after = self.opened_since(fetch, "nomark")
                self.assertEqual(after, [pages.URL["nomark"]] if quality == 0 else [], "something else was opened")

    def opened_since(self, fetch, key):
        """What the view asked for after the fetch, and before a reload of
        the page `key` given once the scan has ended: the view takes its
        commands in turn, and the reload loads `key` only if the view is
        still there. Beacons are left out, except a hostile page's."""
        marker = self.s.site.mark()
        self.s.click_client(self.wid, *centre("RefreshButton"))
        load = self.s.wait_loaded(marker, key)
        self.assertIsNotNone(load, "the reload after the scan did not load %s: the view left the page" % key)
        self.assertEqual(load["href"], pages.URL[key], "the view left the page")
        return [e["url"] for e in self.s.site.requests(fetch["seq"] + 1, lambda e: e["seq"] < marker)
                if e.get("beacon") is None or e["beacon"].get("ev") == "hostile"]

    def failed_fetch(self, key, wait_fetch=30):
        self.open_page(key)
        mark, _ = self.press_and_fetch(key, 720, wait_fetch)
        # The folder is made for the first scan and kept until the end.
        wait_until(lambda: (self.watch_private_folder(), self.private_folders)[1], 10)
        return mark

    def check_after_failure(self, key, mark, timeout=30):
        # With no file to read, the page address stays, and its length decides.
        _, navigate = expected.scan(720, None, pages.URL[key].encode())
        if navigate:
            again = self.s.site.wait_for(
                lambda e: e["kind"] == "request" and e["url"] == pages.URL[key] and e["n"] >= 3, timeout, since=mark)
            self.assertIsNotNone(again, "the view was not sent to the page address again")
        else:
            # A right click waits for the scan's end; a reload after it shows
            # what the view was sent to.
            self.assertEqual(self.address_shown(), pages.URL[key])
            self.assertEqual([u for u in self.opened_since({"seq": mark - 1}, key) if u != pages.URL[key]], [],
                             "the view was sent to a page address of 25 characters or fewer")
        wrong = [e["url"] for e in self.s.site.requests(mark) if e["host"].startswith("cs")]
        self.assertEqual(wrong, [], "a direct address was built from a failed fetch")
        self.assertEqual(self.address_shown(), pages.URL[key])
        # ... and the program answers again.
        self.open_page("a")

    def test_05_fetch_fails_with_http_500(self):
        mark = self.failed_fetch("e500")
        self.check_after_failure("e500", mark)

    def test_06_fetch_cut_short(self):
        mark = self.failed_fetch("cut")
        self.assertIsNotNone(self.s.site.wait_for(lambda e: e["kind"] == "cut-short", 15, since=mark))
        self.check_after_failure("cut", mark)

    def test_08_fetch_refused(self):
        self.open_page("refused")
        self.s.site.close_listener()
        try:
            mark = self.s.site.mark()
            self.s.click_client(self.wid, *centre(BUTTON[720]))
            # 21 characters: nothing is opened, and the address stays; a
            # right click waits for the scan's end.
            self.assertEqual(self.address_shown(), pages.URL["refused"])
        finally:
            self.s.site.reopen_listener()
        wrong = [e["url"] for e in self.s.site.requests(mark) if e["host"].startswith("cs")]
        self.assertEqual(wrong, [], "a direct address was built without a page")
        self.assertFalse(expected.scan(720, None, pages.URL["refused"].encode())[1])
        self.assertEqual(self.opened_since({"seq": mark - 1}, "refused"), [],
                         "something was opened after a refused fetch")
        self.open_page("a")

    def test_08b_fetch_over_the_size_cap(self):
        mark = self.failed_fetch("huge")
        end = self.s.site.wait_for(lambda e: e["kind"] == "huge-end", 60, since=mark)
        self.assertIsNotNone(end)
        self.assertEqual(end["reason"], "client-closed", "the fetch took an endless page to its end: %r" % end)
        self.check_after_failure("huge", mark)

    def test_09_private_folder_for_the_page_file(self):
        self.assertTrue(self.private_folders, "no folder of the program's own was seen after a scan")
        for path, mode in self.private_folders:
            self.assertEqual(mode & 0o077, 0, "%s is open to others (%o)" % (path, mode))

    # -- right clicks ---------------------------------------------------------

    def test_10_right_click_anywhere_opens_the_window(self):
        self.open_page("a")
        places = {
            "main window": lambda: self.s.click_client(self.wid, *FREE_AREA, button=3),
            "a button": lambda: self.s.click_client(self.wid, *centre("BackButton"), button=3),
            # The page's own menu comes first; the window opens once it is closed.
            "the page": lambda: (self.s.click_page(self.wid, 400, 450, button=3),
                                 self.assertTrue(wait_until(self.menu_shown, 10), "the page showed no menu"),
                                 self.s.key("Escape")),
        }
        for name, click in places.items():
            with self.subTest(place=name):
                mark = self.s.site.mark()
                wid = self.open_address_window(at=click)
                if name == "the page":
                    self.assertIsNotNone(self.s.site.wait_beacon(5, since=mark, ev="contextmenu"),
                                         "the page did not see its own right click")
                if name == "a button":
                    # A reload given after it loads page A only if the view
                    # did not go back.
                    marker = self.s.site.mark()
                    self.s.click_client(self.wid, *centre("RefreshButton"))
                    self.assertIsNotNone(self.s.wait_loaded(marker, "a"), "a right click pressed the button")
                    self.assertEqual(self.s.site.beacons(mark, lambda b: b.get("ev") == "pageshow" and b.get("page") != "a"),
                                     [], "a right click pressed the button")
                self.assertEqual(len(self.s.windows_titled(ADDRESS_CAPTION)), 1)
                self.s.run(["wmctrl", "-i", "-c", str(wid)], check=False)
                self.assertTrue(wait_until(lambda: not self.s.windows_titled(ADDRESS_CAPTION), 15),
                                "the address window did not close")

    def menu_shown(self):
        return [n for n in self.s.accessible() if n["role"] == "menu item" and "showing" in n["states"]]

    def test_11_right_click_inside_the_address_window_replaces_it(self):
        first = self.open_address_window()
        self.s.click_client(first, *LOGIN_BOX)
        self.s.type("someone")
        second = self.open_address_window(at=lambda: self.s.click_client(first, 300, 45, button=3))
        windows = wait_until(lambda: (lambda w: w if len(w) == 1 else None)(self.s.windows_titled(ADDRESS_CAPTION)), 5)
        self.assertEqual(self.s.windows_titled(ADDRESS_CAPTION), [second], "not exactly one address window")
        found = self.address_controls()
        self.assertEqual(found[1]["text"] if len(found) > 1 else None, "", "the login field kept its text")
        self.assertTrue(windows)

    def test_13_address_window_is_filled_once_and_not_modal(self):
        self.open_page("new0")
        mark, _ = self.press_and_fetch("new0", 480)
        first = expected.scan(480, pages.route("vk.com", "/video_new0", 1)["body"], b"")[0].decode()
        self.assertIsNotNone(self.s.site.wait_request(first, 20, since=mark))
        self.s.wait_loaded(mark, "direct", 10)
        wid = self.open_address_window()
        # With the address window open, the main window goes on working.
        self.open_page("new0")
        mark, _ = self.press_and_fetch("new0", 720)
        second = first.replace(".480.", ".720.")
        self.assertIsNotNone(self.s.site.wait_request(second, 20, since=mark), "the main window did not work")
        found = self.address_controls()
        self.assertEqual(found[-1]["text"] if found else None, first, "the open address window was updated")
        self.s.run(["wmctrl", "-i", "-c", str(wid)], check=False)
        self.assertTrue(wait_until(lambda: not self.s.windows_titled(ADDRESS_CAPTION), 15),
                        "the address window did not close")
        self.s.wait_loaded(mark, "direct", 10)
        self.assertEqual(self.address_shown(), second)

    def test_14_busy_view_keeps_the_last_address(self):
        mark = self.search("занят")
        self.assertIsNotNone(self.s.wait_loaded(mark, "search"))
        mark = self.s.open_link(self.wid, "slow")
        self.assertIsNotNone(self.s.site.wait_request(pages.URL["slow"], 15, since=mark))
        mark = self.press(480)
        # The fetch is of the search address (its fragment never travels), not
        # of the page still loading.
        fetch = self.s.site.wait_request("http://vk.com/gsearch.php?" + pages.START_QUERY, 20, since=mark)
        self.assertIsNotNone(fetch, "the last address was not fetched: %r" % [
            e["url"] for e in self.s.site.requests(mark) if "/beacon" not in e["url"]])
        self.assertEqual(self.s.site.requests(mark, lambda e: e["url"] == pages.URL["slow"]), [],
                         "the page still loading was fetched")
        self.assertEqual(self.address_shown(), ".480.mp4")

    # -- page text that builds an address off the web -------------------------

    def test_15_comment_text_never_steers_the_view(self):
        for key in pages.COMMENT_ADDRESS:
            with self.subTest(page=key):
                body = pages.route("vk.com", pages.URL[key][len("http://vk.com"):], 1)["body"]
                built, navigate = expected.scan(720, body, pages.URL[key].encode())
                self.assertTrue(navigate, "the comment does not build a long enough address")
                built = built.decode("ascii")
                self.assertTrue(built.startswith(pages.COMMENT_ADDRESS[key]), built)
                # From the search page, whatever an earlier row left in the view.
                mark = self.s.site.mark()
                self.s.click_client(self.wid, *centre("SearchButton"))
                self.assertIsNotNone(self.s.wait_loaded(mark, "search"))
                mark = self.s.site.mark()
                self.open_page(key)
                view = self.view_request_of(key, mark)
                mark = self.press(720)
                fetch = self.check_fetch(key, mark, view, 720)
                # The built text is there for the user to see, once the scan
                # has ended (a right click waits for it) ...
                self.assertEqual(self.address_shown(), built)
                # ... and the view is still on the page: refreshing reloads it.
                self.assertEqual(self.opened_since(fetch, key), [], "something was opened or run")

    # -- a video file ---------------------------------------------------------

    def test_12_video_file_offered_for_saving(self):
        self.open_page("oldfile")
        mark, _ = self.press_and_fetch("oldfile", 720)
        body = pages.route("vk.com", "/video_oldfile", 1)["body"]
        address = expected.scan(720, body, pages.URL["oldfile"].encode())[0].decode()
        self.assertIsNotNone(self.s.site.wait_request(address, 20, since=mark))
        dialog = self.s.wait_window("Сохранение файла", 15)
        # With no download folder set, the dialog opens on the home folder;
        # the file is saved there under a name of the user's and taken away
        # again after the check.
        target = os.path.join(self.s.home, "saved-by-the-user.vk.flv")
        try:
            self.assertIsNotNone(dialog, "no save dialog for a file the view cannot show: %r" % self.s.managed_windows())
            self.s.screenshot("save-dialog.png")
            names = [n["text"] for n in self.s.accessible() if n["window"] == "Сохранение файла" and n["role"] == "text"]
            self.assertIn(address.rsplit("/", 1)[1], names, "the dialog does not suggest the file's name")
            self.s.key("ctrl+a")
            self.s.type(os.path.basename(target))
            self.s.key("Return")
            progress = self.s.wait_window("Загрузка файла", 10)
            self.assertIsNotNone(progress, "no progress shown while the file downloads: %r" % self.s.managed_windows())
            self.s.screenshot("download-progress.png")
            self.assertIsNotNone(self.s.wait_window("Загрузка завершена", 40), "the download never ended")
            self.assertTrue(wait_until(lambda: os.path.exists(target), 5), "no file saved")
            with open(target, "rb") as f:
                self.assertEqual(f.read(), pages.SAVED_FILE)
        finally:
            if os.path.exists(target):
                os.remove(target)
            for title in ("Сохранение файла", "Загрузка файла", "Загрузка завершена"):
                for wid in self.s.windows_titled(title):
                    self.s.run(["wmctrl", "-i", "-c", str(wid)], check=False)
        self.assertTrue(wait_until(lambda: not self.s.windows_titled("Сохранение файла"), 10), "the dialog stays")

    # -- the end --------------------------------------------------------------

    def test_99_close_leaves_nothing_behind(self):
        self.s.close_box(self.wid)
        try:
            code = self.s.program.wait(20)
        except Exception:
            code = None
        self.assertEqual(code, 0)
        wait_until(lambda: not self.s.group_alive("program"), 10)
        for path, before in self.before.items():
            with self.subTest(file=path):
                self.assertTrue(os.path.exists(path), "deleted")
                self.assertEqual(snapshot(path), before, "changed")
        for folder, names in self.listing.items():
            with self.subTest(folder=folder):
                new = set(os.listdir(folder)) - names
                if folder == self.s.work:
                    self.assertEqual(new, set(), "left in the working folder")
                else:
                    ours = [n for n in new if PRIVATE_FOLDER.match(n) or n == "Temp.html"
                            or os.path.join(folder, n) in [p for p, _ in self.private_folders]]
                    self.assertEqual(ours, [], "left in %s" % folder)


class BusyAtStartTest(unittest.TestCase):
    """A quality button pressed while the start page is still loading, before
    any search: the address is still empty, so nothing is fetched or opened."""

    def test_press_while_the_start_page_loads(self):
        s = harness.Session("features-busy").start()
        s.site.slow_start = True
        try:
            s.launch()
            wid = s.wait_window(MAIN_CAPTION, 30)
            self.assertIsNotNone(wid)
            first = s.site.wait_request("http://vk.com/gsearch.php?" + pages.START_QUERY, 20)
            self.assertIsNotNone(first, "the start page was not requested")
            wait_until(lambda: len(main_controls(s)) == len(CONTROLS), 10)
            mark = s.site.mark()
            s.click_client(wid, *centre(BUTTON[720]))
            # A right click waits for the scan's end; a fetch, had there been
            # one, is over by then.
            s.click_client(wid, *FREE_AREA, button=3)
            addr = s.wait_window(ADDRESS_CAPTION, 10)
            self.assertIsNotNone(addr, "no address window")
            in_window = lambda: [n for n in s.accessible() if n["window"] == ADDRESS_CAPTION and n["depth"] == 3]
            nodes = wait_until(lambda: (lambda n: n if len(n) == len(ADDRESS_CONTROLS) else None)(in_window()), 5) \
                or in_window()
            done = [e for e in s.site.entries(mark) if e["kind"] == "slow-done"]
            self.assertEqual(done, [], "the start page finished loading too early for this test")
            self.assertEqual(nodes[-1]["text"] if nodes else None, "")
            self.assertEqual([e["url"] for e in s.site.requests(mark) if "/beacon" not in e["url"]], [],
                             "something was fetched or opened")
            s.close_box(wid)
            self.assertEqual(s.program.wait(20), 0)
        finally:
            s.close()


if __name__ == "__main__":
    harness.main(__doc__)
