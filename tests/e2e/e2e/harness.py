"""Runs the real program on a private X display and drives it with real input.

A session is: a private home and temporary folders, a D-Bus session bus (for
the accessibility tree), Xvfb, the openbox window manager (so that captions,
frames, close boxes and WM_DELETE_WINDOW are real), the fixture site on
127.0.0.1 as the program's proxy, and the program itself. Every process is
started in a process group of its own and ended by its id when the session
closes, on every path, and a watchdog ends everything before CTest's own
time limit.

When the test can, it runs inside a network namespace of its own in which
only the loopback device exists, so whatever the program does, no traffic
can leave the machine.
"""
import argparse
import fcntl
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from . import pages, pixels

SYSTEM_PYTHON = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(HERE)))
from fixture import layout  # noqa: E402
from fixture.session import XSession, end_group as _end_group, wait_until  # noqa: E402
from fixture.site import Site  # noqa: E402
MAIN_CAPTION = "Кловерта"
ADDRESS_CAPTION = "Логин и пароль"
APP_NAME = "kloverta"

ARGS = argparse.Namespace(program=None, scan_page=None, reference_scan=None, splash=None, out=None, time_limit=280)
_SESSIONS = []


# -- the process as a whole -------------------------------------------------

def _bring_loopback_up():
    # struct ifreq { char name[16]; short flags; ... }
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        req = struct.pack("16sh14x", b"lo", 0)
        flags = struct.unpack("16sh14x", fcntl.ioctl(s, SIOCGIFFLAGS, req))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sh14x", b"lo", flags | IFF_UP))


def _uses_real_tmp():
    """Whether the program, the tests or their files live under /tmp, which a
    private /tmp would hide."""
    paths = [os.getcwd(), os.path.abspath(__file__)]
    for arg in sys.argv:
        paths += [part for part in arg.split("=") if os.path.isabs(part)]
    return any(os.path.realpath(p) == "/tmp" or os.path.realpath(p).startswith("/tmp/") for p in paths)


def _isolate():
    """Re-runs this script with only loopback and a /tmp of its own, when possible.

    In a network namespace nothing the program does can leave the machine;
    with a private /tmp no other program on the machine can touch the files
    the tests plant there, nor see the X server's socket."""
    state = os.environ.get("KLOVERTA_E2E_NETNS")
    if state is not None:
        if state == "1":
            _bring_loopback_up()
            if _uses_real_tmp():
                print("note: the build lives under /tmp, so /tmp is shared with the rest of the machine",
                      file=sys.stderr)
            elif subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "e2e-tmp", "/tmp"],
                              capture_output=True).returncode != 0:
                print("note: /tmp is shared with the rest of the machine", file=sys.stderr)
        return
    unshare = shutil.which("unshare")
    env = dict(os.environ)
    if unshare:
        for flags in (["--net", "--mount", "--propagation", "private"],
                      ["--user", "--map-root-user", "--net", "--mount", "--propagation", "private"]):
            probe = subprocess.run([unshare] + flags + ["true"], capture_output=True)
            if probe.returncode == 0:
                env["KLOVERTA_E2E_NETNS"] = "1"
                cmd = [unshare] + flags + ["--", sys.executable] + sys.argv
                os.execve(unshare, cmd, env)
    print("note: no network namespace available; the fixture proxy is the only guard", file=sys.stderr)
    os.environ["KLOVERTA_E2E_NETNS"] = "0"


def _watchdog(signum, frame):
    print("\nE2E WATCHDOG: the time limit of %ss is up; ending every process" % ARGS.time_limit, file=sys.stderr)
    for s in list(_SESSIONS):
        s.close()
    os._exit(3)


def main(test_file_doc=None):
    """Parses our options, isolates, arms the watchdog and runs unittest."""
    parser = argparse.ArgumentParser(description=test_file_doc)
    parser.add_argument("--program")
    parser.add_argument("--scan-page")
    parser.add_argument("--reference-scan")
    parser.add_argument("--splash")
    parser.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "e2e-out"))
    parser.add_argument("--time-limit", type=int, default=280)
    args, rest = parser.parse_known_args()
    for name in ("program", "scan_page", "reference_scan", "splash", "out"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    vars(ARGS).update(vars(args))
    _isolate()
    os.makedirs(ARGS.out, exist_ok=True)
    signal.signal(signal.SIGALRM, _watchdog)
    signal.signal(signal.SIGTERM, _watchdog)
    signal.alarm(ARGS.time_limit)
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    for s in list(_SESSIONS):
        s.close()
    sys.exit(0 if prog.result.wasSuccessful() else 1)


# -- waiting ------------------------------------------------------------------

def ended(s, bound, began=None):
    """(the program's exit code, or None if it is still running `bound`
    seconds on, and the seconds since `began`, or since the call)."""
    began = time.monotonic() if began is None else began
    try:
        code = s.program.wait(bound)
    except subprocess.TimeoutExpired:
        code = None
    return code, round(time.monotonic() - began, 2)


class Geometry:
    """A top-level window: its client area on the screen and its frame."""

    def __init__(self, x, y, w, h, left, right, top, bottom):
        self.x, self.y, self.w, self.h = x, y, w, h
        self.left, self.right, self.top, self.bottom = left, right, top, bottom

    @property
    def outer(self):
        return (self.x - self.left, self.y - self.top, self.w + self.left + self.right, self.h + self.top + self.bottom)

    def __repr__(self):
        return "client %dx%d at (%d,%d), frame l%d r%d t%d b%d, outer %r" % (
            self.w, self.h, self.x, self.y, self.left, self.right, self.top, self.bottom, self.outer)


class Session:
    def __init__(self, name, screen=(1280, 1024), wm=True):
        self.name = name
        self.screen = screen
        self.wm = wm
        self.program = None
        self.program_started = None
        self.site = None
        self.closed = False
        self.out = os.path.join(ARGS.out, name)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.base = tempfile.mkdtemp(prefix="e2e-%s-" % name)
        self.home = os.path.join(self.base, "home")
        self.runtime = os.path.join(self.base, "run")
        self.tmp = os.path.join(self.base, "tmp")
        self.work = os.path.join(self.base, "work")
        for d in (self.home, self.runtime, self.tmp, self.work):
            os.makedirs(d, mode=0o700)
        self.env = self._environment()
        self.x = XSession(self.env, screen, wm, bus_folder=self.runtime, log_folder=self.out)
        self.procs = self.x.procs  # name -> Popen, each the leader of its process group
        _SESSIONS.append(self)

    def _environment(self):
        env = {k: v for k, v in os.environ.items()
               if k in ("PATH", "USER", "LOGNAME", "SHELL", "TERM", "KLOVERTA_E2E_NETNS")}
        # xdotool types Cyrillic only in a UTF-8 locale; one locale for all.
        env["LANG"] = "C.UTF-8"
        env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime, TMPDIR=self.tmp,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   XDG_STATE_HOME=os.path.join(self.home, ".local", "state"),
                   GDK_BACKEND="x11", GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="0")
        env.pop("NO_AT_BRIDGE")
        return env

    # -- start and end -----------------------------------------------------

    def _spawn(self, name, cmd, **kw):
        return self.x.spawn(name, cmd, **kw)

    def start(self):
        """The session bus (for the program's accessibility tree), the X
        server, the window manager, and the site as the proxy."""
        self.x.start()
        self.site = Site(os.path.join(self.out, "requests.jsonl"), table=pages.table)
        self.site.start()
        proxy = self.site.proxy
        for k in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"):
            self.env[k] = proxy
        for k in ("no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"):
            self.env.pop(k, None)
        return self

    def launch(self, program=None):
        program = program or ARGS.program
        self.program_started = time.monotonic()
        self.program = self._spawn("program", [program], cwd=self.work)
        return self.program

    def close(self):
        if self.closed:
            return
        self.closed = True
        self.x.end("program")
        self.x.close()
        if self.site is not None:
            self.site.stop()
        shutil.rmtree(self.base, ignore_errors=True)
        if self in _SESSIONS:
            _SESSIONS.remove(self)

    def group_alive(self, name):
        """Process ids still in the process group of `name`."""
        proc = self.procs.get(name)
        if proc is None:
            return []
        alive = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % pid) as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat.rsplit(")", 1)[1].split()
            if int(fields[2]) == proc.pid and fields[0] != "Z":
                alive.append(int(pid))
        return alive

    # -- running tools -----------------------------------------------------

    def run(self, cmd, check=True, timeout=15, input=None, binary=False):
        res = subprocess.run(cmd, env=self.env, capture_output=True, timeout=timeout, input=input)
        if check and res.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (cmd[0], res.returncode, res.stderr.decode(errors="replace")))
        return res.stdout if binary else res.stdout.decode("utf-8", errors="replace")

    def xdotool(self, *args, check=True):
        return self.run(["xdotool"] + [str(a) for a in args], check=check)

    # -- windows -----------------------------------------------------------

    def active_window(self):
        """The window the window manager gives the keys to; 0 when none."""
        try:
            return int(self.xdotool("getactivewindow", check=False).strip() or 0)
        except ValueError:
            return 0

    def managed_windows(self):
        """[(id, pid, title)] of the windows the window manager manages."""
        # A window that goes while wmctrl reads the list fails the whole
        # reading; the next one has the list without it.
        res = wait_until(lambda: (lambda r: r if r.returncode == 0 else None)(
            subprocess.run(["wmctrl", "-l", "-p"], env=self.env, capture_output=True, timeout=15)), 5)
        out = res.stdout.decode("utf-8", errors="replace") if res else ""
        result = []
        for line in out.splitlines():
            parts = line.split(None, 4)
            if len(parts) >= 4:
                # id, desktop, pid, host, title
                title = parts[4] if len(parts) == 5 else ""
                result.append((int(parts[0], 16), int(parts[2]), title))
        return result

    def windows_titled(self, title):
        return [w for w, _, t in self.managed_windows() if t == title]

    def wait_window(self, title, timeout=30):
        found = wait_until(lambda: self.windows_titled(title), timeout, 0.1)
        return found[0] if found else None

    def geometry(self, wid):
        info = self.run(["xwininfo", "-id", str(wid)])
        vals = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    vals[key] = int(line.split(":")[1])
        ext = self.prop(wid, "_NET_FRAME_EXTENTS")
        left = right = top = bottom = 0
        if ext and "=" in ext:
            left, right, top, bottom = [int(v) for v in ext.split("=", 1)[1].split(",")]
        return Geometry(vals["Absolute upper-left X"], vals["Absolute upper-left Y"], vals["Width"], vals["Height"],
                        left, right, top, bottom)

    def prop(self, wid, name):
        out = self.run(["xprop", "-id", str(wid), name], check=False)
        return out.strip()

    def close_box(self, wid):
        """Clicks the close box in the window's openbox frame."""
        g = self.geometry(wid)
        ox, oy, ow, oh = g.outer
        # openbox's default layout puts the close box last, at the right end
        # of the title bar; its buttons are square, as high as the title less
        # the margins.
        self.click(ox + ow - g.right - max(8, g.top // 2), oy + max(4, g.top // 2))

    # -- input ---------------------------------------------------------------

    def click(self, x, y, button=1):
        """Moves the pointer there and clicks, in one xdotool run: the move
        reaches the X server before the press, so the control under it has
        seen the pointer enter. (--sync would wait for ever when the pointer
        is already there.)"""
        self.xdotool("mousemove", int(x), int(y), "click", button)

    def click_client(self, wid, x, y, button=1):
        g = self.geometry(wid)
        self.click(g.x + x, g.y + y, button)

    def click_page(self, wid, x, y, button=1):
        _, top, _, _ = layout.rect("BrowserView")
        self.click_client(wid, x, y + top, button)

    def open_link(self, wid, key):
        """Clicks the fixture link `key` inside the view; returns the log mark before it."""
        mark = self.site.mark()
        x, y = pages.nav_cell(key)
        self.click_page(wid, x, y)
        return mark

    def open_page(self, wid, key, page=None, timeout=15):
        """Clicks the fixture link `key` and waits until the view has finished
        loading it; its load beacon, or None."""
        mark = self.open_link(wid, key)
        return self.wait_loaded(mark, page or key, timeout)

    def wait_loaded(self, mark, page, timeout=15):
        """The load beacon of `page` after `mark`, once the view is done
        loading it: the page's "idle" beacon leaves in a task after the load
        event, when the engine has sent the program word that the load has
        finished. The program may not have that word yet; see
        fetch_after_press. None if it does not come."""
        if self.site.wait_beacon(timeout, since=mark, ev="idle", page=page) is None:
            return None
        return self.site.wait_beacon(1, since=mark, ev="load", page=page)

    def fetch_after_press(self, mark, url, press_again, timeout=30):
        """The program's fetch of `url`, the page just loaded, after a quality
        button's press at `mark`; None if none comes.

        The program takes the view's address only once the engine has told it
        that the load has ended, and on a busy machine that word can reach it
        after the page's idle beacon has reached the site. A press in between
        fetches the address the program held before, as a press during the
        load does. That fetch is the first request after the press, and is
        told by its address: the button is pressed again (`press_again`),
        which waits its turn behind the scan, by when the word has come."""
        first = self.site.wait_for(lambda e: e["kind"] == "request" and e.get("beacon") is None, timeout, mark)
        if first is None or first["url"] == url:
            return first
        press_again()
        return self.site.wait_request(url, timeout, since=first["seq"] + 1)

    def key(self, *keys):
        self.xdotool("key", "--delay", 60, *keys)

    def type(self, text):
        self.xdotool("type", "--delay", 40, text)

    # -- looking -------------------------------------------------------------

    def screenshot(self, save_as=None):
        data = self.run(["import", "-window", "root", "-depth", "8", "ppm:-"], binary=True, timeout=20)
        pix = pixels.read_ppm(data)
        if save_as:
            pixels.write_png(os.path.join(self.out, save_as), pix)
        return pix

    def clipboard(self):
        res = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, capture_output=True, timeout=5)
        if res.returncode != 0:
            return None
        return res.stdout.decode("utf-8", errors="replace")

    def set_clipboard(self, text):
        """Owns the clipboard with `text` until someone else takes it over."""
        old = self.procs.get("xclip")
        if old is not None:
            _end_group(old)
        # -quiet keeps xclip in the foreground, so it is ours to end.
        proc = subprocess.Popen(["xclip", "-i", "-quiet", "-selection", "clipboard"], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        proc.stdin.write(text.encode("utf-8"))
        proc.stdin.close()
        self.procs["xclip"] = proc
        wait_until(lambda: self.clipboard() == text, 5)
        return proc

    def accessible(self, window=None):
        """The program's accessible objects (see atspi_dump.py); of the window
        of that name alone, when given."""
        res = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "atspi_dump.py"), APP_NAME] + ([window] if window else []),
                             env=self.env,
                             capture_output=True, timeout=30)
        if res.returncode != 0:
            return []
        try:
            return json.loads(res.stdout.decode("utf-8"))
        except ValueError:
            return []

    def focused(self):
        nodes = self.accessible()
        hits = [n for n in nodes if "focused" in n["states"]]
        return hits[-1] if hits else None

    def dump_state(self, label):
        """Evidence for a failure: a screenshot and the windows, into the output folder."""
        try:
            self.screenshot("fail-%s.png" % label)
            with open(os.path.join(self.out, "fail-%s.txt" % label), "w") as f:
                f.write(repr(self.managed_windows()) + "\n")
        except Exception as err:  # evidence is best effort
            print("could not save evidence: %s" % err, file=sys.stderr)


class ProgramTest(unittest.TestCase):
    """A test of the one program its class has started: it fails at once when
    the program is gone, and keeps the evidence of a test that failed."""

    s = None
    wid = None

    @classmethod
    def start_program(cls, name, table=None, **session):
        """Starts the class's program in a session of its own whose site
        answers as `table` does (the fixture's pages when None); the session.
        The main window, when it comes, is the class's `wid`."""
        cls.s = s = Session(name, **session).start()
        if table is not None:
            s.site.table = table
        s.launch()
        cls.wid = s.wait_window(MAIN_CAPTION, 30)
        return s

    @classmethod
    def tearDownClass(cls):
        if cls.s is not None:
            cls.s.close()

    def setUp(self):
        if self.wid is None:
            self.fail("no window captioned %r appeared" % MAIN_CAPTION)
        if self.s.program.poll() is not None:
            self.fail("the program has ended (exit code %s)" % self.s.program.returncode)

    def tearDown(self):
        outcome = getattr(self, "_outcome", None)
        if outcome is not None and not outcome.success:
            self.s.dump_state(self._testMethodName)
