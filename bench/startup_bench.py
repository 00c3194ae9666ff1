#!/usr/bin/env python3
"""Times the program's start-up on a private X display and weighs it once the
start page is up. Run by hand:

    python3 bench/startup_bench.py build/app/kloverta build/assets/art/splash.png

The program is launched six times into one desktop session of the desktop
tests (Xvfb, openbox, a session bus, the fixture site on 127.0.0.1 as the
proxy, a private home), each time until its start page has loaded. The first
launch is not counted: it also starts the session's accessibility bus, as a
user's desktop has done long before. Printed, best of the other five:

- picture: seconds from launch to the first screenshot of the client area that
  shows the splash picture;
- request: seconds from launch to the fixture site's log of the first request
  for the start page;
- request after picture: the same counted from the picture, which takes out
  how long the process needs to start before it can paint: the 2 s pause
  and what follows it;
- PSS MiB: the proportional memory of the program and every process it started
  (WebKit's network and web processes), summed from /proc/<pid>/smaps_rollup a
  second after the start page has reported its load;
- written MiB: of that, the pages the processes have written and share with
  no other (Private_Dirty: heaps, stacks, compiled scripts). PSS divides a
  library's pages among every process on the machine that maps it, so it
  moves with whatever else runs; this part does not.

When Debian's `surf` is installed it is run the same way, through the same
proxy, on the same start address, for its memory beside the program's.
"""
import argparse
import ctypes
import ctypes.util
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from e2e import harness, pages, pixels  # noqa: E402

RUNS = 5
CAPTION = harness.MAIN_CAPTION
START_ADDRESS = "http://%s%s?%s" % (pages.SITE, pages.SEARCH_PATH, pages.START_QUERY)
CLIENT = (800, 600)
# The picture counts as shown when this share of sampled pixels agrees.
SHOWN = 0.97
SETTLE_SECONDS = 1.0
LIMIT_SECONDS = 30


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class Screen:
    """The session's X screen, read with XGetImage: a grab takes a few
    milliseconds, where a screenshot through ImageMagick takes tens."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open display %s" % display_name)
        self.root = self.x11.XDefaultRootWindow(self.display)

    def grab(self, x, y, w, h):
        z_pixmap, all_planes = 2, 0xFFFFFFFF
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, all_planes, z_pixmap)
        if not image:
            return None
        img = image.contents
        try:
            if img.bits_per_pixel != 32:
                return None
            raw = ctypes.string_at(img.data, img.bytes_per_line * h)
        finally:
            img.destroy_image(ctypes.cast(image, ctypes.c_void_p))
        if img.bytes_per_line != w * 4:
            raw = b"".join(raw[r * img.bytes_per_line:r * img.bytes_per_line + w * 4] for r in range(h))
        # 24-bit TrueColor on Xvfb: blue, green, red, pad.
        rgb = bytearray(w * h * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = raw[2::4], raw[1::4], raw[0::4]
        return pixels.Pixmap(w, h, rgb)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def family(root_pid):
    """The process and all its descendants that are still running."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z":
            children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def memory_kib(pid):
    """(PSS, private dirty) KiB of one process: its share of every page it
    maps, and the pages it has written that no other process shares."""
    fields = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in ("Pss", "Private_Dirty"):
                    fields[name] = int(rest.split()[0])
    except OSError:
        pass
    return fields.get("Pss", 0), fields.get("Private_Dirty", 0)


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


class Run:
    """What one run saw; None for what it did not."""

    def __init__(self):
        self.picture = self.request = self.pss = self.written = None
        self.processes = []  # (name, PSS MiB)

    @property
    def after_picture(self):
        """From the picture to the request: the pause and what follows it."""
        return None if self.picture is None or self.request is None else self.request - self.picture


def one_run(s, screen, command, splash):
    """Launches the program into session `s`, measures it, and ends it."""
    run = Run()
    mark = s.site.mark()
    s.program_started = started = time.monotonic()
    s.program = s._spawn("program", command, cwd=s.work)
    try:
        if splash is not None:
            run.picture = watch_picture(s, screen, splash, started)
        request = s.site.wait_for(lambda e: e["kind"] == "request" and e.get("host") == pages.SITE
                                  and e.get("path", "").startswith(pages.SEARCH_PATH), LIMIT_SECONDS, mark)
        if request is not None:
            run.request = s.site.t0 + request["t"] - started
        if s.site.wait_beacon(LIMIT_SECONDS, mark, ev="load", page="search") is None:
            return run
        time.sleep(SETTLE_SECONDS)
        parts = [(process_name(pid),) + memory_kib(pid) for pid in family(s.program.pid)]
        run.pss = sum(p[1] for p in parts) / 1024
        run.written = sum(p[2] for p in parts) / 1024
        run.processes = [(name, pss / 1024) for name, pss, _ in parts]
        return run
    finally:
        harness._end_group(s.program)
        harness.wait_until(lambda: not s.group_alive("program"), 10)


# Where the client area was found: every launch places the window alike, so
# after the first the grabs need not wait for the window manager's list.
_client_at = []


def watch_picture(s, screen, splash, started):
    """Seconds from launch to the first grab of the client area that shows the
    picture, or None."""
    client = _client_at[0] if _client_at else None
    while time.monotonic() - started < LIMIT_SECONDS and s.program.poll() is None:
        if client is None:
            found = [w for w, pid, title in s.managed_windows() if title == CAPTION]
            if found:
                g = s.geometry(found[0])
                client = (g.x, g.y)
            continue
        before = time.monotonic()
        shot = screen.grab(client[0], client[1], *CLIENT)
        if shot is not None and pixels.match_fraction(shot, splash, step=10) > SHOWN:
            if not _client_at:
                _client_at.append(client)
            return before - started
    return None


COLUMNS = [("picture s", "picture", 3), ("request s", "request", 3), ("request after picture s", "after_picture", 3),
           ("PSS MiB", "pss", 1), ("written MiB", "written", 1)]


def show(value, digits):
    return "-" if value is None else "%.*f" % (digits, value)


def bench(label, command, splash):
    """The best of RUNS runs, column by column, and the processes of the heaviest."""
    s = harness.Session("startup-" + label).start()
    screen = Screen(s.env["DISPLAY"])
    runs = []
    try:
        # The first program of a desktop session also starts its accessibility
        # bus, which a user's desktop already runs: that launch is not counted.
        one_run(s, screen, command, splash)
        for i in range(RUNS):
            run = one_run(s, screen, command, splash)
            runs.append(run)
            print("  %s run %d: %s" % (label, i + 1, ", ".join(
                "%s %s" % (title, show(getattr(run, key), digits)) for title, key, digits in COLUMNS)), flush=True)
    finally:
        screen.close()
        s.close()
    best = {}
    for _, key, _ in COLUMNS:
        values = [getattr(run, key) for run in runs if getattr(run, key) is not None]
        best[key] = min(values) if values else None
    heaviest = max((run for run in runs if run.pss is not None), key=lambda run: run.pss, default=Run())
    return best, heaviest.processes


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", help="the kloverta program")
    parser.add_argument("splash", help="the splash picture the program shows (build/assets/art/splash.png)")
    parser.add_argument("--no-surf", action="store_true", help="leave out the comparison with surf")
    args = parser.parse_args()
    program, splash_file = os.path.abspath(args.program), os.path.abspath(args.splash)
    # Only loopback exists for what runs here, when the machine allows it.
    harness._isolate()
    harness.ARGS.out = tempfile.mkdtemp(prefix="startup-bench-")
    splash = pixels.read_png(splash_file)
    rows = [("kloverta", bench("kloverta", [program], splash))]
    surf = shutil.which("surf")
    if surf and not args.no_surf:
        rows.append(("surf", bench("surf", [surf, START_ADDRESS], None)))
    shutil.rmtree(harness.ARGS.out, ignore_errors=True)

    print("\nbest of %d | " % RUNS + " | ".join(title for title, _, _ in COLUMNS))
    for name, (best, _) in rows:
        cells = [show(best[key], digits).rjust(len(title)) for title, key, digits in COLUMNS]
        print("%-9s | " % name + " | ".join(cells))
    for name, (_, processes) in rows:
        print("%s, PSS MiB by process (heaviest run): %s" %
              (name, ", ".join("%s %.1f" % p for p in sorted(processes, key=lambda p: -p[1]))))


if __name__ == "__main__":
    main()
