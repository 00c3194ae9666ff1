"""The program as the Windows build behaves on a desktop: a right click first
gets the control's own menu and opens the address window only once that menu
has closed, every click of a sequence too in which the page's menu, dismissed
with Escape, is followed by clicks where the page cancels its menu; the keys
move and click only what they do there; and every control has a name for
assistive technology.

Real program, real X server (Xvfb) with a real window manager (openbox),
real input (xdotool), and a fixture site as its proxy on 127.0.0.1."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e import harness, pages  # noqa: E402
from e2e.harness import ADDRESS_CAPTION, wait_until  # noqa: E402
from test_shell import CONTROLS, TAB_ORDER, centre, main_controls  # noqa: E402
from fixture import layout  # noqa: E402

FREE_AREA = (360, 15)  # the strip between the search button and "<<<"
EMPTY_PAGE = (400, 500)  # a part of the page with nothing on it
PASTED = "вставка"
# What the page's script sees of each key; modifiers pressed alone are the page's.
DOM_KEY = {"Return": "Enter", "KP_Enter": "Enter", "Up": "ArrowUp", "Down": "ArrowDown", "Left": "ArrowLeft",
           "Right": "ArrowRight", "ctrl+Tab": "Tab", "space": " "}
MODIFIERS = ("Shift", "Control", "Alt", "Meta")
# A page that adds history entries of its own as it loads, and one more
# whenever the user goes back within them.
TRAP_PAGE = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>trap</title></head><body><script>"
             "for (let i = 0; i < 20; i++) history.pushState({}, '', '?trap=' + i);"
             "addEventListener('popstate', () => history.pushState({}, '', '?again'));"
             "new Image().src = '/beacon?ev=trap';</script></body></html>").encode()

# The names assistive technology reads: main window, in creation order.
MAIN_NAMES = {
    "SearchBox": "Слова для поиска", "SearchButton": "Поиск", "Quality240360Button": "240/360",
    "Quality720Button": "720", "Quality480Button": "480", "BrowserView": "Веб-страница", "BackButton": "Назад",
    "StopButton": "Стоп", "RefreshButton": "Обновить", "ForwardButton": "Вперёд",
}
# The address window: role, name, caption (None: not read).
ADDRESS_NAMES = [
    ("label", "Логин", "Логин :"),
    ("text", "Логин", ""),
    ("label", "Пароль", "Пароль :"),
    ("password text", "Пароль", None),
    ("label", "Адрес видеофайла", "Адрес видеофайла :"),
    ("text", "Адрес видеофайла", None),
]


class DesktopTest(harness.ProgramTest):
    @classmethod
    def setUpClass(cls):
        cls.start_program("desktop").wait_loaded(0, "search", 30)

    def setUp(self):
        super().setUp()
        self.close_address_windows()

    def tearDown(self):
        super().tearDown()
        self.s.key("Escape")  # a menu a failed test left open
        self.close_address_windows()

    # -- helpers --------------------------------------------------------------

    def close_address_windows(self):
        for wid in self.s.windows_titled(ADDRESS_CAPTION):
            self.s.run(["wmctrl", "-i", "-c", str(wid)], check=False)
        self.assertTrue(wait_until(lambda: not self.s.windows_titled(ADDRESS_CAPTION), 15),
                        "the address window did not close")

    def open_page(self, key):
        self.assertIsNotNone(self.s.open_page(self.wid, key), "page %s did not load" % key)

    def menu_items(self):
        """{name: (x, y) on the screen} of the items of the menu on screen."""
        items = {}
        for n in self.s.accessible():
            if n["role"] == "menu item" and "showing" in n["states"] and n["screen"]:
                x, y, w, h = n["screen"]
                items[n["name"]] = (x + w // 2, y + h // 2)
        return items

    def address_windows(self):
        """How many address windows the program has, as its accessibility tree says."""
        return len([n for n in self.s.accessible() if n["depth"] == 1 and n["name"] == ADDRESS_CAPTION])

    def focused_control(self):
        """The name of the main window's control that has the focus; "page" when none
        of them has it (the page inside the view is not walked)."""
        for (symbol, *_), node in zip(CONTROLS, main_controls(self.s)):
            if "focused" in node["states"]:
                return symbol
        return "page"

    def search_text(self):
        return [n["text"] for n in main_controls(self.s) if n["role"] == "text"]

    # -- right clicks ---------------------------------------------------------

    def test_01_right_click_after_the_controls_own_menu(self):
        self.open_page("a")
        link_x, link_y = pages.nav_cell("b")

        def search_field():
            self.s.click_client(self.wid, *centre("SearchBox"), button=3)

        def page():
            self.s.click_page(self.wid, *EMPTY_PAGE, button=3)

        def link():
            # The pointer comes onto the link and clicks at once.
            self.s.click_page(self.wid, link_x, link_y, button=3)

        def paste_done():
            return any(PASTED in (t or "") for t in self.search_text())

        def reloaded(mark):
            return self.s.wait_loaded(mark, "a", 10) is not None

        def link_copied():
            return wait_until(lambda: self.s.clipboard() == pages.URL["b"], 5)

        # place, right click, item to choose (None: Escape), what the item does
        cases = [
            ("the search field, dismissed", search_field, None, None),
            ("the search field, item chosen", search_field, "Вставить", lambda mark: wait_until(paste_done, 5)),
            ("the page, dismissed", page, None, None),
            ("the page, item chosen", page, "Обновить", reloaded),
            ("a link in the page, dismissed", link, None, None),
            ("a link in the page, item chosen", link, "Копировать адрес ссылки", lambda mark: link_copied()),
        ]
        for name, click, item, done in cases:
            with self.subTest(place=name):
                self.s.set_clipboard(PASTED)
                mark = self.s.site.mark()
                click()
                items = wait_until(self.menu_items, 10)
                self.assertTrue(items, "no menu of the control's own")
                # The release came with the press, before the menu was drawn;
                # the program has answered the reading of its windows since.
                self.assertEqual(self.address_windows(), 0, "the address window opened while the menu is up")
                if item is None:
                    self.s.key("Escape")
                else:
                    self.assertIn(item, items)
                    self.s.click(*items[item])
                wid = self.s.wait_window(ADDRESS_CAPTION, 10)
                self.assertIsNotNone(wid, "the address window did not open once the menu closed")
                self.assertEqual(self.menu_items(), {}, "the menu is still up")
                if done is not None:
                    self.assertTrue(done(mark), "the item chosen did not do its work")
                self.assertEqual(self.address_windows(), 1, "more than one address window")
                self.close_address_windows()

    def test_02_right_click_without_a_menu_opens_the_window_on_release(self):
        cases = [
            ("a button", lambda: self.s.click_client(self.wid, *centre("BackButton"), button=3)),
            ("the free strip", lambda: self.s.click_client(self.wid, *FREE_AREA, button=3)),
        ]
        for name, click in cases:
            with self.subTest(place=name):
                click()
                self.assertIsNotNone(self.s.wait_window(ADDRESS_CAPTION, 10), "no address window")
                self.assertEqual(self.menu_items(), {}, "a menu opened")
                self.close_address_windows()

    # -- keys -----------------------------------------------------------------

    def focus(self, start):
        """Puts the focus on `start` (a control's name, or "page") without pressing anything."""
        if start == "page":
            self.s.click_page(self.wid, *EMPTY_PAGE)
        else:
            self.s.click_client(self.wid, *centre("SearchBox"))
            steps = TAB_ORDER.index(start) - TAB_ORDER.index("SearchBox")
            if steps:
                self.s.key(*(["Tab"] * steps))
        self.assertEqual(wait_until(lambda: self.focused_control() == start, 5), True, "could not focus %s" % start)

    def handled(self, start, key, want_focus, want_ran, mark, after_tab):
        """Waits for a sign that the program has handled the key just pressed;
        (the control with the focus after it, the end of the site's log to
        look at for its commands)."""
        if want_ran:
            wait_until(lambda: self.s.site.requests(mark, lambda e: "/beacon" not in e["url"]), 10)
            return self.focused_control(), self.s.site.mark()
        if start == "page" and key not in ("Tab", "shift+Tab"):
            self.s.site.wait_beacon(5, since=mark, ev="key", key=DOM_KEY.get(key, key))
            return self.focused_control(), self.s.site.mark()
        if want_focus != start:
            moved = wait_until(lambda: (lambda f: f if f != start else None)(self.focused_control()), 5)
            return moved or start, self.s.site.mark()
        # Keys and clicks are handled in turn: a Tab after the key shows that
        # it has been, by where it takes the focus ...
        self.s.key("Tab")
        moved = wait_until(lambda: (lambda f: f if f != start else None)(self.focused_control()), 5)
        focus = start if moved == after_tab[start] else ("moved before the Tab, then to", moved)
        # ... and a link opened after them shows, once the site has its
        # request, that any command they ran has reached it first.
        until = self.s.open_link(self.wid, "b")
        self.on_page_a = False
        self.s.site.wait_request(pages.URL["b"], 15, since=until)
        return focus, until

    def test_03_keys_as_the_windows_build_has_them(self):
        self.open_page("a")
        self.on_page_a = True
        # The command each button runs, as the site sees it.
        commands = {"SearchButton": ("search", lambda url: url.startswith("http://vk.com" + pages.SEARCH_PATH + "?")),
                    "RefreshButton": ("refresh", lambda url: url == pages.URL["a"])}
        after_tab = {"SearchBox": "SearchButton", "SearchButton": "Quality240360Button",
                     "RefreshButton": "ForwardButton", "page": "BackButton"}
        after_shift_tab = {"SearchBox": "ForwardButton", "SearchButton": "SearchBox", "RefreshButton": "StopButton",
                           "page": "Quality480Button"}
        keys = ["Return", "KP_Enter", "Up", "Down", "Left", "Right", "ctrl+Tab", "space", "Tab", "shift+Tab"]
        for start in ("SearchBox", "SearchButton", "RefreshButton", "page"):
            for key in keys:
                with self.subTest(start=start, key=key):
                    if start in ("SearchButton", "RefreshButton") or not self.on_page_a:
                        self.open_page("a")  # the search, or the marker's link, left another page
                        self.on_page_a = True
                    self.focus(start)
                    mark = self.s.site.mark()
                    self.s.key(key)
                    want_focus = {"Tab": after_tab, "shift+Tab": after_shift_tab}.get(key, {}).get(start, start)
                    want_ran = [commands[start][0]] if key == "space" and start in commands else []
                    focus, until = self.handled(start, key, want_focus, want_ran, mark, after_tab)
                    ran = [name for name, wanted in commands.values()
                           if self.s.site.requests(mark, lambda e, w=wanted: e["seq"] < until and w(e["url"]))]
                    self.assertEqual((ran, focus), (want_ran, want_focus))
                    page_keys = [e["beacon"]["key"] for e in self.s.site.beacons(mark, lambda b: b.get("ev") == "key")]
                    page_keys = [k for k in page_keys if k not in MODIFIERS]
                    if start == "page" and key not in ("Tab", "shift+Tab"):
                        self.assertEqual(page_keys, [DOM_KEY[key]], "the page did not get its own key")
                    if start != "page" or key in ("Tab", "shift+Tab"):
                        self.assertEqual(page_keys, [], "a key reached the page")

    def test_04_enter_in_the_search_field_or_on_its_button_starts_nothing(self):
        for start, name in (("SearchBox", "the search field"), ("SearchButton", "the search button")):
            with self.subTest(focus=name):
                self.open_page("a")
                self.focus(start)
                mark = self.s.site.mark()
                self.s.key("Return")
                # The view takes its commands in turn: a reload given after the
                # key reloads page A only if the key sent it nowhere.
                self.s.click_client(self.wid, *centre("RefreshButton"))
                self.assertIsNotNone(self.s.wait_loaded(mark, "a"), "the reload after the key did not load page A")
                self.assertEqual([e["url"] for e in self.s.site.requests(mark) if "/beacon" not in e["url"]],
                                 [pages.URL["a"]], "Enter in %s started something" % name)

    def test_05_tab_into_a_text_field_selects_its_text(self):
        self.focus("ForwardButton")
        self.s.key("Tab")
        self.s.type("z")
        self.assertEqual(wait_until(lambda: self.search_text() == ["z"], 5), True,
                         "the text was not selected: %r" % self.search_text())

    # -- history --------------------------------------------------------------

    def test_07_side_buttons_and_alt_arrows_go_back_and_forward(self):
        self.open_page("a")
        self.open_page("b")
        page_click = lambda button: lambda: self.s.click_page(self.wid, *EMPTY_PAGE, button=button)

        def keys(key):
            def press():
                self.s.click_page(self.wid, *EMPTY_PAGE)  # the page has the keys
                self.s.key(key)
            return press

        # what the user does, the page it brings
        moves = [("button 8", page_click(8), "a"), ("button 9", page_click(9), "b"),
                 ("Alt+Left", keys("alt+Left"), "a"), ("Alt+Right", keys("alt+Right"), "b")]
        for name, move, page in moves:
            with self.subTest(move=name):
                mark = self.s.site.mark()
                move()
                self.assertIsNotNone(self.s.site.wait_beacon(10, since=mark, ev="pageshow", page=page),
                                     "%s did not bring page %s" % (name, page.upper()))
                page_keys = [e["beacon"]["key"] for e in self.s.site.beacons(mark, lambda b: b.get("ev") == "key")]
                self.assertEqual([k for k in page_keys if k not in MODIFIERS], [], "the page saw the move's key")

    def test_08_back_past_a_page_that_rewrites_history(self):
        self.open_page("a")
        table = self.s.site.table
        self.addCleanup(setattr, self.s.site, "table", table)
        self.s.site.table = lambda request, site: dict(body=TRAP_PAGE) \
            if request["path"].startswith("/page_c") else table(request, site)
        mark = self.s.open_link(self.wid, "c")
        self.assertIsNotNone(self.s.site.wait_beacon(10, since=mark, ev="trap"), "the page did not rewrite history")
        mark = self.s.site.mark()
        self.s.click_page(self.wid, *EMPTY_PAGE, button=8)
        self.assertIsNotNone(self.s.site.wait_beacon(10, since=mark, ev="pageshow", page="a"),
                             "button 8 did not leave the page that rewrites history")

    # -- names ----------------------------------------------------------------

    def test_06_every_control_has_its_name(self):
        found = main_controls(self.s)
        self.assertEqual(len(found), len(CONTROLS))
        for (symbol, role, *_), node in zip(CONTROLS, found):
            with self.subTest(control=symbol):
                self.assertEqual((node["role"], node["name"]), (role, MAIN_NAMES[symbol]))
                # Every button says what it does, in the table's words.
                tooltip = layout.tooltip(symbol)
                self.assertEqual("has-tooltip" in node["states"], bool(tooltip))
                self.assertEqual(bool(tooltip), role == "push button")
                if tooltip:
                    self.assertEqual(node["description"], tooltip)
        self.s.click_client(self.wid, *FREE_AREA, button=3)
        self.assertIsNotNone(self.s.wait_window(ADDRESS_CAPTION, 10))
        # Its controls come with it; wait for as many as there should be.
        in_window = lambda: [n for n in self.s.accessible() if n["window"] == ADDRESS_CAPTION and n["depth"] == 3]
        nodes = wait_until(lambda: (lambda n: n if len(n) >= len(ADDRESS_NAMES) else None)(in_window()), 5) \
            or in_window()
        self.assertEqual([(n["role"], n["name"]) for n in nodes], [(r, name) for r, name, _ in ADDRESS_NAMES])
        for (role, name, caption), node in zip(ADDRESS_NAMES, nodes):
            if caption is not None:
                self.assertEqual(node["text"], caption, "the caption of %s changed" % name)


# The page shows its menu on the left and cancels it on the right.
HALVES_PAGE = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>halves</title></head>"
               "<body style='margin:0;height:2000px'><div id='keep' style='position:absolute;left:400px;top:0;"
               "width:400px;height:2000px;background:#c9d6e3'></div><script>addEventListener('contextmenu', e => {"
               " if (e.target.id == 'keep') e.preventDefault(); });</script></body></html>").encode()


class RightClickSequence(harness.ProgramTest):
    """A menu dismissed with Escape leaves the page holding the right button
    (the menu took the release); each click after it, where the page cancels
    its menu too, opens the address window once."""

    @classmethod
    def setUpClass(cls):
        halves = dict(body=HALVES_PAGE, type="text/html; charset=utf-8", cache="no-store")
        cls.start_program("desktop-sequence", pages.table_with({pages.SEARCH_PATH: lambda request: dict(halves)}))

    def test_every_click_opens_the_address_window_once(self):
        self.assertIsNotNone(self.s.site.wait_for(lambda e: e["kind"] == "request"
                                                  and e["path"].startswith(pages.SEARCH_PATH), 30))
        # x in the page, and whether the page shows its menu there (closed with Escape)
        steps = [(100, True), (500, False), (150, True), (550, False), (600, False), (200, True)]
        for n, (x, menu) in enumerate(steps):
            with self.subTest(step=n, x=x):
                self.s.click_page(self.wid, x, 300, button=3)
                if menu:
                    self.assertTrue(wait_until(lambda: DesktopTest.menu_items(self), 10), "no menu of the page's")
                    self.assertEqual(DesktopTest.address_windows(self), 0, "the address window opened under the menu")
                    self.s.key("Escape")
                self.assertIsNotNone(self.s.wait_window(ADDRESS_CAPTION, 10), "no address window")
                self.assertEqual(DesktopTest.menu_items(self), {}, "a menu is up")
                self.assertEqual(DesktopTest.address_windows(self), 1, "more than one address window")
                DesktopTest.close_address_windows(self)


if __name__ == "__main__":
    harness.main(__doc__)
