#!/usr/bin/env python3
"""The real kloverta.exe under Wine, driven as a user would drive it.

    kloverta_wine_e2e.py --scenario startup|scan|maximised|small_screen|deadline|hostile|failed_fetch|session_end
                         --exe kloverta.exe
                         --wine-run cmake/wine-run.sh --work DIR --splash splash.png
                         [--probe window_probe.exe]

Each run gets a private X display (Xvfb) with a window manager (openbox), a
Wine prefix of the build's own under DIR, and the fixture site of
the fixture site (tests/fixture, with the pages of wine_pages.py) behind
http_proxy on 127.0.0.1; nothing leaves the machine.
Wine runs without its browser engine (mshtml) and Mono, so nothing offers to
download them; the browser control then exists but never finishes loading.

Scenarios:
  startup  the caption, the client size, centring, the splash picture for
           two seconds and then the row of controls, the start page asked
           for, and the close box ending the program with exit code 0;
  scan     a search, then the 720 button while the view is still loading, so
           that the search address is fetched from the fixture site and the
           direct address built from it; the address window shows each
           address for copying; a comment on the page that builds an
           address off the web (data:, file:, javascript:, ftp:, or http:
           longer than the cap) has it shown in the address window and
           never opened; a "Temp.html" in the
           working directory is never touched; closing ends the program with exit code 0.
  maximised     started with "start /max" (a shortcut set to "Maximised"):
                once the controls are there, the browser view fills the
                maximised client area below the row of controls;
  small_screen  on a 640 x 480 screen the window is cut to the screen, and
                the view fills the smaller client area, not hanging past it.
                Both read the view's place with window_probe.exe.
  deadline  the 720 button while the site sends the page without end: the
           program is free again within the fetch's deadline (the time is
           reported), no page is left behind, and it closes with exit code 0;
  hostile  the 720 button while the site sends the page at full speed without
           end: the program is free again within moments, and while the body
           comes neither the program's folder nor WinINet's cache ever holds
           more than the page's cap; the connection goes within seconds of
           the program being free, and no request follows;
  failed_fetch  the 720 button while the site answers the fetch with a page
           over the cap, then with a redirect loop: the fetch keeps its
           limits, and the view, sent to the page address, asks for it once
           more; then ten presses whose fetches fail on a long announced
           body, after which the connections left are counted and the
           view's own loads still go through;
  session_end  after a scan, the end of the Windows session removes the
           program's private folder.

Every process started here is ended here, whatever happens; every wait is
bounded. Screenshots of a failed run are left in DIR.
"""
import argparse
import getpass
import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))
import wine_pages  # noqa: E402
from fixture import layout  # noqa: E402
from fixture.session import XSession, wait_until  # noqa: E402
from fixture.site import Site  # noqa: E402

SCREEN = (1024, 768)
# Scenarios that need a screen of another size.
SCREENS = {"small_screen": (640, 480)}
CAPTION = "Кловерта"
ADDRESS_CAPTION = "Логин и пароль"
SPLASH_MS = 2000

# The windows' client sizes and the controls' client rectangles, as the
# program's layout table has them.
BUTTON_NAMES = ["SearchButton", "Quality240360Button", "Quality720Button", "Quality480Button", "BackButton",
                "StopButton", "RefreshButton", "ForwardButton"]
CLIENT = layout.client(layout.MAIN_WINDOW)
ADDRESS_CLIENT = layout.client(layout.ADDRESS_WINDOW)
SEARCH_BOX = layout.rect("SearchBox")
BUTTONS = {name: layout.rect(name) for name in BUTTON_NAMES}
# Stretches of the control row between controls, where only the window's
# background shows.
GAPS = [(0, 0, 800, 4), (262, 8, 6, 16), (343, 8, 35, 16), (613, 8, 25, 16), (752, 8, 6, 16), (0, 27, 800, 7)]
BROWSER_AREA = layout.rect("BrowserView")
VIDEO_ADDRESS_BOX = layout.rect("VideoAddressBox")


def centre(name):
    x, y, w, h = BUTTONS[name]
    return x + w // 2, y + h // 2

# Visitors' comments whose text makes the scan build, with 720, an address
# off the web: the scan's markers in plain text, the address percent-encoded
# so that the site's HTML escaping leaves it as it is. (name, what the
# address holds before "video/").
COMMENT_ADDRESSES = [
    ("data", "data:text/html,%3Ch1%3E%C2%F5%EE%E4%3C%2Fh1%3E%3Cform%3E%3Cinput%20type%3Dpassword%3E%3C%2Fform%3E"
             "%3Cimg%20src%3Dhttp%3A%2F%2Fvk.com%2Fbeacon%3Fev%3Dhostile%3E%3C%21--"),
    ("file", "file:///C:/windows/win.ini#"),
    ("javascript", "javascript:new%20Image().src%3D%27http%3A%2F%2Fvk.com%2Fbeacon%3Fev%3Dhostile%27%3B%2F%2F"),
    # A web address, but longer than any video address: the view would ask
    # the site for it.
    ("over the cap", "http://" + wine_pages.SITE_HOST + "/" + "a" * 8192 + "/"),
]
COMMENT_TAG = "0badc0ffee"

SEARCH_WORDS = "  кошки 2013  "
# The page fetch's overall deadline and its no-progress limit (the endless
# page sends a piece every quarter second, so only the deadline can end that
# fetch), and how much longer the program may take to be free again before it
# counts as held. The deadline scenario is the Windows build's one run that
# waits out the real limits: free any later, or before the deadline, is a
# fault; the rules themselves are tested with short limits.
FETCH_DEADLINE_S = 60
FETCH_STALL_S = 20
LIVENESS_MARGIN_S = 20
# A fetch given up on stops reading, and removes its file, within this.
GIVEN_UP_ENDS_S = 5
SENTINEL = b"<html>a file of the user's own, which the program must not touch</html>\r\n"


class Failed(Exception):
    pass


class ConnectionWatcher:
    """A listener on 127.0.0.1 that counts the connections made to it and
    closes each at once."""

    def __init__(self):
        self.connections = 0
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(8)
        self.port = self._socket.getsockname()[1]
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while True:
            try:
                connection, _ = self._socket.accept()
            except OSError:
                return
            self.connections += 1
            connection.close()

    def stop(self):
        try:
            self._socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._socket.close()
        self._thread.join(5)


class Run:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.wine_dir = os.path.join(self.work, "wine")
        self.prefix = os.path.join(self.wine_dir, "prefix")
        self.scratch = os.path.join(self.work, args.scenario)
        self.checks = []
        self.xsession = None
        self.program = None
        self.site = None
        self.pages = wine_pages.Pages()
        self.env = None

    # --- bookkeeping ------------------------------------------------------

    def check(self, name, ok, detail=""):
        self.checks.append((name, bool(ok), detail))
        print("%s %s%s" % ("ok  " if ok else "FAIL", name, (": " + detail) if detail else ""), flush=True)
        if not ok:
            self.screenshot_file("failed-" + name.replace(" ", "_"))
            raise Failed(name)

    # --- processes --------------------------------------------------------

    def x(self, *command, check=False, timeout=20):
        result = subprocess.run(list(command), env=self.env, capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise Failed("%s: %s" % (" ".join(command), result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace").strip()

    def start_display(self):
        self.env = self.base_env()
        home = os.path.join(self.scratch, "home")
        os.makedirs(home, exist_ok=True)
        self.xsession = XSession(dict(self.env, HOME=home), screen=SCREEN, wm=True)
        try:
            self.xsession.start()
        except RuntimeError as error:
            raise Failed(str(error))
        self.env["DISPLAY"] = self.xsession.env["DISPLAY"]

    def base_env(self):
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("no_proxy", "http_proxy", "https_proxy", "display")}
        env.update(WINEPREFIX=self.prefix, WINEARCH="win32", WINEDLLOVERRIDES="mscoree,mshtml=", WINEDEBUG="-all")
        env.pop("XAUTHORITY", None)
        return env

    def prepare_prefix(self):
        result = subprocess.run(["/bin/bash", self.args.wine_run, self.wine_dir, "--init"], env=self.env,
                                capture_output=True, timeout=300)
        if result.returncode != 0 or not os.path.exists(os.path.join(self.wine_dir, "ready")):
            raise Failed("the Wine prefix could not be prepared: " + result.stderr.decode(errors="replace"))

    def start_program(self, cwd, launcher=(), exe=None):
        proxy = "http://127.0.0.1:%d" % self.port
        env = dict(self.env, http_proxy=proxy, https_proxy=proxy)
        exe = os.path.abspath(exe or self.args.exe)
        self.program = subprocess.Popen(["wine", *launcher, exe], cwd=cwd, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)

    def clean_up(self):
        if self.program and self.program.poll() is None:
            try:
                os.killpg(self.program.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.program.wait(timeout=10)
        if self.env:
            # Every Wine process of this prefix, the desktop process included.
            subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=30)
            subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=30)
        if self.xsession:
            self.xsession.close()
        if self.site:
            self.site.stop()

    # --- the screen -------------------------------------------------------

    def screenshot(self):
        """The whole screen as rows of RGB bytes."""
        raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env,
                             capture_output=True, timeout=30).stdout
        if len(raw) != SCREEN[0] * SCREEN[1] * 3:
            raise Failed("screenshot failed")
        return raw

    def screenshot_file(self, name):
        if self.env:
            subprocess.run(["import", "-window", "root", os.path.join(self.scratch, name + ".png")], env=self.env,
                           capture_output=True, timeout=30)

    def find_window(self, caption, limit):
        def found():
            ids = self.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % caption).split()
            for wid in ids:
                if self.x("xprop", "-id", wid, "_NET_WM_NAME").endswith('= "%s"' % caption):
                    return wid
            return None
        return wait_until(found, limit)

    def geometry(self, wid):
        info = self.x("xwininfo", "-id", wid)
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    @staticmethod
    def pixel(shot, x, y):
        i = (y * SCREEN[0] + x) * 3
        return shot[i], shot[i + 1], shot[i + 2]

    def screenshot_region(self, rect):
        x, y, w, h = rect
        shot = self.screenshot()
        return [self.pixel(shot, x + cx, y + cy) for cy in range(0, h, 3) for cx in range(0, w, 3)]

    def region_difference(self, shot, origin, rect, picture=None, colour=None, step=3):
        """Mean absolute difference per channel between a region of the
        screen and a picture (width-wide rows of RGB bytes) or one colour."""
        ox, oy = origin
        x0, y0, w, h = rect
        total = count = 0
        for y in range(y0, y0 + h, step):
            for x in range(x0, x0 + w, step):
                sx, sy = ox + x, oy + y
                if not (0 <= sx < SCREEN[0] and 0 <= sy < SCREEN[1]):
                    continue
                got = self.pixel(shot, sx, sy)
                if picture is not None:
                    i = (y * CLIENT[0] + x) * 3
                    want = picture[i], picture[i + 1], picture[i + 2]
                else:
                    want = colour
                total += sum(abs(a - b) for a, b in zip(got, want))
                count += 3
        return total / max(count, 1)

    def drawn_fraction(self, shot, origin, rect, background):
        """The fraction of a region's pixels that are not the background."""
        ox, oy = origin
        x0, y0, w, h = rect
        differing = total = 0
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                total += 1
                differing += self.pixel(shot, ox + x, oy + y) != background
        return differing / total

    # --- input ------------------------------------------------------------

    def click(self, wid, x, y, button=1):
        self.x("xdotool", "mousemove", "--window", wid, str(x), str(y), "click", str(button), check=True)

    def keys(self, *names):
        self.x("xdotool", "key", "--clearmodifiers", *names, check=True)

    def set_clipboard(self, text):
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(), env=self.env,
                       timeout=10, check=True)
        wait_until(lambda: self.clipboard() == text, 5)

    def active_window(self):
        try:
            return int(self.x("xdotool", "getactivewindow").strip() or 0)
        except ValueError:
            return 0

    def clipboard(self):
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, capture_output=True,
                              timeout=10).stdout.decode("utf-8", errors="replace")

    def copy_field(self, wid, rect):
        """What a user gets by clicking into a text field and copying all."""
        self.set_clipboard("(nothing copied)")
        self.click(wid, rect[0] + rect[2] // 2, rect[1] + rect[3] // 2)
        # Keys go to the window that has the focus.
        wait_until(lambda: self.active_window() == int(wid), 5)
        self.keys("ctrl+a")
        self.keys("ctrl+c")
        return wait_until(lambda: (lambda c: c if c != "(nothing copied)" else "")(self.clipboard()), 5) or ""

    # --- the program ------------------------------------------------------

    def splash_picture(self):
        raw = subprocess.run(["convert", self.args.splash, "-depth", "8", "rgb:-"], capture_output=True,
                             timeout=30).stdout
        if len(raw) != CLIENT[0] * CLIENT[1] * 3:
            raise Failed("the splash picture could not be read")
        return raw

    def open_main_window(self):
        splash = self.splash_picture()
        self.start_program(self.cwd)
        wid = self.find_window(CAPTION, 120)
        self.check("main window with the caption " + CAPTION, wid)
        appeared = time.monotonic()
        x, y, w, h = self.geometry(wid)
        self.check("client area %dx%d" % CLIENT, (w, h) == CLIENT, "%dx%d" % (w, h))
        # Centred: the outer rectangle at half the free space; the caption bar
        # above the client area shifts it down by up to its own height.
        free_x, free_y = (SCREEN[0] - CLIENT[0]) // 2, (SCREEN[1] - CLIENT[1]) // 2
        self.check("centred on the screen", abs(x - free_x) <= 2 and free_y <= y <= free_y + 40,
                   "client at %d,%d" % (x, y))
        # The picture is painted before the two seconds begin.
        seen_splash = wait_until(lambda: self.region_difference(
            self.screenshot(), (x, y), (0, 0) + CLIENT, picture=splash) < 6, 1.5)
        shown_at = time.monotonic() - appeared
        self.check("the splash picture fills the window", seen_splash, "after %.1f s" % shown_at)
        still = self.region_difference(self.screenshot(), (x, y), (0, 0) + CLIENT, picture=splash)
        still_at = time.monotonic() - appeared
        if still_at < SPLASH_MS / 1000 - 0.3:
            self.check("the splash picture stays while the program waits", still < 6, "at %.1f s" % still_at)
        gone = wait_until(lambda: self.region_difference(
            self.screenshot(), (x, y), (0, 0, 800, 35), picture=splash) > 20, 20)
        self.check("then the row of controls replaces the picture", gone,
                   "after %.1f s" % (time.monotonic() - appeared))
        # The controls are painted once two looks at the row agree.
        row = lambda: self.screenshot_region((x, y, CLIENT[0], 35))  # noqa: E731
        wait_until(lambda: row() == row(), 5)
        return wid, (x, y), splash

    def check_controls(self, wid, origin, splash):
        shot = self.screenshot()
        background = self.pixel(shot, origin[0] + 5, origin[1] + 30)
        for rect in GAPS:
            self.check("only the background between the controls at %s" % (rect,),
                       self.drawn_fraction(shot, origin, rect, background) == 0)
        for name, rect in list(BUTTONS.items()) + [("SearchBox", SEARCH_BOX)]:
            drawn = self.drawn_fraction(shot, origin, rect, background)
            self.check("%s drawn at %s" % (name, rect), drawn > 0.15, "%.0f%% drawn" % (drawn * 100))
        self.check("the splash picture is out of sight",
                   self.region_difference(shot, origin, BROWSER_AREA, picture=splash) > 20)
        self.check("SearchBox holds the initial words", self.copy_field(wid, SEARCH_BOX) == "Видео HD 720p")

    def check_browser_follows_the_window(self, wid, origin):
        """Maximised, the browser view fills the larger client area below the
        row of controls; where it did not reach, the window's own background
        would show."""
        shot = self.screenshot()
        page = self.pixel(shot, origin[0] + 400, origin[1] + 300)
        background = self.pixel(shot, origin[0] + 5, origin[1] + 30)
        self.check("the browser area differs from the window background", page != background)
        self.x("wmctrl", "-i", "-r", wid, "-b", "add,maximized_vert,maximized_horz", check=True)
        grown = wait_until(lambda: (lambda g: g if g[2] > CLIENT[0] and g[3] > CLIENT[1] else None)(
            self.geometry(wid)), 10)
        self.check("maximising enlarges the client area", grown)
        x, y, w, h = self.geometry(wid)
        corners = [(w - 3, h - 3), (w - 3, 40), (3, h - 3), (CLIENT[0] + 10, CLIENT[1] + 10)]
        filled = wait_until(lambda: all(self.pixel(self.screenshot(), x + cx, y + cy) == page for cx, cy in corners), 10)
        shot = self.screenshot()
        self.check("the browser view fills the maximised window (%dx%d)" % (w, h), filled)
        self.check("the row of controls stays where it was",
                   all(self.drawn_fraction(shot, (x, y), rect, background) == 0 for rect in GAPS[1:5]))
        self.x("wmctrl", "-i", "-r", wid, "-b", "remove,maximized_vert,maximized_horz", check=True)
        restored = wait_until(lambda: self.geometry(wid)[2:] == CLIENT, 10)
        self.check("restoring gives back the client area %dx%d" % CLIENT, restored)

    def browser_requests(self):
        return self.site.requests_for(wine_pages.SITE_HOST, wine_pages.SEARCH_PATH)

    def close_and_wait(self, how):
        how()
        code = wait_until(lambda: self.program.poll() is not None, 30)
        self.check("the program ends", code, "")
        self.check("with exit code 0", self.program.returncode == 0, "exit code %s" % self.program.returncode)

    # --- scenarios --------------------------------------------------------

    def startup(self):
        wid, origin, splash = self.open_main_window()
        self.check_controls(wid, origin, splash)
        self.check("the browser view asks for the start page through the proxy",
                   wait_until(lambda: [r for r in self.browser_requests() if r["absolute_form"]], 30))

        self.check_browser_follows_the_window(wid, origin)

        def close_box():
            # The close button of the window manager's title bar: the last
            # button at its right end.
            extents = self.x("xprop", "-id", wid, "_NET_FRAME_EXTENTS").split("=")[-1]
            left, right, top, bottom = (int(v) for v in extents.split(","))
            x, y = origin
            self.x("xdotool", "mousemove", str(x + CLIENT[0] + right - 11), str(y - top // 2), "click", "1",
                   check=True)
        self.close_and_wait(close_box)

    def scan(self):
        wid, origin, splash = self.open_main_window()
        self.check("the browser view asks for the start page",
                   wait_until(lambda: self.browser_requests(), 30))

        # A search with Cyrillic words, pasted, between spaces that the
        # search trims.
        self.search_for(wid, SEARCH_WORDS)
        search_address = wine_pages.search_address(SEARCH_WORDS.strip())
        self.check("the address window shows the search address", self.address_window_text(wid) == search_address)

        # The view has not finished loading (it never does without Wine's
        # browser engine), so the 720 button fetches the last search address.
        fetched = len(self.browser_requests())
        self.click(wid, *centre("Quality720Button"))
        self.check("the 720 button fetches the search address from the site",
                   wait_until(lambda: len(self.browser_requests()) > fetched, 20))
        video_720 = wine_pages.video_address(720)
        video_host, video_path = video_720[len("http://"):].split("/", 1)
        self.check("the view opens the direct address built from the page",
                   wait_until(lambda: self.site.requests_for(video_host, "/" + video_path), 20))
        self.check("the address window shows the built address", self.address_window_text(wid) == video_720)

        # Still loading, now the video address: that is fetched and read as
        # text, and yields only the short remainder, which opens nothing.
        video_fetches = len(self.site.requests_for(video_host, "/" + video_path))
        self.click(wid, *centre("Quality480Button"))
        self.check("the 480 button fetches the address being loaded", wait_until(
            lambda: len(self.site.requests_for(video_host, "/" + video_path)) > video_fetches, 20))
        # (A right click waits for the scan's end.)
        self.check("the address window shows what the scan left",
                   self.address_window_text(wid) == ".480.mp4")
        self.check("nothing else was opened",
                   not self.site.requests_for(video_host, "/" + video_path.replace("720", "480")))

        self.check_comment_addresses_are_not_opened(wid)

        with open(os.path.join(self.cwd, "Temp.html"), "rb") as f:
            self.check("Temp.html in the working directory untouched", f.read() == SENTINEL)
        self.check("... and not even rewritten", os.stat(os.path.join(self.cwd, "Temp.html")).st_mtime == 1e9)
        folders = self.private_folders() - self.folders_before
        self.check("the program fetched into a folder of its own",
                   len(folders) == 1 and not os.listdir(next(iter(folders))), str(sorted(folders)))
        self.close_and_wait(lambda: self.x("wmctrl", "-i", "-c", wid, check=True))
        self.check("its folder is removed at shutdown", not any(os.path.exists(f) for f in folders))

    @staticmethod
    def comment_page(address):
        return ("<html><body>\r\n<div class=comment><b>Guest</b>: playerContainerHTML::" + address +
                "video/ see them all, 1234567890</div>\r\n<div class=comment><b>Guest</b>: vtag:::" + COMMENT_TAG +
                " thanks!</div>\r\n</body></html>\r\n").encode("latin-1")

    def check_comment_addresses_are_not_opened(self, wid):
        """The search page, now with a comment that builds an address off the
        web: the scan builds it and the address window shows it, but the view
        is not sent there; nothing is asked of the site after the fetch.
        Without a browser engine, Wine's view shows no page, but it does go
        to an ftp: address (and to a long http: one): those rows show that
        the view was not sent."""
        watcher = ConnectionWatcher()
        try:
            self.check_comments(wid, [("ftp", "ftp://127.0.0.1:%d/" % watcher.port)] + COMMENT_ADDRESSES, watcher)
        finally:
            watcher.stop()

    def check_comments(self, wid, rows, watcher):
        search = (wine_pages.SITE_HOST, wine_pages.SEARCH_PATH)
        video_page = self.pages.pages[search]
        for name, address in rows:
            built = address + "video/" + COMMENT_TAG + ".720.mp4"
            self.pages.pages[search] = self.comment_page(address)
            # A search makes the search address the one to fetch again; the
            # view's own request for it comes first.
            searched = len(self.browser_requests())
            self.click(wid, *centre("SearchButton"))
            self.check("%s: the search is asked for" % name,
                       wait_until(lambda: len(self.browser_requests()) > searched, 20))
            fetch = self.fetch_on_720(wid, search[1])
            self.check("%s: the 720 button fetches the page with the comment" % name, fetch)
            # A right click waits for the scan's end: once the address window
            # has opened, whatever the scan opened has been asked for.
            self.check("%s: the address window shows what the scan built" % name,
                       self.address_window_text(wid) == built)
            later = [r["target"][:100] for r in self.site.requests(fetch["seq"] + 1)]
            self.check("%s: nothing is opened after the fetch" % name, not later and not watcher.connections,
                       "%s, %d connection(s) to the ftp: address" % (later, watcher.connections))
        self.pages.pages[search] = video_page

    # --- the view fits the window from the start --------------------------

    def view_place(self, *then):
        """The main window's client size and the browser view's place in it,
        as the window system has them (window_probe.exe), or None."""
        out = os.path.join(self.scratch, "probe.txt")
        if os.path.exists(out):
            os.remove(out)
        subprocess.run(["wine", os.path.abspath(self.args.probe), "Z:" + out.replace("/", "\\"), *then],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        try:
            with open(out) as f:
                words = f.read().split()
        except OSError:
            return None
        if len(words) != 13 or words[0] != "client":
            return None
        n = [int(w) for w in words if w.lstrip("-").isdigit()]
        return {"client": tuple(n[0:2]), "view": tuple(n[2:6]), "inner": tuple(n[6:8]), "zoomed": n[8] == 1}

    def check_view_fills(self, wid, what, managed=True):
        """Once the program has made its controls, the view covers exactly the
        client area below the row of controls: no more, no less. (A window
        that Wine draws itself has its frame inside its X window.)"""
        def fitted():
            place = self.view_place()
            if place and place["view"] == (0, 35, place["client"][0], place["client"][1] - 35):
                return place
            return None
        place = wait_until(fitted, 30, interval=0.5)
        last = place or self.view_place()
        self.screenshot_file(self.args.scenario)
        self.check("the view fills the client area below the controls, " + what, place, str(last))
        w, h = place["client"]
        self.check("the browser fills the view", place["inner"] == (w, h - 35), str(place))
        if managed:
            self.check("the window system's client area is the one the view fits",
                       tuple(self.geometry(wid)[2:]) == (w, h), "%s, X has %s" % (place, self.geometry(wid)))
        return place

    def maximised(self):
        """Wine itself, not the window manager, places this copy of the
        program's windows, so that maximising happens inside the first show,
        at once, as on Windows (with a window manager, Wine reports the
        maximised size only later, which would hide the fault)."""
        exe = os.path.join(self.scratch, "kloverta_unmanaged.exe")
        shutil.copyfile(self.args.exe, exe)
        subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\AppDefaults\\%s\\X11 Driver" %
                        os.path.basename(exe), "/v", "Managed", "/d", "N", "/f"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=True)
        self.start_program(self.cwd, launcher=("start", "/wait", "/max", "/unix"), exe=exe)
        wid = self.find_window(CAPTION, 120)
        self.check("main window with the caption " + CAPTION, wid)
        place = self.check_view_fills(wid, "started maximised", managed=False)
        self.check("the window is maximised", place["zoomed"], str(place))
        self.check("larger than it would open otherwise",
                   place["client"][0] > CLIENT[0] and place["client"][1] > CLIENT[1], str(place))
        self.close_and_wait(lambda: self.view_place("close"))

    def small_screen(self):
        self.start_program(self.cwd)
        wid = self.find_window(CAPTION, 120)
        self.check("main window with the caption " + CAPTION, wid)
        place = self.check_view_fills(wid, "on a %dx%d screen" % SCREEN)
        self.check("the window is cut to the screen",
                   place["client"][0] < CLIENT[0] and place["client"][1] < CLIENT[1], str(place))
        self.close_and_wait(lambda: self.x("wmctrl", "-i", "-c", wid, check=True))

    # --- a fetch that never ends, and the end of the session ---------------

    def search_for(self, wid, words):
        """Pastes the words into SearchBox and presses SearchButton."""
        self.set_clipboard(words)
        self.click(wid, SEARCH_BOX[0] + 100, SEARCH_BOX[1] + 10)
        self.keys("ctrl+a")
        self.keys("ctrl+v")
        searched = len(self.browser_requests())
        self.click(wid, *centre("SearchButton"))
        self.check("the search is asked for", wait_until(lambda: len(self.browser_requests()) > searched, 20),
                   words.strip())

    def press_720_on_the_search_page(self, wid):
        """The view is still loading (it always is here), so the 720 button
        fetches the last search address. The time of the press, once the
        site has seen that fetch; None when it has not."""
        self.check("the browser view asks for the start page",
                   wait_until(lambda: self.browser_requests(), 30))
        self.search_for(wid, SEARCH_WORDS)
        pressed = time.monotonic()
        return pressed if self.fetch_on_720(wid, wine_pages.SEARCH_PATH) else None

    def deadline(self):
        # The search page itself, the one the 720 button fetches, never ends.
        self.pages.trickles.add((wine_pages.SITE_HOST, wine_pages.SEARCH_PATH))
        wid, origin, splash = self.open_main_window()
        pressed = self.press_720_on_the_search_page(wid)
        self.check("the 720 button fetches the page that never ends", pressed)
        # A right click waits in the queue while the program is held, and
        # opens the address window once it is free again.
        self.click(wid, 400, 300, button=3)
        address_wid = self.find_window(ADDRESS_CAPTION, FETCH_DEADLINE_S + LIVENESS_MARGIN_S)
        held = time.monotonic() - pressed
        print("     free again %.1f s after the press (the fetch's deadline is %d s)" % (held, FETCH_DEADLINE_S),
              flush=True)
        self.check("the program is free again within the fetch's deadline and %d s" % LIVENESS_MARGIN_S, address_wid,
                   "free after %.1f s" % held)
        # Not sooner than the deadline (a second allowed for the clocks), and
        # so well after the stall limit could have ended it.
        self.check("... and not before the deadline, past the stall limit of %d s" % FETCH_STALL_S,
                   FETCH_STALL_S < FETCH_DEADLINE_S - 1 <= held, "after %.1f s" % held)
        folders = self.close_address_window_and_check_no_page_left(address_wid)
        with open(os.path.join(self.cwd, "Temp.html"), "rb") as f:
            self.check("Temp.html in the working directory untouched", f.read() == SENTINEL)
        self.close_and_wait(lambda: self.x("wmctrl", "-i", "-c", wid, check=True))
        self.check("its folder is removed at shutdown", not any(os.path.exists(f) for f in folders))

    def hostile(self):
        search = (wine_pages.SITE_HOST, wine_pages.SEARCH_PATH)
        wid, origin, splash = self.open_main_window()
        cache = self.internet_cache()
        cache_before = self.file_sizes(cache)
        peaks = {"folder": 0, "cache": 0}
        watching = threading.Event()

        def watch():
            while not watching.is_set():
                for folder in self.private_folders() - self.folders_before:
                    peaks["folder"] = max([peaks["folder"]] + list(self.file_sizes(folder).values()))
                grown = [size for name, size in self.file_sizes(cache).items() if cache_before.get(name) != size]
                peaks["cache"] = max([peaks["cache"]] + grown)
                time.sleep(0.01)

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        try:
            # The view's own loads have their page; only the fetch meets the
            # body without end.
            self.check("the browser view asks for the start page", wait_until(lambda: self.browser_requests(), 30))
            viewed = len(self.browser_requests())
            self.search_for(wid, SEARCH_WORDS)
            self.check("the view loads the search page", wait_until(lambda: len(self.browser_requests()) > viewed, 20))
            self.pages.hostile[search] = "endless"
            fetched = len(self.browser_requests())
            mark = self.site.mark()
            pressed = time.monotonic()
            self.click(wid, *centre("Quality720Button"))
            self.check("the 720 button fetches the page that never ends",
                       wait_until(lambda: len(self.browser_requests()) > fetched, 20))
            self.check("WinINet's cache is where it is watched", os.path.isdir(cache), cache)
            self.click(wid, 400, 300, button=3)
            address_wid = self.find_window(ADDRESS_CAPTION, FETCH_DEADLINE_S + LIVENESS_MARGIN_S)
            free = time.monotonic()
            self.check("the program is free again", address_wid, "after %.1f s" % (free - pressed))
            ended = self.site.wait_for(lambda e: e["kind"] == "stream-end" and e["path"] == search[1], 30, since=mark)
            closed = ended and ended["t"] - (free - self.site.t0)
        finally:
            watching.set()
            watcher.join(10)
        # The view asks for compressed pages, the fetch does not: what the
        # view asks for later is not the fetch's.
        later = len([r for r in self.site.requests(ended["seq"] + 1 if ended else mark)
                     if "Accept-Encoding" not in r["headers"]])
        print("     free again %.1f s after the press; peak bytes: folder %d, cache %d; the site sent %s bytes; "
              "connection gone %s s after the program was free; requests after: %d" %
              (free - pressed, peaks["folder"], peaks["cache"], ended and ended["sent"],
               "%.2f" % closed if ended else "never", later), flush=True)
        self.check("the program's folder never holds more than the cap", peaks["folder"] <= 64 << 20, str(peaks))
        # The view's own load of the search page, which may follow, is cached
        # as the control caches it; the fetch's body would be far larger.
        self.check("nothing of the fetch goes into WinINet's cache", peaks["cache"] < len(wine_pages.VIDEO_PAGE) * 4,
                   str(peaks))
        self.check("the connection goes within 5 s", ended and closed <= 5, str(ended))
        self.check("the fetch makes no request after it", later == 0, "%d request(s) after" % later)
        self.close_address_window_and_check_no_page_left(address_wid)
        self.close_and_wait(lambda: self.x("wmctrl", "-i", "-c", wid, check=True))

    def failed_fetch(self):
        """A press whose fetch fails (a page over the cap, a redirect loop)
        leaves the page address to open, and the view is sent there once: it
        asks the site for the page once more, as the Linux view does, and
        nothing else follows. Then ten presses whose fetches fail on a long
        announced body: the connections they leave are counted, and the
        view's own loads still go through."""
        search = (wine_pages.SITE_HOST, wine_pages.SEARCH_PATH)
        loop = wine_pages.SEARCH_PATH + "&loop=1"
        self.pages.answers[(wine_pages.SITE_HOST, loop)] = wine_pages.redirect_loop(loop)
        wid, origin, splash = self.open_main_window()
        self.check("the browser view asks for the start page", wait_until(lambda: self.browser_requests(), 30))
        for name, answer in (("a page of 200 MB", "big-announced"), ("a redirect loop",
                                                                      wine_pages.redirect_loop(loop))):
            # The view goes to the search page, and stays busy there.
            self.search_for(wid, SEARCH_WORDS)
            searched = wine_pages.search_address(SEARCH_WORDS.strip())
            self.pages.hostile[search] = answer
            fetch = self.fetch_on_720(wid, search[1])
            self.check("%s: the 720 button fetches the page" % name, fetch)
            # Once the address window opens the scan has ended; a second
            # press, whose fetch finds the video, then has the view ask for
            # it: whatever the first scan sent the view to comes before.
            self.check("%s: the address window shows the page address" % name,
                       self.address_window_text(wid) == searched)
            video = self.press_for_the_video(wid)
            self.check("%s: a press after it opens the video" % name, video)
            between = self.site.requests(fetch["seq"] + 1, lambda e: e["seq"] < video["seq"])
            asked = [r["target"][:80] for r in between if r["path"] in (search[1], loop)
                     and "Accept-Encoding" in r["headers"]]
            fetched = len([r for r in between if r["path"] == loop and "Accept-Encoding" not in r["headers"]])
            print("     %s: the fetch made %d request(s); the view asked for the page %d time(s)" %
                  (name, fetched + 1, len(asked)), flush=True)
            # The page the view is sent to answers normally: one request.
            self.check("%s: the view, sent to the page address, asks for it once" % name, len(asked) == 1,
                       str(asked))
        self.check_connections_after_failed_fetches(wid)
        self.close_and_wait(lambda: self.x("wmctrl", "-i", "-c", wid, check=True))

    def fetch_on_720(self, wid, path):
        """Presses 720: the program's own fetch of `path` as the site logs it,
        or None. The view asks for compressed pages, the fetch does not."""
        mark = self.site.mark()
        self.click(wid, *centre("Quality720Button"))
        return self.site.wait_for(lambda e: e["kind"] == "request" and e["path"] == path
                                  and "Accept-Encoding" not in e["headers"], 20, since=mark)

    def press_for_the_video(self, wid):
        """Presses 720 on the video page: the view's request for the video."""
        video_host, video_path = wine_pages.video_address(720)[len("http://"):].split("/", 1)
        mark = self.site.mark()
        self.click(wid, *centre("Quality720Button"))
        return self.site.wait_for(lambda e: e["kind"] == "request" and e["host"] == video_host
                                  and e["path"] == "/" + video_path, 20, since=mark)

    def check_connections_after_failed_fetches(self, wid):
        """Ten presses whose fetches fail on a body of 200 MB announced: at
        most a few of the fetches' own connections (told by the client port
        the site saw) are still open after them, and the view's next load
        goes through."""
        search = (wine_pages.SITE_HOST, wine_pages.SEARCH_PATH)
        presses, allowed = 10, 2
        self.search_for(wid, SEARCH_WORDS)
        before = len(self.connections_to_the_site())
        mark = self.site.mark()
        fetches = []
        for press in range(presses):
            self.pages.hostile[search] = "big-announced"
            pressed = self.site.mark()
            self.click(wid, *centre("Quality720Button"))
            fetch = self.site.wait_for(lambda e: e["kind"] == "request" and e["path"] == search[1]
                                       and "Accept-Encoding" not in e["headers"], 20, since=pressed)
            self.check("press %d: the fetch fails" % (press + 1), fetch and self.address_window_text(wid))
            fetches.append(fetch)

        def ended():
            return len(self.site.entries(mark, lambda e: e["kind"] == "stream-end" and e["path"] == search[1]))

        # The site sees a connection go when its answer ends.
        wait_until(lambda: ended() >= presses - allowed, 20)
        open_ports = self.connections_to_the_site()
        held = [f["peer"] for f in fetches if f["peer"] in open_ports]
        print("     connections to the site: %d before, %d after %d failed fetches; the fetches' own still open: %d; "
              "answers the site saw end: %d" % (before, len(open_ports), presses, len(held), ended()), flush=True)
        self.check("at most %d of the failed fetches' connections are still open" % allowed, len(held) <= allowed,
                   "client ports %s" % held)
        self.search_for(wid, SEARCH_WORDS)

    def connections_to_the_site(self):
        """The client ports of the established connections to the site's port,
        as the system has them (/proc/net/tcp: the addresses' ports, state 01)."""
        with open("/proc/net/tcp") as f:
            rows = [line.split() for line in f.readlines()[1:]]
        return {int(r[1].split(":")[1], 16) for r in rows if int(r[2].split(":")[1], 16) == self.port and r[3] == "01"}

    def close_address_window_and_check_no_page_left(self, address_wid):
        self.x("wmctrl", "-i", "-c", address_wid, check=True)
        wait_until(lambda: not self.find_window(ADDRESS_CAPTION, 0), 10)
        folders = self.private_folders() - self.folders_before
        # A fetch given up on ends by itself, and removes its file, within
        # moments of the program being free again.
        self.check("no page is left in the program's folder",
                   len(folders) == 1 and wait_until(lambda: not os.listdir(next(iter(folders))), GIVEN_UP_ENDS_S),
                   str(sorted(folders)))
        return folders

    def internet_cache(self):
        local = os.path.join(self.prefix, "drive_c", "users", getpass.getuser(), "AppData", "Local")
        return os.path.join(local, "Microsoft", "Windows", "INetCache")

    @staticmethod
    def file_sizes(folder):
        sizes = {}
        for root, _, files in os.walk(folder):
            for name in files:
                try:
                    sizes[os.path.join(root, name)] = os.path.getsize(os.path.join(root, name))
                except OSError:
                    pass
        return sizes

    def session_end(self):
        wid, origin, splash = self.open_main_window()
        self.check("the 720 button fetches the search page", self.press_720_on_the_search_page(wid))
        folders = wait_until(lambda: self.private_folders() - self.folders_before, 20) or set()
        self.check("the scan made a folder of the program's own", len(folders) == 1, str(sorted(folders)))
        ended = subprocess.run(["wineboot", "--end-session"], env=self.env, capture_output=True, timeout=120)
        self.check("the session ends", ended.returncode == 0, "wineboot exit code %d" % ended.returncode)
        self.check("the end of the session removes the program's folder",
                   wait_until(lambda: not any(os.path.exists(f) for f in folders), 20))

    def private_folders(self):
        temp = os.path.join(self.prefix, "drive_c", "users", getpass.getuser(), "Temp")
        return set(glob.glob(os.path.join(temp, "kloverta-*")))

    def address_window_text(self, main_wid):
        """Opens the address window with a right click inside the browser view
        and copies the address out of it; closes it again."""
        self.click(main_wid, 400, 300, button=3)
        wid = self.find_window(ADDRESS_CAPTION, 10)
        self.check("a right click opens the address window", wid)
        x, y, w, h = self.geometry(wid)
        self.check("address window client %dx%d" % ADDRESS_CLIENT, (w, h) == ADDRESS_CLIENT, "%dx%d" % (w, h))
        free_x, free_y = (SCREEN[0] - w) // 2, (SCREEN[1] - h) // 2
        self.check("address window centred", abs(x - free_x) <= 2 and free_y <= y <= free_y + 40,
                   "client at %d,%d" % (x, y))
        text = self.copy_field(wid, VIDEO_ADDRESS_BOX)
        print("     VideoAddressBox: %r" % text, flush=True)
        self.x("wmctrl", "-i", "-c", wid, check=True)
        wait_until(lambda: not self.find_window(ADDRESS_CAPTION, 0), 10)
        return text

    # --- the whole run ----------------------------------------------------

    def run(self):
        shutil.rmtree(self.scratch, ignore_errors=True)
        os.makedirs(self.scratch)
        self.cwd = os.path.join(self.scratch, "cwd")
        os.makedirs(self.cwd)
        with open(os.path.join(self.cwd, "Temp.html"), "wb") as f:
            f.write(SENTINEL)
        os.utime(os.path.join(self.cwd, "Temp.html"), (1e9, 1e9))
        self.site = Site(os.path.join(self.scratch, "requests.jsonl"), table=self.pages)
        self.port = self.site.start()
        try:
            self.start_display()
            self.prepare_prefix()
            self.folders_before = self.private_folders()
            getattr(self, self.args.scenario)()
            direct = [r["target"] for r in self.site.requests() if not r["absolute_form"]]
            self.check("every request went through the proxy", not direct, str(direct))
            return 0
        except Failed as failure:
            print("FAILED: %s (screenshots and the request log are in %s)" % (failure, self.scratch), flush=True)
            return 1
        finally:
            self.clean_up()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scenario", choices=("startup", "scan", "maximised", "small_screen", "deadline", "hostile",
                                               "failed_fetch", "session_end"), required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--splash", required=True)
    parser.add_argument("--probe")
    args = parser.parse_args()
    global SCREEN
    SCREEN = SCREENS.get(args.scenario, SCREEN)
    return Run(args).run()


if __name__ == "__main__":
    sys.exit(main())
