#!/usr/bin/env python3
"""Times a press of «720» on a 15 MB video page, the Linux program and the
Windows program under Wine side by side. Run by hand:

    python3 bench/fetch_bench.py build/app/kloverta build/windows/app/kloverta.exe \\
        build/assets/art/splash.png

Both programs run at once, each on a desktop of its own (the Linux one in
the desktop tests' session, the Windows one in the Wine scenarios' session,
which reuses the Wine prefix beside the .exe when there is one), each behind
a fixture site of its own on 127.0.0.1. A round presses «Поиск», waits until
the view has the search page (a small video page), presses «720», whose
fetch of the same address gets the video page padded to 15 MB, and reads
from the site's log the time from the fetch's request to the view's request
for the video: the fetch, the scan of the copy and the navigation. The rounds alternate between the two programs.
Printed: every round, then the best and the median of each and their ratio
(Windows / Linux). The goal is a ratio of at most 2.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "wine"))
from e2e import harness  # noqa: E402
import wine_pages  # noqa: E402

# Read from the program's layout table (KLOVERTA_LAYOUT_JSON) when imported,
# which main() sees to first.
wine_e2e = None

ROUNDS = 7
GOAL = 2.0
PAGE_BYTES = 15 * 1000 * 1000
VIDEO_HOST, VIDEO_PATH = wine_pages.video_address(720)[len("http://"):].split("/", 1)
VIDEO_PATH = "/" + VIDEO_PATH
# The Linux view tells the site when it has the page.
BEACON = b"<script>addEventListener('load', () => { new Image().src = '/beacon?ev=load&page=big'; });</script>\r\n"


# What the views show: the video page, small. Only the fetch, the next request
# for it once the view has it, gets the large one.
SMALL_PAGE = wine_pages.VIDEO_PAGE.replace(b"</body>", BEACON + b"</body>")


def big_page():
    """The video page of the Wine scenarios, padded with ordinary lines."""
    line = b"<div class=row><a href=/video1_%d>\xc2\xe8\xe4\xe5\xee %d</a> <span>comments</span></div>\r\n"
    head, tail = wine_pages.VIDEO_PAGE.split(b"</body>", 1)
    parts, size, i = [head, BEACON], len(wine_pages.VIDEO_PAGE) + len(BEACON), 0
    while size < PAGE_BYTES:
        piece = line % (i, i)
        parts.append(piece)
        size += len(piece)
        i += 1
    parts.append(b"</body>" + tail)
    return b"".join(parts)


def press_time(site, press):
    """Seconds from the fetch's request for the search page to the view's
    request for the video, after `press()`; None when either is missing."""
    mark = site.mark()
    press()
    fetch = site.wait_for(lambda e: e["kind"] == "request" and e["path"].startswith("/gsearch.php"), 30, since=mark)
    video = site.wait_for(lambda e: e["kind"] == "request" and e["host"] == VIDEO_HOST and e["path"] == VIDEO_PATH,
                          30, since=mark)
    if fetch is None or video is None:
        return None
    return video["t"] - fetch["t"]


class Linux:
    """The Linux program in a desktop session of the desktop tests."""

    def __init__(self, program, page):
        self.page = page
        # The next request for the search page, once the view has it, is the
        # fetch's.
        self.fetch_next = False
        self.s = harness.Session("fetch-bench").start()
        self.s.site.table = self.table
        self.s.launch(program)
        self.wid = self.s.wait_window(harness.MAIN_CAPTION, 60)
        if self.wid is None:
            raise RuntimeError("the Linux program's window did not appear")

    def table(self, request, site):
        if request["path"].startswith("/beacon"):
            return dict(status=204, type="text/plain", body=b"")
        if request["path"].startswith("/gsearch.php"):
            body, self.fetch_next = (self.page if self.fetch_next else SMALL_PAGE), False
            return dict(body=body, type="text/html; charset=windows-1251", cache="no-store")
        if request["host"] == VIDEO_HOST and request["path"] == VIDEO_PATH:
            return dict(body=wine_pages.VIDEO_FILE, type="video/mp4", cache="no-store")
        return None

    def round(self):
        site = self.s.site
        mark = site.mark()
        self.s.click_client(self.wid, *wine_e2e.centre("SearchButton"))
        if site.wait_beacon(60, since=mark, ev="load", page="big") is None:
            return None
        self.fetch_next = True
        return press_time(site, lambda: self.s.click_client(self.wid, *wine_e2e.centre("Quality720Button")))

    def close(self):
        self.s.close()


def windows_run(args, work):
    """The Windows program under Wine, as in the Wine scenarios."""
    return type("Windows", (wine_e2e.Run,), dict(start=_start_windows, round=_windows_round))(argparse.Namespace(
        scenario="fetch_bench", exe=args.exe, wine_run=os.path.join(HERE, "..", "cmake", "wine-run.sh"),
        work=os.path.abspath(work), splash=args.splash, probe=None))


def _start_windows(self, page):
    os.makedirs(self.scratch, exist_ok=True)
    self.cwd = os.path.join(self.scratch, "cwd")
    os.makedirs(self.cwd, exist_ok=True)
    self.page = page
    self.site = wine_e2e.Site(os.path.join(self.scratch, "requests.jsonl"), table=self.pages)
    self.port = self.site.start()
    self.start_display()
    self.prepare_prefix()
    self.start_program(self.cwd)
    self.wid = self.find_window(wine_e2e.CAPTION, 120)
    if self.wid is None or not wine_e2e.wait_until(lambda: self.browser_requests(), 60):
        raise RuntimeError("the Windows program did not start")

def _windows_round(self):
    # The view never has the page without Wine's browser engine, but the
    # search makes its address the one the press fetches.
    mark = self.site.mark()
    self.click(self.wid, *wine_e2e.centre("SearchButton"))
    self.site.wait_for(lambda e: e["kind"] == "request" and e["path"].startswith("/gsearch.php"), 2, since=mark)
    self.pages.hostile[(wine_pages.SITE_HOST, wine_pages.SEARCH_PATH)] = dict(
        body=self.page, type="text/html; charset=windows-1251", cache="no-store")
    return press_time(self.site, lambda: self.click(self.wid, *wine_e2e.centre("Quality720Button")))


def summary(name, times):
    got = [t for t in times if t is not None]
    if not got:
        return None
    print("%-8s best %.3f s, median %.3f s (%d of %d rounds)" % (name, min(got), statistics.median(got), len(got),
                                                                    len(times)))
    return min(got), statistics.median(got)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("exe")
    parser.add_argument("splash")
    parser.add_argument("--rounds", type=int, default=ROUNDS)
    parser.add_argument("--wine-work", help="where the Wine prefix is kept (default: beside the .exe's tests)")
    args = parser.parse_args()
    args.program, args.exe, args.splash = (os.path.abspath(p) for p in (args.program, args.exe, args.splash))
    work = args.wine_work or os.path.join(os.path.dirname(args.exe), "..", "tests", "wine", "e2e")
    harness._isolate()
    harness.ARGS.out = tempfile.mkdtemp(prefix="fetch-bench-")
    layout_json = os.path.join(harness.ARGS.out, "layout.json")
    subprocess.run([os.path.join(os.path.dirname(args.program), "..", "tests", "fixture", "layout_json"), layout_json],
                   check=True)
    os.environ["KLOVERTA_LAYOUT_JSON"] = layout_json
    global wine_e2e
    import kloverta_wine_e2e as wine_e2e  # noqa: E402
    page = big_page()
    print("page: %d bytes" % len(page), flush=True)
    windows = windows_run(args, work)
    linux = None
    times = {"linux": [], "windows": []}
    try:
        linux = Linux(args.program, page)
        windows.start(page)
        for n in range(args.rounds):
            for name, program in (("linux", linux), ("windows", windows)):
                t = program.round()
                times[name].append(t)
                print("round %d %-8s %s" % (n + 1, name, "%.3f s" % t if t is not None else "missing"), flush=True)
    finally:
        if linux is not None:
            linux.close()
        windows.clean_up()
        shutil.rmtree(harness.ARGS.out, ignore_errors=True)
    native, wine = summary("linux", times["linux"]), summary("windows", times["windows"])
    if native is None or wine is None:
        print("FAILED: rounds missing")
        return 1
    ratio = wine[0] / native[0]
    print("windows / linux: %.2f best, %.2f median (goal <= %.1f): %s" %
          (ratio, wine[1] / native[1], GOAL, "PASS" if ratio <= GOAL else "FAIL"))
    return 0 if ratio <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
