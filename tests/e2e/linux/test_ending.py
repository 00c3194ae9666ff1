"""How the program ends when it is not closed by its close box, and what
holds it up: the page fetch's overall deadline against a server that
trickles forever, SIGTERM, SIGINT and SIGHUP when idle and during a stalled
fetch (exit code 0, nothing left behind), the loss of the X server, and the
engine's folders made owner-only at every start.

Real program, real X server (Xvfb) with a real window manager (openbox),
real input (xdotool), and a fixture site as its proxy on 127.0.0.1."""
import os
import re
import signal
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e import harness, pages  # noqa: E402
from e2e.harness import ADDRESS_CAPTION, MAIN_CAPTION, ended, wait_until  # noqa: E402
from test_shell import centre  # noqa: E402

FREE_AREA = (360, 15)  # between the search button and "<<<"

QUALITY_720 = "Quality720Button"
QUALITY_480 = "Quality480Button"
PRIVATE_FOLDER = re.compile(r"^kloverta-[A-Za-z0-9]{6}$")
# The fetch's overall deadline and its no-progress limit (the trickle sends a
# byte well within it, so only the deadline can end that fetch), and what a
# loaded machine may add to the deadline: given up any later, or at the stall
# limit, is a fault. This is the one run that waits out the real limits; the
# rules themselves are tested with short limits by the fetch's own tests.
DEADLINE_SECONDS = 60
STALL_SECONDS = 20
MARGIN_SECONDS = 15
START_ALLOWANCE_SECONDS = 3
# A polite kill ends the program long before any limit of a fetch would.
KILL_BOUND_SECONDS = 15


def private_folders(s):
    return [os.path.join(s.runtime, n) for n in os.listdir(s.runtime) if PRIVATE_FOLDER.match(n)]


def started_session(name, before_launch=None):
    s = harness.Session(name).start()
    if before_launch:
        before_launch(s)
    s.launch()
    wid = s.wait_window(MAIN_CAPTION, 30)
    loaded = s.wait_loaded(0, "search", 30)
    return s, wid, loaded


def press(s, wid, control):
    mark = s.site.mark()
    s.click_client(wid, *centre(control))
    return mark


def open_page(s, wid, key):
    return s.open_page(wid, key)


def scan_start_page(test, s, wid):
    """A scan of the start page, which makes the private folder; the program
    is idle after it. The folders it made."""
    mark = press(s, wid, QUALITY_480)
    test.assertIsNotNone(s.site.wait_request("http://vk.com/gsearch.php?" + pages.START_QUERY, 20, since=mark),
                         "no fetch")
    folders = wait_until(lambda: private_folders(s), 10)
    test.assertTrue(folders, "no private folder after a scan")
    # The start page has no video: nothing is opened. A right click waits for
    # the scan's end.
    s.click_client(wid, *FREE_AREA, button=3)
    test.assertIsNotNone(s.wait_window(ADDRESS_CAPTION, 20), "no address window after the scan")
    for found in s.windows_titled(ADDRESS_CAPTION):
        s.run(["wmctrl", "-i", "-c", str(found)], check=False)
    test.assertTrue(wait_until(lambda: not s.windows_titled(ADDRESS_CAPTION), 5), "the address window stays")
    return folders


class DeadlineAndKillDuringAFetchTest(harness.ProgramTest):
    """One run: a fetch of a page that never ends is given up at the deadline
    and the program answers again; then SIGTERM during a stalled fetch."""

    @classmethod
    def setUpClass(cls):
        cls.s, cls.wid, cls.start_load = started_session("ending-fetch")

    def test_1_trickling_page_is_given_up_at_the_deadline(self):
        s = self.s
        self.assertIsNotNone(open_page(s, self.wid, "trickle"), "the trickling page did not load the first time")
        mark = press(s, self.wid, QUALITY_720)
        pressed = [time.monotonic()]

        def again():
            press(s, self.wid, QUALITY_720)
            pressed[0] = time.monotonic()
        fetch = s.fetch_after_press(mark, pages.URL["trickle"], again, 20)
        self.assertIsNotNone(fetch, "the page was not fetched")
        end = s.site.wait_for(lambda e: e["kind"] == "trickle-end", DEADLINE_SECONDS + MARGIN_SECONDS, since=mark)
        given_up = time.monotonic() - pressed[0]
        self.assertIsNotNone(end, "the fetch was not given up within %d s" % (DEADLINE_SECONDS + MARGIN_SECONDS))
        self.assertEqual(end["reason"], "client-closed", end)
        # Not before the deadline (what the fetch spent before the site's
        # answer began, the view's cookies and the connection, allowed for),
        # which is well past the moment the stall limit could have ended it;
        # and no later than the deadline plus the margin.
        self.assertGreater(DEADLINE_SECONDS - START_ALLOWANCE_SECONDS, STALL_SECONDS)
        self.assertGreaterEqual(end["seconds"], DEADLINE_SECONDS - START_ALLOWANCE_SECONDS,
                                "given up before the deadline: %r" % end)
        self.assertLessEqual(given_up, DEADLINE_SECONDS + MARGIN_SECONDS, "given up after the deadline")
        # Free again: the view is sent to the page address once more (long
        # enough), and a link opens.
        again = s.site.wait_for(lambda e: e["kind"] == "request" and e["url"] == pages.URL["trickle"] and e["n"] >= 3,
                                MARGIN_SECONDS, since=mark)
        self.assertIsNotNone(again, "the view was not sent to the page address again")
        self.assertIsNotNone(open_page(s, self.wid, "a"), "the program does not answer after the deadline")
        free = time.monotonic() - pressed[0]
        wrong = [e["url"] for e in s.site.requests(mark) if e["host"].startswith("cs")]
        self.assertEqual(wrong, [], "a direct address was built from a fetch cut off at its deadline")
        print("\nmeasured: trickling fetch given up %.1f s after the press (server saw %.1f s); "
              "a link opened %.1f s after the press" % (given_up, end["seconds"], free), file=sys.stderr)

    def test_2_sigterm_during_a_stalled_fetch(self):
        s = self.s
        self.assertIsNotNone(open_page(s, self.wid, "stall"))
        mark = press(s, self.wid, QUALITY_720)
        self.assertIsNotNone(s.fetch_after_press(mark, pages.URL["stall"], lambda: press(s, self.wid, QUALITY_720), 20),
                             "no fetch")
        page_file = wait_until(lambda: [os.path.join(f, "Temp.html") for f in private_folders(s)
                                        if os.path.exists(os.path.join(f, "Temp.html"))], 10)
        self.assertTrue(page_file, "no page file in a private folder during the fetch")
        folders = private_folders(s)
        s.program.send_signal(signal.SIGTERM)
        code, seconds = ended(s, KILL_BOUND_SECONDS)
        print("\nmeasured: SIGTERM during a stalled fetch ended the program in %.2f s" % seconds, file=sys.stderr)
        self.assertEqual(code, 0, "exit code after SIGTERM during a fetch")
        end = s.site.wait_for(lambda e: e["kind"] == "stall-end", 10, since=mark)
        self.assertEqual(end and end["reason"], "client-closed", end)
        self.assertFalse(os.path.exists(page_file[0]), "Temp.html left behind")
        self.assertEqual([f for f in folders if os.path.exists(f)], [], "private folder left behind")


class PoliteKillWhenIdleTest(unittest.TestCase):
    """Each signal ends a run that is idle after a scan as the close box does.
    Each run starts with the engine's folders open to others."""

    def test_signals(self):
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signum.name):
                self.one_run(signum)

    def one_run(self, signum):
        engine = []

        def open_engine_folders(s):
            for base in (os.path.join(s.home, ".local", "share"), os.path.join(s.home, ".cache")):
                path = os.path.join(base, harness.APP_NAME)
                os.makedirs(path, exist_ok=True)
                os.chmod(path, 0o755)
                engine.append(path)

        s, wid, loaded = started_session("ending-%s" % signum.name.lower(), open_engine_folders)
        try:
            self.assertIsNotNone(wid, "no main window")
            self.assertIsNotNone(loaded, "the start page did not load")
            for path in engine:
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o700, "%s keeps wider rights" % path)
            folders = scan_start_page(self, s, wid)
            s.program.send_signal(signum)
            code, seconds = ended(s, KILL_BOUND_SECONDS)
            print("\nmeasured: %s when idle ended the program in %.2f s" % (signum.name, seconds), file=sys.stderr)
            self.assertEqual(code, 0, "exit code after %s" % signum.name)
            self.assertEqual([f for f in folders if os.path.exists(f)], [], "private folder left behind")
        finally:
            s.close()


class DisplayLossTest(unittest.TestCase):
    """The X server goes away under the program: the private folder goes too."""

    def test_x_server_killed(self):
        s, wid, loaded = started_session("ending-display")
        try:
            self.assertIsNotNone(wid, "no main window")
            folders = scan_start_page(self, s, wid)
            xvfb = s.procs["xvfb"]
            xvfb.kill()
            xvfb.wait(10)
            code, seconds = ended(s, KILL_BOUND_SECONDS)
            print("\nmeasured: the program ended %.2f s after the X server, exit code %s" % (seconds, code),
                  file=sys.stderr)
            self.assertIsNotNone(code, "the program outlived its X server")
            self.assertEqual([f for f in folders if os.path.exists(f)], [], "private folder left behind")
        finally:
            s.close()


if __name__ == "__main__":
    harness.main(__doc__)
