"""The program on a desktop: start-up with its picture, the main window and
its controls, the start page, back / forward / stop / refresh, the view
following the window's size, the Tab order, and the close box.

Real program, real X server (Xvfb) with a real window manager (openbox),
real input (xdotool), and a fixture site as its proxy on 127.0.0.1."""
import os
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e import harness, pages, pixels  # noqa: E402
from e2e.harness import MAIN_CAPTION, wait_until  # noqa: E402
from fixture import layout  # noqa: E402

# Once the controls are up, the picture waits out of sight to the left.
SPLASH_HIDDEN_X = -1000


def _place(symbol):
    """Where the control is once the controls are up, as the layout table has it."""
    row = layout.row(symbol)
    x, y, w, h = row["rect"]
    return (SPLASH_HIDDEN_X if row["splash"] else x, y, w, h)


# The main window's controls as assistive technology finds them: the name
# the layout gives the control, accessible role, name or text, x, y, w, h.
# The picture kept out of sight is not among them.
CONTROLS = [(symbol, role, text) + _place(symbol) for symbol, role, text in [
    ("SearchBox", "text", "Видео HD 720p"),
    ("SearchButton", "push button", "Поиск"),
    ("Quality240360Button", "push button", "240/360"),
    ("Quality720Button", "push button", "720"),
    ("Quality480Button", "push button", "480"),
    ("BrowserView", "filler", None),
    ("BackButton", "push button", "<<<"),
    ("StopButton", "push button", "Стоп"),
    ("RefreshButton", "push button", "Обновить"),
    ("ForwardButton", "push button", ">>>"),
]]
# Buttons whose captions are symbols are named by the words they stand for.
SPOKEN = {"BackButton": "Назад", "ForwardButton": "Вперёд"}
PLACE = {c[0]: c[3:] for c in CONTROLS}
# The stops Tab visits, in its order, from the search field.
TAB_ORDER = ["SearchBox", "SearchButton", "Quality240360Button", "Quality720Button", "Quality480Button",
             "BackButton", "StopButton", "RefreshButton", "ForwardButton"]
LABEL = {c[0]: c[2] for c in CONTROLS}


def centre(symbol):
    x, y, w, h = PLACE[symbol]
    return x + w // 2, y + h // 2


def fragment_words(hash_text):
    """The search words in a fragment the page saw, decoded; None if it has another shape."""
    if not hash_text.startswith(pages.FRAGMENT_HEAD) or not hash_text.endswith(pages.FRAGMENT_TAIL):
        return None
    raw = hash_text[len(pages.FRAGMENT_HEAD):len(hash_text) - len(pages.FRAGMENT_TAIL)]
    return urllib.parse.unquote(raw, encoding="utf-8", errors="strict")


def main_controls(session):
    """The accessible objects of the main window's controls, in order."""
    nodes = [n for n in session.accessible() if n["window"] == MAIN_CAPTION]
    panel = [n for n in nodes if n["role"] == "panel" and n["depth"] == 2]
    if not panel:
        return []
    return [n for n in nodes if n["depth"] == 3]


class MainWindowTest(harness.ProgramTest):
    """One run of the program on a 1280 x 1024 screen, from start to close box."""

    @classmethod
    def setUpClass(cls):
        cls.splash = pixels.read_png(harness.ARGS.splash) if harness.ARGS.splash else None
        cls.frames = []          # (seconds since the program started, splash match, top row match)
        cls.clicked_during_splash = None
        s = cls.start_program("shell")
        if cls.wid is None:
            return
        started = s.program_started
        g = s.geometry(cls.wid)
        # Watch the start-up: the picture first, then the controls.
        while time.monotonic() - started < 20:
            shot = s.screenshot().crop(g.x, g.y, 800, 600)
            t = time.monotonic() - started
            whole = pixels.match_fraction(shot, cls.splash, step=5) if cls.splash else 0.0
            top = pixels.match_fraction(shot.crop(0, 0, 800, 35), cls.splash.crop(0, 0, 800, 35), step=2) \
                if cls.splash else 0.0
            cls.frames.append((round(t, 2), round(whole, 3), round(top, 3)))
            if whole > 0.97 and cls.clicked_during_splash is None:
                pixels.write_png(os.path.join(s.out, "splash.png"), shot)
                # A click where the search button will be, while the picture shows.
                cls.clicked_during_splash = s.site.mark()
                s.click_client(cls.wid, *centre("SearchButton"))
            seen_splash = any(frame[1] > 0.97 for frame in cls.frames)
            if cls.splash is None or (seen_splash and top < 0.5):
                break
        with open(os.path.join(s.out, "startup-frames.txt"), "w") as f:
            f.write("seconds since the program started, splash match, top row match\n")
            f.writelines("%s %s %s\n" % frame for frame in cls.frames)
        s.xdotool("mousemove", 5, 5)
        cls.start_load = s.wait_loaded(0, "search", 20)

    # -- start-up -----------------------------------------------------------

    def test_01_picture_first_then_controls(self):
        if self.splash is None:
            self.skipTest("the splash picture's file was not given")
        frames = self.frames
        splash_at = [t for t, whole, _ in frames if whole > 0.97]
        self.assertTrue(splash_at, "the splash picture never filled the client area: %r" % frames)
        # The window is shown as it opens, so a frame or two may catch it
        # before anything is painted; the controls are looked for after it.
        controls_at = [t for t, _, top in frames if top < 0.5 and t > splash_at[0]]
        self.assertTrue(controls_at, "the controls never appeared after the picture: %r" % frames)
        # Shown for two seconds. The picture came after the frame before the
        # first that shows it and the controls by the first that shows them,
        # so that span bounds the time from above whatever a screenshot costs.
        before = [t for t, _, _ in frames if t < splash_at[0]]
        self.assertGreaterEqual(controls_at[0] - (before[-1] if before else 0.0), 1.95, frames)
        self.assertTrue(all(whole > 0.97 for t, whole, _ in frames if splash_at[0] <= t < controls_at[0] - 0.5),
                        "the picture did not stay until the controls came: %r" % frames)

    def test_02_no_reaction_to_input_during_the_picture(self):
        if self.clicked_during_splash is None:
            self.skipTest("the picture was not seen, so no click was made during it")
        self.assertIsNotNone(self.start_load, "the start page did not load")
        # A search run by that click would have sent the view to the field's
        # words; a reload, a command given after it, loads whatever the view
        # is on.
        mark = self.s.site.mark()
        self.s.click_client(self.wid, *centre("RefreshButton"))
        self.assertIsNotNone(self.s.wait_loaded(mark, "search"), "the start page did not reload")
        searches = self.s.site.beacons(self.clicked_during_splash,
                                       lambda b: b.get("page") == "search" and
                                       fragment_words(b.get("hash", "")) == "Видео HD 720p")
        self.assertEqual(searches, [], "a click during the picture ran the search command")

    def test_03_caption(self):
        self.assertEqual(self.s.prop(self.wid, "_NET_WM_NAME"), '_NET_WM_NAME(UTF8_STRING) = "%s"' % MAIN_CAPTION)

    def test_04_client_size(self):
        g = self.s.geometry(self.wid)
        self.assertEqual((g.w, g.h), (800, 600), g)

    def test_05_centred_on_the_screen(self):
        g = self.s.geometry(self.wid)
        ox, oy, ow, oh = g.outer
        self.assertGreater(g.top, 0, "no frame: %r" % g)
        self.assertLessEqual(abs(ox - (1280 - ow) // 2), 1, g)
        self.assertLessEqual(abs(oy - (1024 - oh) // 2), 1, g)

    def test_06_ordinary_resizable_window_with_icon(self):
        actions = self.s.prop(self.wid, "_NET_WM_ALLOWED_ACTIONS")
        for action in ("RESIZE", "MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "CLOSE"):
            self.assertIn("_NET_WM_ACTION_" + action, actions)
        kind = self.s.prop(self.wid, "_NET_WM_WINDOW_TYPE")
        self.assertTrue("_NET_WM_WINDOW_TYPE_NORMAL" in kind or "not found" in kind, kind)
        icon = self.s.run(["xprop", "-id", str(self.wid), "-notype", "_NET_WM_ICON"], check=False)
        self.assertIn("Icon (32 x 32)", icon)

    def test_07_controls_at_their_places_with_their_texts(self):
        found = main_controls(self.s)
        self.assertNotIn("Заставка", [n["name"] for n in self.s.accessible()], "the hidden picture is announced")
        self.assertEqual(len(found), len(CONTROLS), [(n["role"], n["name"]) for n in found])
        for (symbol, role, text, x, y, w, h), node in zip(CONTROLS, found):
            with self.subTest(control=symbol):
                self.assertEqual(node["role"], role)
                if role == "push button":
                    self.assertEqual(node["name"], SPOKEN.get(symbol, text))
                    self.assertIn("focusable", node["states"])
                if role == "text":
                    self.assertEqual(node["text"], text)
                    self.assertIn("editable", node["states"])
                    self.assertIn("single-line", node["states"])
                self.assertEqual(node["win"], [x, y, w, h])

    def test_08_start_page_requested(self):
        first = self.s.site.requests(0)
        self.assertTrue(first, "the program requested nothing")
        req = first[0]
        self.assertEqual(req["url"], "http://vk.com/gsearch.php?section=video&q=%EA%E2%ED&name=1")
        self.assertTrue(req["absolute_form"], "not a proxy request")
        self.assertIsNotNone(self.start_load, "the start page's script never reported")
        self.assertEqual(fragment_words(self.start_load["hash"]), "квн", self.start_load["hash"])
        self.assertEqual(self.start_load["w"], "800")
        self.assertEqual(self.start_load["h"], "565")
        self.s.screenshot("start-page.png")

    def test_08b_buttons_with_nothing_to_do(self):
        # Only the start page is in the history and nothing is loading.
        mark = self.s.site.mark()
        for symbol in ("BackButton", "ForwardButton", "StopButton"):
            self.s.click_client(self.wid, *centre(symbol))
        # The view takes its commands in turn: once a reload given after the
        # three has loaded, whatever they did has reached the site.
        marker = self.s.site.mark()
        self.s.click_client(self.wid, *centre("RefreshButton"))
        self.assertIsNotNone(self.s.wait_loaded(marker, "search"), "the reload after them did not load")
        self.assertEqual([e["url"] for e in self.s.site.requests(mark) if e["seq"] < marker], [], "something happened")
        self.assertIsNone(self.s.program.poll())

    def test_09_search_button_at_its_place(self):
        mark = self.s.site.mark()
        self.s.click_client(self.wid, *centre("SearchButton"))
        b = self.s.wait_loaded(mark, "search")
        self.assertIsNotNone(b, "no search page after a click on the search button")
        self.assertEqual(fragment_words(b["hash"]), "Видео HD 720p", b["hash"])
        g = self.s.geometry(self.wid)
        ox, oy, ow, oh = g.outer
        self.s.screenshot().crop(ox, oy, ow, oh)
        pixels.write_png(os.path.join(self.s.out, "main-window.png"), self.s.screenshot().crop(ox, oy, ow, oh))

    # -- back, forward, stop, refresh -----------------------------------------

    def open_page(self, key, page=None):
        b = self.s.open_page(self.wid, key, page)
        self.assertIsNotNone(b, "page %s did not load after a click on its link" % key)
        return b

    def test_10_back_and_forward(self):
        self.open_page("a")
        self.open_page("b")
        mark = self.s.site.mark()
        self.s.click_client(self.wid, *centre("BackButton"))
        back = self.s.site.wait_beacon(15, since=mark, ev="pageshow", page="a")
        self.assertIsNotNone(back, "Back did not return to page A")
        mark = self.s.site.mark()
        self.s.click_client(self.wid, *centre("ForwardButton"))
        fwd = self.s.site.wait_beacon(15, since=mark, ev="pageshow", page="b")
        self.assertIsNotNone(fwd, "Forward did not return to page B")

    def test_11_refresh(self):
        self.open_page("c")
        mark = self.s.site.mark()
        self.s.click_client(self.wid, *centre("RefreshButton"))
        req = self.s.site.wait_request(pages.URL["c"], 15, since=mark)
        self.assertIsNotNone(req, "Refresh did not fetch the page again")
        # The next test clicks in the view: the reload has finished first.
        self.assertIsNotNone(self.s.wait_loaded(mark, "c"))

    def test_12_stop(self):
        mark = self.s.open_link(self.wid, "slow")
        self.assertIsNotNone(self.s.site.wait_request(pages.URL["slow"], 15, since=mark), "slow page not requested")
        self.s.click_client(self.wid, *centre("StopButton"))
        aborted = self.s.site.wait_for(lambda e: e["kind"] in ("slow-aborted", "slow-done"), 20, since=mark)
        self.assertIsNotNone(aborted)
        self.assertEqual(aborted["kind"], "slow-aborted", "Stop did not end the load: %r" % aborted)
        self.assertLess(aborted["seconds"], 8, aborted)
        # A load would report at once (it was stopped before the page's end,
        # and so before the page's links): the search page brings them back.
        mark = self.s.site.mark()
        self.s.click_client(self.wid, *centre("SearchButton"))
        self.assertIsNotNone(self.s.wait_loaded(mark, "search"), "no search page after the stop")
        self.assertEqual(self.s.site.beacons(aborted["seq"], lambda b: b.get("page") == "slow"), [],
                         "the stopped page loaded")

    # -- the view follows the window ------------------------------------------

    def resize_and_see(self, action, width=None, height=None):
        mark = self.s.site.mark()
        action()
        if width is None:
            # maximised: whatever the window manager gives, once it has settled
            g = wait_until(lambda: (lambda g: g if g and g.w > 1200 else None)(self.settled_geometry()), 10)
            self.assertIsNotNone(g, self.s.geometry(self.wid))
            width, height = g.w, g.h
        b = wait_until(lambda: [x for x in self.s.site.beacons(mark, lambda b: b.get("ev") == "resize")
                                if (x["beacon"]["w"], x["beacon"]["h"]) == (str(width), str(height - 35))], 10)
        g = self.s.geometry(self.wid)
        self.assertEqual((g.w, g.h), (width, height), "the window did not take the size")
        self.assertTrue(b, "the page did not see a view of %dx%d: %r" % (
            width, height - 35, [x["beacon"] for x in self.s.site.beacons(mark)]))
        found = main_controls(self.s)
        view = [n for n in found if n["role"] == "filler"]
        self.assertEqual(view[0]["win"] if view else None, [0, 35, width, height - 35])
        for node, (symbol, _, _, x, y, w, h) in zip(found, CONTROLS):
            if symbol not in ("BrowserView", "SplashImage"):
                self.assertEqual(node["win"], [x, y, w, h], "%s moved" % symbol)

    def settled_geometry(self):
        """The window's geometry once two readings in a row agree; None while it changes."""
        first = self.s.geometry(self.wid)
        second = self.s.geometry(self.wid)
        return second if repr(first) == repr(second) else None

    def test_13_view_follows_resize(self):
        self.open_page("a")
        wid = str(self.wid)
        self.resize_and_see(lambda: self.s.xdotool("windowsize", "--sync", wid, 1000, 700), 1000, 700)
        self.s.screenshot("resized-1000x700.png")
        self.resize_and_see(lambda: self.s.xdotool("windowsize", "--sync", wid, 640, 400), 640, 400)
        # A live drag of the bottom-right border with the mouse.
        g = self.s.geometry(self.wid)
        corner = (g.x + g.w + g.right - 1, g.y + g.h + g.bottom - 1)
        mark = self.s.site.mark()
        self.s.xdotool("mousemove", *corner)
        self.s.xdotool("mousedown", 1)
        for step in range(1, 11):
            self.s.xdotool("mousemove", corner[0] + step * 16, corner[1] + step * 10)
        self.s.xdotool("mouseup", 1)
        g = wait_until(lambda: (lambda g: g if g and g.w > 640 else None)(self.settled_geometry()), 10) \
            or self.s.geometry(self.wid)
        sizes = wait_until(lambda: [x["beacon"] for x in self.s.site.beacons(mark, lambda b: b.get("ev") == "resize")
                                    if (x["beacon"]["w"], x["beacon"]["h"]) == (str(g.w), str(g.h - 35))], 10)
        self.assertGreater(g.w, 640, "the border drag did not resize the window")
        self.assertTrue(sizes, "after a border drag the page did not see %dx%d" % (g.w, g.h - 35))
        self.resize_and_see(lambda: self.s.run(["wmctrl", "-i", "-r", wid, "-b", "add,maximized_vert,maximized_horz"]))
        self.resize_and_see(lambda: self.s.run(["wmctrl", "-i", "-r", wid, "-b", "remove,maximized_vert,maximized_horz"]),
                            g.w, g.h)
        self.resize_and_see(lambda: self.s.xdotool("windowsize", "--sync", wid, 800, 600), 800, 600)

    # -- keyboard -------------------------------------------------------------

    def focus_search_box(self):
        self.s.click_client(self.wid, *centre("SearchBox"))
        node = wait_until(lambda: self.focused_control(), 5)
        self.assertEqual(node, "SearchBox", "a click did not put the focus into the search field")

    def focused_control(self):
        found = main_controls(self.s)
        for (symbol, *_), node in zip(CONTROLS, found):
            if "focused" in node["states"]:
                return symbol
        return None

    def test_14_tab_order(self):
        self.open_page("a")
        self.focus_search_box()
        for key, want in (("Tab", TAB_ORDER[1:] + TAB_ORDER[:1]), ("shift+Tab", list(reversed(TAB_ORDER)))):
            seen = []
            for _ in range(len(TAB_ORDER)):
                before = self.focused_control()
                self.s.key(key)
                # Each press moves the focus somewhere; where, is the test.
                seen.append(wait_until(lambda: (lambda now: now if now != before else None)(self.focused_control()),
                                       5))
            self.assertEqual(seen, want, key)

    def test_15_tab_then_space_presses_the_button(self):
        self.open_page("a")
        # One Tab from the search field reaches the search button.
        self.focus_search_box()
        self.s.key("ctrl+a")
        self.s.type("tabone")
        mark = self.s.site.mark()
        self.s.key("Tab", "space")
        # Finished loading, before the next click in the view.
        b = self.s.wait_loaded(mark, "search")
        self.assertIsNotNone(b, "Tab, space did not press the search button")
        self.assertEqual(fragment_words(b["hash"]), "tabone")
        # Seven reach the refresh button.
        self.open_page("b")
        self.focus_search_box()
        mark = self.s.site.mark()
        self.s.key(*(["Tab"] * 7 + ["space"]))
        self.assertIsNotNone(self.s.site.wait_request(pages.URL["b"], 15, since=mark),
                             "seven Tabs and space did not press the refresh button")
        # Nine come round to the search field again, and Tab put nothing into
        # it: coming back by Tab selects its text, which the next key replaces.
        self.focus_search_box()
        self.s.key("ctrl+a")
        self.s.type("round")
        self.s.key(*(["Tab"] * 9))
        self.s.type("x")
        text = [n["text"] for n in main_controls(self.s) if n["role"] == "text"]
        self.assertEqual(text, ["x"])

    def test_16_tab_never_reaches_the_page(self):
        self.open_page("a")
        for key in ("Tab", "shift+Tab"):
            with self.subTest(key=key):
                self.s.click_page(self.wid, 400, 500)  # an empty part of the page
                mark = self.s.site.mark()
                self.s.key("a")
                self.assertIsNotNone(self.s.site.wait_beacon(5, since=mark, ev="key", key="a"),
                                     "a key typed into the page did not reach it")
                self.s.key(key)
                self.assertIsNotNone(wait_until(self.focused_control, 5), "%s left the focus in the page" % key)
                # The page's keys reach the site in the order it got them: once
                # a key typed into it again has, a Tab it saw would have too.
                self.s.click_page(self.wid, 400, 500)
                self.s.key("b")
                self.assertIsNotNone(self.s.site.wait_beacon(5, since=mark, ev="key", key="b"),
                                     "the page did not get a key again")
                keys = [e["beacon"]["key"] for e in self.s.site.beacons(mark, lambda b: b.get("ev") == "key")]
                self.assertNotIn("Tab", keys, "the Tab key reached the page")

    def test_18_new_window_of_a_page_opens(self):
        self.open_page("a")
        before = set(w for w, _, _ in self.s.managed_windows())
        mark = self.s.open_link(self.wid, "popup")
        b = self.s.site.wait_beacon(15, since=mark, ev="load", page="c")
        new = wait_until(lambda: [w for w, pid, _ in self.s.managed_windows()
                                  if w not in before and pid == self.s.program.pid], 10)
        self.assertIsNotNone(b, "the page's new window did not load its page")
        self.assertTrue(new, "no new window for a link with target _blank: %r" % self.s.managed_windows())
        self.s.screenshot("new-window.png")
        for wid in new:
            self.s.run(["wmctrl", "-i", "-c", str(wid)], check=False)
        self.assertTrue(wait_until(lambda: not [w for w, _, _ in self.s.managed_windows() if w in new], 10),
                        "the new window did not close")
        self.assertIsNone(self.s.program.poll(), "closing the page's window ended the program")

    # -- the end --------------------------------------------------------------

    def test_99_close_box_ends_with_exit_code_0(self):
        self.s.close_box(self.wid)
        try:
            code = self.s.program.wait(20)
        except Exception:
            code = None
        self.assertEqual(code, 0, "the close box did not end the program with 0")
        self.assertEqual(wait_until(lambda: not self.s.windows_titled(MAIN_CAPTION), 5), True)
        left = wait_until(lambda: not self.s.group_alive("program"), 10)
        self.assertTrue(left, "processes of the program are left: %r" % self.s.group_alive("program"))


class SmallScreenTest(unittest.TestCase):
    """On a 640 x 480 screen the window is cut to the screen and put in its corner."""

    def test_cut_to_the_screen_at_its_corner(self):
        s = harness.Session("shell-small", screen=(640, 480)).start()
        try:
            s.launch()
            wid = s.wait_window(MAIN_CAPTION, 30)
            self.assertIsNotNone(wid)
            g = wait_until(lambda: (lambda g: g if g.outer == (0, 0, 640, 480) else None)(s.geometry(wid)), 5) \
                or s.geometry(wid)
            s.screenshot("small-screen.png")
            self.assertEqual(g.outer, (0, 0, 640, 480), g)
            self.assertEqual((g.w, g.h), (640 - g.left - g.right, 480 - g.top - g.bottom), g)
            want = (str(g.w), str(g.h - 35))

            def last_size():
                seen = [(x["beacon"]["w"], x["beacon"]["h"]) for x in s.site.beacons(0, lambda b: "w" in b)]
                return seen[-1] if seen and seen[-1] == want else None

            wait_until(last_size, 20)
            seen = [(x["beacon"]["w"], x["beacon"]["h"]) for x in s.site.beacons(0, lambda b: "w" in b)]
            self.assertTrue(seen, "the start page's script never reported")
            self.assertEqual(seen[-1], want, "the view does not fill the cut window")
            # Alt+F4 (openbox's binding): the same request to close as the close
            # box, once the window manager gives the keys to the window.
            self.assertTrue(wait_until(lambda: s.active_window() == int(wid), 10), "the window never became active")
            s.key("alt+F4")
            self.assertEqual(s.program.wait(20), 0)
        finally:
            s.close()


if __name__ == "__main__":
    harness.main(__doc__)
