"""Pages that do not load and windows that pages open, in the real program.

- The start page's connection is dropped unanswered: the view shows the
  program's own Russian page at that address; «Повторить», clicked as a user
  would, asks the site for the address again, and once the site answers, the
  page comes.
- The start page opens a window titled «Логин и пароль» with a login and a
  password field, as the program's own address window is: its title ends
  with the page's host and it shows the page's address.
- Hostile pages (fixture/hostile.py): one opens a window at a vk.com address
  whose port is closed and tries, again and again, to read the program's
  page there, to write a password form into it and to title it: it gets a
  security error each time, and the window, titled with the port, shows the
  program's page unchanged. Another asks for 300 windows at load: ten open,
  the program and its page processes stay under 1 GiB (printed), the main
  window still searches, and one more window opens once one is closed.
- The page process killed (SIGKILL) while a page is shown: the program's
  Russian page comes, and «Обновить» brings the page back; killed during a
  scan: the video is opened all the same.

Real program, Xvfb with openbox, xdotool, the page's contents read from the
accessibility tree, the fixture site as the proxy on 127.0.0.1."""
import base64
import json
import os
import signal
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e import harness, pages  # noqa: E402
from e2e.harness import ADDRESS_CAPTION, MAIN_CAPTION, wait_until  # noqa: E402
from fixture import hostile  # noqa: E402
from test_shell import centre  # noqa: E402

START = "http://vk.com%s?%s" % (pages.SEARCH_PATH, pages.START_QUERY)
LOGIN_PATH = "/login_window"
LOGIN_PAGE = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>%s</title></head><body>"
              "<p>Логин : <input name='login'></p><p>Пароль : <input name='password' type='password'></p>"
              "</body></html>" % ADDRESS_CAPTION).encode()
TALL_PATH = "/tall_window"
# The address window's look-alike, and a window taller than the screen.
OPENER_PAGE = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>opener</title></head><body>"
               "<script>window.open('%s', '_blank', 'width=380,height=100');"
               "window.open('%s', '_blank', 'width=700,height=1500'); window.open('%s?2', '_blank');"
               "</script></body></html>" % (LOGIN_PATH, TALL_PATH, TALL_PATH)).encode()
TALL_CAPTION = "tall — vk.com"
POPUP_CAPTION = ADDRESS_CAPTION + " — vk.com"
DIALOG_CAPTION = "Сообщение страницы — vk.com"
SILENCE = "Больше не показывать сообщения этой страницы"
# A message that would pass for the program's window, reorder what follows
# it, ring and go on for a megabyte.
HOSTILE = "Логин и пароль\u202e Кловерта\u0007\u200f" + "\\n" * 50 + "я" * (1 << 20)
# A page that speaks and reloads itself six times, then speaks from another
# name and port of its site, then goes to another site, which asks to print,
# then speaks too.
RELOADING_PAGE = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>reload</title></head><body><script>"
                  "addEventListener('load', () => setTimeout(() => { const n = +(sessionStorage.n || 0);"
                  " sessionStorage.n = n + 1; if (n < 6) { alert('снова'); location.reload(); }"
                  " else location.href = 'http://m.vk.com:8080/again'; }, 0));</script></body></html>").encode()
SAME_SITE_PAGE = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>again</title></head><body><script>"
                  "addEventListener('load', () => setTimeout(() => { alert('и снова');"
                  " location.href = 'http://cs1.vk.me/speak'; }, 0));</script></body></html>").encode()
OTHER_HOST_PAGE = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>speak</title></head><body><script>"
                   "addEventListener('load', () => setTimeout(() => { print(); alert('другой хост'); }, 0));"
                   "</script></body></html>"
                   ).encode()
# The page asks, then speaks without end.
DIALOG_PAGE = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Кловерта</title></head><body><script>"
               "const send = (q) => { new Image().src = '/beacon?' + q + '&r=' + Math.random(); };"
               "addEventListener('load', () => setTimeout(() => {"
               " const said = confirm('Удалить всё?'); const typed = prompt('Ваше имя:', 'Гость');"
               " send('ev=answers&confirm=' + said + '&prompt=' + encodeURIComponent(typed));"
               " const text = '%s'; for (let i = 0; i < 2000; i++) alert(text);"
               " send('ev=done'); }, 0));</script></body></html>" % HOSTILE).encode()
ERROR_TITLE = "Страница не открылась"
LOSS_TITLE = "Страница перестала работать"
CLOSED_PORT_LOGIN = "http://vk.com:81/login"
FLOOD_TRIES = 300
MOST_WINDOWS = 10  # browser/webkit/popup_window.h
MEMORY_GOAL_MIB = 1024
SEARCH_BUTTON, REFRESH_BUTTON, QUALITY_720 = "SearchButton", "RefreshButton", "Quality720Button"


def _html(body):
    return dict(body=body, type="text/html; charset=utf-8", cache="no-store")


def page_objects(s):
    """What the program's pages hold for a screen reader (e2e/atspi_page.py)."""
    res = subprocess.run([harness.SYSTEM_PYTHON, os.path.join(harness.HERE, "atspi_page.py"), harness.APP_NAME],
                         env=s.env, capture_output=True, timeout=30)
    try:
        return json.loads(res.stdout.decode("utf-8")) if res.returncode == 0 else []
    except ValueError:
        return []


def texts(objects):
    return [o["text"] or o["name"] or "" for o in objects]


class ErrorPageInTheProgram(harness.ProgramTest):
    @classmethod
    def setUpClass(cls):
        cls.answers_start = False
        cls.start_program("pages-error", pages.table_with({pages.SEARCH_PATH: lambda request: (
            _html(b"<!DOCTYPE html><title>back again</title><p>back again</p>") if cls.answers_start
            else dict(mode="drop"))}))

    def error_page(self, since):
        """The objects of the error page once it is shown and the start page
        has been asked for since `since`; None if it does not come."""
        if self.s.site.wait_for(lambda e: e["kind"] == "request" and e["path"].startswith(pages.SEARCH_PATH), 20,
                                since) is None:
            return None
        return wait_until(lambda: (lambda o: o if "Страница не загрузилась." in "\n".join(texts(o)) else None)(
            [o for o in page_objects(self.s) if o["window"] == MAIN_CAPTION]), 20, 0.3)

    def test_1_russian_page_at_the_failed_address_and_retry(self):
        shown = self.error_page(0)
        self.assertIsNotNone(shown, "no error page: %r" % texts(page_objects(self.s)))
        all_text = "\n".join(texts(shown))
        self.assertIn("Не удалось открыть страницу", all_text)
        # The start address, fragment and all, is long: its ends are shown.
        shown_address = [t for t in texts(shown) if t.startswith("http://")]
        self.assertTrue(shown_address and shown_address[0].startswith(START[:50]) and "…" in shown_address[0]
                        and shown_address[0].endswith(pages.FRAGMENT_TAIL[-20:]),
                        "the failed address is not shown: %r" % texts(shown))
        self.assertNotIn("Connection", all_text)
        # The page is painted white behind its text.
        g = self.s.geometry(self.wid)
        painted = wait_until(lambda: self.s.screenshot().crop(g.x, g.y + 60, 800, 300).colours().get(b"\xff\xff\xff",
                                                                                                      0) > 100000, 10)
        self.s.screenshot("error-page.png")
        self.assertTrue(painted, "the error page is not painted")
        links = [o for o in shown if o["role"] == "link" and "Повторить" in (o["name"] or o["text"] or "")]
        self.assertTrue(links, "no «Повторить» link: %r" % [(o["role"], o["name"]) for o in shown])

        # «Повторить», clicked: the site is asked again, and the page comes
        # once the site answers.
        x, y, w, h = links[0]["screen"]
        mark = self.s.site.mark()
        self.s.click(x + w // 2, y + h // 2)
        self.assertIsNotNone(self.error_page(mark), "«Повторить» did not ask for the address again")
        links = [o for o in page_objects(self.s) if o["role"] == "link" and o["window"] == MAIN_CAPTION]
        type(self).answers_start = True
        mark = self.s.site.mark()
        x, y, w, h = links[0]["screen"]
        self.s.click(x + w // 2, y + h // 2)
        self.assertTrue(wait_until(lambda: "back again" in "\n".join(texts(page_objects(self.s))), 20),
                        "the page did not come after «Повторить»")
        self.assertTrue(self.s.site.requests(mark, lambda e: e["path"] == START[len("http://vk.com"):]))


class PopupLikeTheAddressWindow(harness.ProgramTest):
    @classmethod
    def setUpClass(cls):
        # A screen as low as a laptop's, on which a tall window would go below.
        cls.start_program("pages-popup", pages.table_with({
            pages.SEARCH_PATH: lambda request: _html(OPENER_PAGE),
            LOGIN_PATH: lambda request: _html(LOGIN_PAGE),
            TALL_PATH: lambda request: _html(b"<!DOCTYPE html><title>tall</title><p>tall</p>")}), screen=(1280, 800))

    def test_1_title_ends_with_the_host_and_the_address_is_shown(self):
        popup = self.s.wait_window(POPUP_CAPTION, 30)
        self.assertIsNotNone(popup, "no window %r: %r" % (POPUP_CAPTION, self.s.managed_windows()))
        self.assertEqual(self.s.windows_titled(ADDRESS_CAPTION), [],
                         "a page's window is titled as the program's own address window")
        fields = lambda: [n for n in self.s.accessible() if n["window"] == POPUP_CAPTION and n["role"] == "text"]
        self.assertTrue(wait_until(lambda: [n for n in fields() if n["text"] == "http://vk.com" + LOGIN_PATH], 20),
                        "the window does not show its page's address: %r" % fields())
        address = [n for n in fields() if n["text"] == "http://vk.com" + LOGIN_PATH][0]
        self.assertEqual(address["name"], "Адрес страницы")
        self.assertNotIn("editable", address["states"])
        roles = lambda: [o["role"] for o in page_objects(self.s) if o["window"] == POPUP_CAPTION]
        self.assertTrue(wait_until(lambda: "entry" in roles() and "password text" in roles(), 20),
                        "the page's login and password fields are not there: %r" % roles())
        self.s.screenshot("popup-login.png")

    def test_2_the_programs_icon_and_within_the_screen(self):
        found = wait_until(lambda: (lambda w: w if len(w) == 3 else None)(
            [(w, t) for w, _, t in self.s.managed_windows() if t in (POPUP_CAPTION, TALL_CAPTION)]), 30) or []
        self.assertEqual(len(found), 3, "not three windows: %r" % self.s.managed_windows())
        for wid, caption in found:
            with self.subTest(caption):
                icon = self.s.run(["xprop", "-id", str(wid), "-notype", "_NET_WM_ICON"], check=False)
                self.assertIn("Icon (32 x 32)", icon, "not the program's icon")
                x, y, w, h = self.s.geometry(wid).outer
                print("\nmeasured: %s at %r on %r" % (caption, (x, y, w, h), self.s.screen), file=sys.stderr)
                self.assertTrue(x >= 0 and y >= 0 and x + w <= self.s.screen[0] and y + h <= self.s.screen[1],
                                "%r leaves the screen %r" % ((x, y, w, h), self.s.screen))
        self.s.screenshot("popups.png")


class PageMessages(harness.ProgramTest):
    """A page's confirm(), prompt() and endless alert() in windows of the
    program's, named for the page's host, in Russian, until the user silences
    the page."""

    @classmethod
    def setUpClass(cls):
        cls.start_program("pages-messages", pages.table_with({pages.SEARCH_PATH: lambda request: _html(DIALOG_PAGE)}))

    def dialog_saying(self, words):
        """The accessible objects of the page's message window once it says `words`."""
        def shown():
            nodes = [n for n in self.s.accessible(DIALOG_CAPTION) if "showing" in n["states"]]
            return nodes if any((n["name"] or n["text"] or "").startswith(words) for n in nodes) else None
        return wait_until(shown, 20) or []

    def press(self, nodes, role, name):
        found = [n for n in nodes if n["role"] == role and n["name"] == name]
        self.assertTrue(found, "no %s %r: %r" % (role, name, [(n["role"], n["name"]) for n in nodes]))
        x, y, w, h = found[0]["screen"]
        self.s.click(x + w // 2, y + h // 2)

    def test_1_asked_answered_and_silenced(self):
        s = self.s
        asked = self.dialog_saying("Удалить всё?")
        self.assertTrue(asked, "no window for confirm(): %r" % s.managed_windows())
        dialog = s.windows_titled(DIALOG_CAPTION)[0]
        self.assertEqual(int(s.prop(dialog, "WM_TRANSIENT_FOR").split()[-1], 16), self.wid, "not over the program")
        names = [n["name"] for n in asked if n["role"] in ("label", "push button")]
        self.assertIn("Страница vk.com спрашивает:", names)
        self.assertEqual([n for n in names if n in ("Отмена", "ОК")], ["Отмена", "ОК"], names)
        self.press(asked, "push button", "Отмена")

        typed = self.dialog_saying("Ваше имя:")
        self.assertEqual([n["text"] for n in typed if n["role"] == "text"], ["Гость"])
        mark = s.site.mark()
        s.type("Иван")
        s.key("Return")
        answers = s.site.wait_beacon(10, since=0, ev="answers")
        self.assertIsNotNone(answers, "the page got no answers")
        self.assertEqual((answers["confirm"], answers["prompt"]), ("false", "Иван"))

        for silence in (False, True):
            said = self.dialog_saying("Логин и пароль")
            self.assertTrue(said, "no window for alert()")
            self.assertIn("Страница vk.com сообщает:", [n["name"] for n in said])
            windows = s.managed_windows()
            self.assertEqual([w for w, _, t in windows if t in (MAIN_CAPTION, ADDRESS_CAPTION)], [self.wid],
                             "a page's message is titled as a window of the program's: %r" % windows)
            text = [n["text"] for n in said if (n["text"] or "").startswith("Логин и пароль")][0]
            self.assertEqual(text, "Логин и пароль Кловерта\n\n" + "я" * (1000 - len("Логин и пароль Кловерта")) + "…")
            x, y, w, h = s.geometry(s.windows_titled(DIALOG_CAPTION)[0]).outer
            self.assertTrue(x >= 0 and y >= 0 and x + w <= s.screen[0] and y + h <= s.screen[1], (x, y, w, h))
            s.screenshot("page-message.png")
            if silence:
                self.press(said, "check box", SILENCE)
                self.assertTrue(wait_until(lambda: [n for n in s.accessible(DIALOG_CAPTION) if n["name"] == SILENCE
                                                    and "checked" in n["states"]], 5), "not ticked")
            self.press(said, "push button", "ОК")
        self.assertIsNotNone(s.site.wait_beacon(30, since=mark, ev="done"), "the silenced page was still held")
        self.assertEqual(s.windows_titled(DIALOG_CAPTION), [], "a message window is left")



class PageMessagesDoNotHold(harness.ProgramTest):
    """A page that reloads itself after each message, or goes on to speak
    from another name or port of its site, is silenced all the same; a
    page's print() holds nothing (the engine's print dialog would hold every
    window of the program); and the close box ends the program while a
    message is up."""

    @classmethod
    def setUpClass(cls):
        cls.start_program("pages-messages-reload", pages.table_with({
            pages.SEARCH_PATH: lambda request: _html(RELOADING_PAGE),
            "/again": lambda request: _html(SAME_SITE_PAGE),
            "/speak": lambda request: _html(OTHER_HOST_PAGE)}))

    dialog_saying = PageMessages.dialog_saying
    press = PageMessages.press

    def test_1_silenced_across_reloads_then_closed(self):
        s = self.s
        first = self.dialog_saying("снова")
        self.assertTrue(first, "no message")
        self.assertNotIn(SILENCE, [n["name"] for n in first], "the first message offers silence")
        self.press(first, "push button", "ОК")
        second = self.dialog_saying("снова")
        self.press(second, "check box", SILENCE)
        self.assertTrue(wait_until(lambda: [n for n in s.accessible(DIALOG_CAPTION) if n["name"] == SILENCE
                                            and "checked" in n["states"]], 5), "not ticked")
        self.press(second, "push button", "ОК")
        # The page reloads four times more, silenced, speaks from another
        # name and port of its site, silenced too, then goes to the other site.
        other = s.site.wait_for(lambda e: e["kind"] == "request" and e["path"] == "/speak", 20)
        self.assertIsNotNone(other, "the silenced page did not go on")
        reloads = s.site.requests(0, lambda e: e["path"].startswith(pages.SEARCH_PATH) and e["seq"] < other["seq"])
        self.assertEqual(len(reloads), 7, "the page's loads")
        self.assertEqual(s.windows_titled(DIALOG_CAPTION), [], "a silenced page's message is shown")

        # The other host, past its print(), is not silenced; the close box
        # ends the program while its message is up.
        self.assertTrue(wait_until(lambda: s.windows_titled("Сообщение страницы — cs1.vk.me"), 20),
                        "the other host's message: %r" % s.managed_windows())
        s.close_box(self.wid)
        try:
            code = s.program.wait(20)
        except subprocess.TimeoutExpired:
            code = None
        self.assertEqual(code, 0, "the close box did not end the program")
        self.assertTrue(wait_until(lambda: not s.group_alive("program"), 10), "processes of the program are left")



SIGN_IN_CAPTION = "Вход на сайт — vk.com"
SIGNED_IN = base64.b64encode("гость:секрет".encode()).decode()
# The site's words about itself, UTF-8 on the wire, with a direction mark.
REALM = "\u202eЛогин и пароль"


def members_only(request):
    """The start page, to whoever signs in as «гость» with «секрет»; a realm
    that would read as the program's window to the others."""
    if request["headers"].get("Authorization") == "Basic " + SIGNED_IN:
        return _html(b"<!DOCTYPE html><title>in</title><script>new Image().src = '/beacon?ev=in';</script>")
    return dict(status=401, body=b"no", type="text/plain",
                headers=[("WWW-Authenticate", 'Basic realm="%s"' % REALM.encode().decode("latin-1"))])


class SignIn(harness.ProgramTest):
    """A site that asks for a user name and a password is asked for them in a
    window of the program's, in Russian, named for the site."""

    @classmethod
    def setUpClass(cls):
        cls.start_program("pages-sign-in", pages.table_with({pages.SEARCH_PATH: members_only}))

    def test_1_asked_in_russian_and_signed_in(self):
        s = self.s
        nodes = wait_until(lambda: (lambda n: n if any(x["role"] == "password text" for x in n) else None)(
            [n for n in s.accessible(SIGN_IN_CAPTION) if "showing" in n["states"]]), 20)
        self.assertTrue(nodes, "no window %r: %r" % (SIGN_IN_CAPTION, s.managed_windows()))
        texts = [n["name"] for n in nodes if n["role"] in ("label", "push button")]
        for words in ("Сайт vk.com просит имя пользователя и пароль.", "Имя пользователя:", "Пароль:", "Отмена",
                      "Войти", "Сайт пишет: Логин и пароль"):
            self.assertIn(words, texts)
        self.assertEqual(s.windows_titled(ADDRESS_CAPTION), [], "titled as the program's address window")
        dialog = s.windows_titled(SIGN_IN_CAPTION)[0]
        self.assertEqual(int(s.prop(dialog, "WM_TRANSIENT_FOR").split()[-1], 16), self.wid, "not over the program")
        s.screenshot("sign-in.png")
        s.type("гость")
        s.key("Tab")
        s.type("секрет")
        s.key("Return")
        self.assertIsNotNone(s.site.wait_beacon(20, ev="in"), "not signed in")
        self.assertEqual(s.windows_titled(SIGN_IN_CAPTION), [])


def program_processes(s, name=None):
    """The program's processes (its page processes, when `name` is the start
    of their name), by id."""
    found = []
    for pid in s.group_alive("program"):
        try:
            with open("/proc/%d/comm" % pid) as f:
                comm = f.read().strip()
        except OSError:
            continue
        if name is None or comm.startswith(name):
            found.append(pid)
    return found


def page_processes(s):
    return program_processes(s, "WebKitWebProces")


def memory_mib(s):
    """What the program and every process of its own use, proportionally to
    what they share (PSS), in MiB."""
    total = 0
    for pid in program_processes(s):
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except OSError:
            pass
    return total / 1024


class HostilePages(harness.ProgramTest):
    """One program; each test puts its page at the start address (`start`,
    None for the fixture's own) and searches to load it."""
    start = None

    @classmethod
    def setUpClass(cls):
        cls.start = hostile.thief_page(CLOSED_PORT_LOGIN)

        def table(request, site_):
            if request["url"].startswith("http://vk.com:81/"):
                return dict(mode="drop")
            path = urllib.parse.urlsplit(request["path"]).path
            if path == pages.SEARCH_PATH and cls.start is not None:
                return _html(cls.start)
            if path == "/video_new0" and request["n"] == 2:
                # The scan's fetch: slow, but whole in about three seconds.
                body = pages.route(pages.SITE, path, 1)["body"]
                return dict(mode="slow", body=body, type="text/html; charset=utf-8", first=0,
                            piece=len(body) // 12 + 1, every=0.25)
            return pages.table(request, site_)
        cls.start_program("pages-hostile", table)

    def popups(self):
        return [(w, t) for w, _, t in self.s.managed_windows() if " — " in t]

    def close_popups(self):
        for wid, _ in self.popups():
            self.s.run(["wmctrl", "-i", "-c", str(wid)], check=False)
        self.assertTrue(wait_until(lambda: not self.popups(), 20), "windows left: %r" % self.popups())

    def search(self, page):
        """Searches, as a user does, with `page` at the start address; the log mark before it."""
        type(self).start = page
        self.s.run(["xdotool", "windowactivate", "--sync", str(self.wid)], check=False)
        mark = self.s.site.mark()
        self.s.click_client(self.wid, *centre(SEARCH_BUTTON))
        self.assertIsNotNone(self.s.site.wait_for(
            lambda e: e["kind"] == "request" and e["path"].startswith(pages.SEARCH_PATH), 20, mark),
            "the search did not ask for its page")
        return mark

    def main_page_texts(self):
        return texts([o for o in page_objects(self.s) if o["window"] == MAIN_CAPTION])

    def kill_page_processes(self):
        pids = page_processes(self.s)
        self.assertTrue(pids, "no page process: %r" % program_processes(self.s))
        for pid in pids:
            os.kill(pid, signal.SIGKILL)

    def test_1_opener_gets_nothing_of_the_program_page_in_its_window(self):
        caption = ERROR_TITLE + " — vk.com:81"
        popup = self.s.wait_window(caption, 30)
        self.assertIsNotNone(popup, "no window %r: %r" % (caption, self.s.managed_windows()))
        fields = lambda: [n for n in self.s.accessible() if n["window"] == caption and n["role"] == "text"]
        self.assertTrue(wait_until(lambda: [n for n in fields() if n["text"] == CLOSED_PORT_LOGIN], 20),
                        "the window does not show the failed address: %r" % fields())
        mark = self.s.site.mark()
        self.assertTrue(wait_until(lambda: len(self.s.site.beacons(mark, lambda b: b.get("ev") == "thief")) >= 5,
                                   20), "the page stopped trying")
        tries = [e["beacon"] for e in self.s.site.beacons(mark, lambda b: b.get("ev") == "thief")]
        for b in tries:
            self.assertEqual((b["read"], b["href"], b["write"], b["title"], b["stolen"]),
                             ("SecurityError",) * 4 + ("0",), "round %s got through: %r" % (b["round"], b))
        shown = [o for o in page_objects(self.s) if o["window"] == caption]
        self.assertIn("Повторить", "\n".join(texts(shown)))
        self.assertNotIn("ВКонтакте: войдите снова", "\n".join(texts(shown)))
        self.assertEqual([o for o in shown if o["role"] == "password text"], [])
        self.s.screenshot("thief.png")
        self.close_popups()

    def test_2_a_flood_of_windows_is_capped(self):
        mark = self.search(hostile.flood_page(FLOOD_TRIES, "/page_c?n="))
        flood = self.s.site.wait_beacon(30, since=mark, ev="flood")
        self.assertEqual((flood or {}).get("got"), str(MOST_WINDOWS))
        self.assertTrue(wait_until(lambda: len(self.s.site.beacons(mark, lambda b: b.get("ev") == "idle"
                                                                   and b.get("page") == "c")) >= MOST_WINDOWS, 60),
                        "the windows' pages did not load")
        self.assertEqual(len(self.popups()), MOST_WINDOWS, "windows: %r" % self.popups())
        # Whatever they still take on as they settle.
        peak = 0
        for _ in range(10):
            peak = max(peak, memory_mib(self.s))
            time.sleep(0.3)
        print("\n%d windows tried at load: %d open, %d requested; the program and its %d processes: %.0f MiB"
              % (FLOOD_TRIES, len(self.popups()), len(self.s.site.requests(mark, lambda e: e["path"].startswith(
                  "/page_c"))), len(program_processes(self.s)), peak), file=sys.stderr)
        self.assertLess(peak, MEMORY_GOAL_MIB)
        self.assertEqual(len(self.s.site.requests(mark, lambda e: e["path"].startswith("/page_c"))), MOST_WINDOWS)

        # The main window still searches (the page comes again and gets no window).
        self.s.run(["xdotool", "windowactivate", "--sync", str(self.wid)], check=False)
        self.s.click_client(self.wid, *centre("SearchBox"))
        self.s.key("ctrl+a")
        self.s.type("после потопа")
        mark = self.search(hostile.flood_page(FLOOD_TRIES, "/page_c?n="))
        self.assertEqual((self.s.site.wait_beacon(30, since=mark, ev="flood") or {}).get("got"), "0")
        self.assertEqual(len(self.popups()), MOST_WINDOWS)

        # One closed, one more opens.
        self.s.run(["wmctrl", "-i", "-c", str(self.popups()[0][0])], check=False)
        self.assertTrue(wait_until(lambda: len(self.popups()) == MOST_WINDOWS - 1, 20))
        self.s.run(["xdotool", "windowactivate", "--sync", str(self.wid)], check=False)
        mark = self.s.site.mark()
        self.s.click_page(self.wid, 400, 300)
        self.assertEqual((self.s.site.wait_beacon(20, since=mark, ev="again") or {}).get("got"), "1")
        self.assertTrue(wait_until(lambda: len(self.popups()) == MOST_WINDOWS, 20), "windows: %r" % self.popups())
        self.s.screenshot("flood.png")
        self.close_popups()

    def test_3_page_process_killed_while_a_page_is_shown(self):
        self.assertIsNotNone(self.s.wait_loaded(self.search(None), "search", 20), "the search page did not load")
        self.assertIsNotNone(self.s.open_page(self.wid, "a"), "page a did not load")
        self.kill_page_processes()
        self.assertTrue(wait_until(lambda: LOSS_TITLE in self.main_page_texts(), 20),
                        "no page saying the page stopped working: %r" % self.main_page_texts())
        self.assertIn("Повторить", self.main_page_texts())
        self.s.screenshot("process-lost.png")
        mark = self.s.site.mark()
        self.s.click_client(self.wid, *centre(REFRESH_BUTTON))
        self.assertIsNotNone(self.s.wait_loaded(mark, "a", 20), "«Обновить» did not load the page again")

    def test_4_page_process_killed_during_a_scan(self):
        self.assertIsNotNone(self.s.wait_loaded(self.search(None), "search", 20), "the search page did not load")
        self.assertIsNotNone(self.s.open_page(self.wid, "new0"), "the video page did not load")
        mark = self.s.site.mark()
        self.s.click_client(self.wid, *centre(QUALITY_720))
        self.assertIsNotNone(self.s.site.wait_for(
            lambda e: e["kind"] == "request" and e["path"] == "/video_new0", 20, mark), "no fetch")
        self.kill_page_processes()
        video = self.s.site.wait_for(lambda e: e["kind"] == "request" and e["host"] == "cs9001.vk.me"
                                     and e["path"].endswith(".720.mp4"), 30, mark)
        self.assertIsNotNone(video, "the video was not opened")
        self.assertIsNotNone(self.s.wait_loaded(mark, "direct", 20), "the video's page did not come")


if __name__ == "__main__":
    harness.main(__doc__)
