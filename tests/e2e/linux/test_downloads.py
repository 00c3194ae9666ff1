"""Saving a file the view cannot show, as a user meets it: the save dialog
(in the download folder, else the home folder), a window per download over
the program's window that follows the file and stays to say how it ended
(finished, sent packed, cancelled, cut by the server, packed or not,
refused with an error status), its bar and its size as the desktop writes
it, the window's size the same from start to end, no file under the chosen
name but the whole one, nothing
written through a link planted beside it, a name a download still coming
holds counted as taken, names cut to fit with their extension and no
look-alike slashes, a question before «Открыть» runs what may be a program,
and a question before the close box loses a download, which SIGTERM does not
wait for. A page that starts downloads in a loop gets one dialog at a time,
a few waiting behind it and the rest refused, and the program still ends
within a second of SIGTERM or its close box.

Real program, real X server (Xvfb) with a real window manager (openbox),
real input (xdotool), and a fixture site as its proxy on 127.0.0.1 serving a
real film of a few megabytes, throttled."""
import gzip
import json
import os
import signal
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from e2e import harness, pages  # noqa: E402
from e2e.harness import MAIN_CAPTION, ended, wait_until  # noqa: E402
from fixture import video  # noqa: E402

SAVE_TITLE = "Сохранение файла"
REPLACE_TITLE = "Замена файла"
RUNNING = "Загрузка файла"
FINISHED = "Загрузка завершена"
CANCELLED = "Загрузка отменена"
FAILED = "Загрузка не удалась"
DOWNLOAD_TITLES = (RUNNING, FINISHED, CANCELLED, FAILED)
END_TITLE = "Выход из программы"
RUN_TITLE = "Открытие файла"
START_PATH = "/gsearch.php?" + pages.START_QUERY
DOWNLOADS_FOLDER = "Загрузки"
# How far off centre a window may stand: about a title bar, as window
# managers put a frame around what the program placed.
CENTRED_WITHIN = 30
# A quit ends the program within this, whatever dialog is up.
QUIT_BOUND_SECONDS = 1.0
# Downloads that wait behind the open dialog; the program refuses any more.
MOST_WAITING = 3

FILM = video.video_bytes()
# Sent packed, but in stored blocks, so longer on the wire (the length the
# server announces) than the film it unpacks to.
PACKED_FILM = gzip.compress(FILM, 0)
# More than the connection's buffers hold, so that a refused one is seen going.
ATTACHMENT = b"\x00\x00\x00\x18ftypmp42" + bytes(range(256)) * (64 << 10)
PROGRAM = b"MZ\x90\x00\x03\x00\x00\x00" + bytes(504)
LAUNCHER = b"[Desktop Entry]\nType=Application\nName=Player\nExec=/bin/true\n"
LONG_NAME = "A" * 300 + ".mp4"
# "∕..∕etc∕passwd", with division slashes.
SLASHES_NAME = "%E2%88%95..%E2%88%95etc%E2%88%95passwd"


def size_text(n):
    """As the desktop writes a size of a megabyte or more (g_format_size), in Russian."""
    return ("%.1f\u00a0МБ" % (n / 1e6)).replace(".", ",")

# The start page's links, in page coordinates: key -> (path, label, y); in
# two columns at the sides, where no download window over the middle of the
# program covers them.
LINK_X, LINK_TOP, LINK_STEP, LINK_COLUMN, PER_COLUMN = 90, 40, 60, 620, 8
LINKS = [
    ("whole", "/files/film.mp4", "Фильм"),
    ("slow", "/files/film-slow.mp4", "Фильм, медленно"),
    ("cut", "/files/film-cut.mp4", "Фильм, обрыв"),
    ("error 500", "/files/refused-500.mp4", "Ошибка 500"),
    ("error 404", "/files/refused-404.mp4", "Ошибка 404"),
    # The slow one's name, served at full speed.
    ("twin", "/files/twin/film-slow.mp4", "Тот же фильм"),
    ("exe", "/files/player.exe", "Программа"),
    ("desktop", "/files/player.desktop", "Ярлык"),
    ("long", "/files/" + LONG_NAME, "Длинное имя"),
    ("slashes", "/files/slashes", "Косые черты"),
    ("packed", "/files/packed.mp4", "Фильм, сжатый"),
    ("packed cut", "/files/packed-cut.mp4", "Сжатый, обрыв"),
]
LINK_AT = {key: (LINK_X + i // PER_COLUMN * LINK_COLUMN, LINK_TOP + i % PER_COLUMN * LINK_STEP)
           for i, (key, _, _) in enumerate(LINKS)}
PATH_OF = {key: path for key, path, _ in LINKS}

_BEACON = ("<script>addEventListener('load', function () {"
           " new Image().src = '/beacon?ev=load&page=%s&r=' + Math.random(); });</script>")
# A page that adds a frame holding a file sent as an attachment, every 700 ms.
_LOOP = ("<script>var n = 0; setInterval(function () { var f = document.createElement('iframe');"
         " f.src = '/files/attach-' + (n++) + '.mp4'; document.body.appendChild(f); }, 700);</script>")


def start_page(loop):
    links = "".join('<a href="%s" style="position:absolute;left:%dpx;top:%dpx;width:160px;height:40px;'
                    'line-height:40px;background:#5b7fa6;color:#fff;text-align:center;transform:translate(-50%%,-50%%)">'
                    '%s</a>' % (path, LINK_AT[key][0], LINK_AT[key][1], label) for key, path, label in LINKS)
    body = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Загрузки</title>%s</head><body>%s%s</body></html>" % (
        _BEACON % ("loop" if loop else "downloads"), links, _LOOP if loop else "")
    return body.encode("utf-8")


def site_table(loop):
    def table(request, site):
        path = request["path"]
        if request["host"] == pages.SITE and path == START_PATH:
            return dict(body=start_page(loop))
        if path == PATH_OF["whole"]:
            return dict(mode="slow", body=FILM, type="application/octet-stream", piece=64 << 10, every=0.1)
        if path == PATH_OF["slow"]:
            return dict(mode="slow", body=FILM, type="application/octet-stream", piece=16 << 10, every=0.25)
        if path == PATH_OF["packed"]:
            return dict(body=PACKED_FILM, type="application/octet-stream", headers=[("Content-Encoding", "gzip")])
        if path == PATH_OF["packed cut"]:
            return dict(mode="cut", body=PACKED_FILM, part=len(PACKED_FILM) // 2, type="application/octet-stream",
                        headers=[("Content-Encoding", "gzip")])
        if path == PATH_OF["cut"]:
            return dict(mode="cut", body=FILM, part=len(FILM) // 2, type="application/octet-stream")
        if path == PATH_OF["twin"]:
            return dict(mode="slow", body=FILM, type="application/octet-stream", piece=256 << 10, every=0.05)
        if path.startswith("/files/refused-"):
            code = int(path.rsplit("-", 1)[1].split(".")[0])
            return dict(status=code, body=b"server error", type="application/octet-stream")
        if path in (PATH_OF["exe"], PATH_OF["desktop"], PATH_OF["long"]):
            body = {PATH_OF["exe"]: PROGRAM, PATH_OF["desktop"]: LAUNCHER}.get(path, ATTACHMENT)
            return dict(body=body, type="application/octet-stream")
        if path == PATH_OF["slashes"]:
            return dict(body=ATTACHMENT, type="application/octet-stream",
                        headers=[("Content-Disposition", "attachment; filename*=UTF-8''" + SLASHES_NAME)])
        if path.startswith("/files/attach-"):
            name = path.rsplit("/", 1)[1]
            return dict(body=ATTACHMENT, type="video/mp4",
                        headers=[("Content-Disposition", 'attachment; filename="%s"' % name)])
        return pages.table(request, site)
    return table


PLAYER = "kloverta-test-player.desktop"
RUNNER = "kloverta-test-runner.desktop"
# What a desktop hands to something that runs it: Wine, or the launcher.
RUNNABLE_TYPES = ("application/x-ms-dos-executable", "application/x-desktop")


def stand_in(s, desktop_file, log, types):
    """An application for `types` that writes down what it was asked to open,
    and, in `log`.env, the language it was started in."""
    script = os.path.join(s.base, desktop_file + ".sh")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % log)
        f.write('printf "%%s\\n" "LANGUAGE=${LANGUAGE-} LC_MESSAGES=${LC_MESSAGES-} LANG=${LANG-}" >> "%s.env"\n' % log)
    os.chmod(script, 0o755)
    applications = os.path.join(s.env["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, desktop_file), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Stand-in\nExec=%s %%u\nMimeType=%s;\n"
                % (script, ";".join(types)))


def desktop_stand_ins(s):
    """A player that is the desktop's default for MP4 films, a runner that is
    its default for programs and launchers, and a file manager on the session
    bus, each writing down what it was asked to show; their files."""
    opened = os.path.join(s.base, "player.log")
    ran = os.path.join(s.base, "runner.log")
    shown = os.path.join(s.base, "file-manager.log")
    stand_in(s, PLAYER, opened, ["video/mp4"])
    stand_in(s, RUNNER, ran, RUNNABLE_TYPES)
    os.makedirs(s.env["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(s.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nvideo/mp4=%s\n" % PLAYER
                + "".join("%s=%s\n" % (t, RUNNER) for t in RUNNABLE_TYPES))
    s._spawn("file-manager", [harness.SYSTEM_PYTHON, os.path.join(os.path.dirname(HERE), "e2e", "file_manager.py"), shown])
    wait_until(lambda: os.path.exists(shown), 10)
    return opened, shown, ran


def lines_of(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except OSError:
        return []


def started(name, loop, downloads_folder):
    s = harness.Session(name).start()
    s.site.table = site_table(loop)
    s.stand_ins = desktop_stand_ins(s)
    folder = s.home
    if downloads_folder:
        folder = os.path.join(s.home, DOWNLOADS_FOLDER)
        os.makedirs(folder)
        os.makedirs(s.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(s.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/%s"\n' % DOWNLOADS_FOLDER)
    s.launch()
    wid = s.wait_window(MAIN_CAPTION, 30)
    loaded = s.site.wait_beacon(30, ev="load", page="loop" if loop else "downloads")
    return s, wid, loaded, folder


def visible_files(folder):
    return sorted(n for n in os.listdir(folder) if not n.startswith("."))


def coming(folder):
    """The engine's files with bytes in them, anywhere under `folder`."""
    return [os.path.join(root, n) for root, _, names in os.walk(folder) for n in names
            if n.endswith(".wkdownload") and os.path.getsize(os.path.join(root, n)) > 0]


class Planter(threading.Thread):
    """Plants a link to `target` at the names an engine would add to every
    name that appears in `folder`, and at `chosen` once the download has
    begun, as fast as it can, until stopped: whatever writes through one of
    them writes into `target`. (A folder that appears is the program's own,
    which no one else may enter.)"""

    SUFFIXES = (".wkdownload", ".wkdownload~", ".part")

    def __init__(self, folder, target, chosen):
        super().__init__(daemon=True)
        self.folder, self.target, self.chosen = folder, target, chosen
        self.seen, self.planted, self.halt = set(), [], threading.Event()

    def plant(self, path):
        try:
            os.symlink(self.target, path)
            self.planted.append(path)
        except OSError:
            pass

    def run(self):
        while not self.halt.is_set():
            for name in os.listdir(self.folder):
                path = os.path.join(self.folder, name)
                if path in self.seen or os.path.islink(path):
                    continue
                self.seen.add(path)
                for suffix in self.SUFFIXES:
                    self.plant(path + suffix)
                if not os.path.lexists(self.chosen):
                    self.plant(self.chosen)

    def stop(self):
        self.halt.set()
        self.join(10)
        for path in self.planted:
            if os.path.islink(path):
                os.remove(path)


# Run as another user: tries to plant a link to argv[2] inside every folder
# of the program's that appears in argv[1], until argv[3] exists; then says
# how that went.
_OTHER_USER_PLANTER = """
import json, os, sys, time
folder, target, stop = sys.argv[1:4]
tried, refused, planted = 0, 0, []
while not os.path.exists(stop):
    for name in [n for n in os.listdir(folder) if n.startswith(".kloverta-")]:
        for inner in ("file", "file.wkdownload", "file.wkdownload~"):
            tried += 1
            try:
                os.symlink(target, os.path.join(folder, name, inner))
                planted.append(inner)
            except PermissionError:
                refused += 1
            except OSError:
                pass
    time.sleep(0.002)
print(json.dumps(dict(tried=tried, refused=refused, planted=planted)))
"""
NOBODY = 65534


def other_user_planter(s, folder, target, stop):
    """The planter above, as the user nobody, who may look into the download
    folder; None where the test cannot be another user."""
    if os.geteuid() != 0:
        return None
    for d in (s.base, s.home):
        os.chmod(d, 0o711)  # back to 0o700 by the test

    def become_nobody():
        os.setgid(NOBODY)
        os.setuid(NOBODY)
    try:
        return subprocess.Popen([sys.executable, "-c", _OTHER_USER_PLANTER, folder, target, stop],
                                stdout=subprocess.PIPE, preexec_fn=become_nobody)
    except (OSError, subprocess.SubprocessError):  # a namespace that maps no other user
        return None


def nodes_of(s, title):
    """The accessible objects of the window `title`; of every window for None."""
    return [n for n in s.accessible() if title is None or n["window"] == title]


def texts_of(s, title):
    return [n["name"] or n["text"] for n in nodes_of(s, title) if n["role"] == "label"]


def buttons_of(s, title):
    return [n for n in nodes_of(s, title) if n["role"] == "push button" and "showing" in n["states"]]


def press_button(s, title, label, besides=()):
    """Clicks the button `label` of the window `title`, or of any window but
    those titled `besides` for None."""
    found = [b for b in buttons_of(s, title) if b["name"] == label and b["window"] not in besides]
    if not found:
        raise AssertionError("no button %r in %r: %r" % (label, title, [b["name"] for b in buttons_of(s, title)]))
    x, y, w, h = found[0]["screen"]
    s.click(x + w // 2, y + h // 2)


def bar_of(s, title):
    """The value of the progress bar of the window `title`."""
    bars = [n["value"] for n in nodes_of(s, title) if n["role"] == "progress bar"]
    return bars[0] if bars else None


class DownloadsTest(harness.ProgramTest):
    """One program: the ways a download ends, one after another, what is
    written and where, the names, opening, and last the program closed while
    one comes."""

    # name, link, what the user does while the file comes, how the window
    # ends, the words it says then, the buttons it offers then, saved, and
    # the size of the disk the download folder is on (None: as it is).
    CASES = [
        ("finished", "whole", None, FINISHED, size_text(len(FILM)), ["Открыть", "Открыть папку", "Закрыть"], True,
         None),
        ("cancelled", "slow", "Отмена", CANCELLED, "Вы отменили загрузку", ["Закрыть"], False, None),
        ("sent packed", "packed", None, FINISHED, size_text(len(FILM)), ["Открыть", "Открыть папку", "Закрыть"], True,
         None),
        ("cut by the server", "cut", None, FAILED, "Соединение с сервером прервано", ["Закрыть"], False, None),
        ("sent packed, cut", "packed cut", None, FAILED, "Соединение с сервером прервано", ["Закрыть"], False, None),
        ("server error", "error 500", None, FAILED, "Сервер ответил ошибкой 500", ["Закрыть"], False, None),
        ("not found", "error 404", None, FAILED, "Сервер ответил ошибкой 404", ["Закрыть"], False, None),
        ("disk full", "whole", None, FAILED, "На диске не хватило места", ["Закрыть"], False, "1m"),
    ]

    @classmethod
    def setUpClass(cls):
        cls.s, cls.wid, cls.loaded, cls.folder = started("downloads", loop=False, downloads_folder=True)

    def start_download(self, key, offered=None, answer="Return"):
        """Opens the link and saves under the name offered, which is the
        link's own or `offered` (or refuses, with Escape for `answer`); the
        chosen path."""
        s = self.s
        mark = s.site.mark()
        s.click_page(self.wid, *LINK_AT[key])
        self.assertIsNotNone(s.site.wait_request("http://vk.com" + PATH_OF[key], 15, since=mark), "no request")
        dialog = s.wait_window(SAVE_TITLE, 15)
        self.assertIsNotNone(dialog, "no save dialog: %r" % s.managed_windows())
        name = offered or PATH_OF[key].rsplit("/", 1)[1]
        self.assertTrue(wait_until(lambda: name in [n["text"] for n in nodes_of(s, SAVE_TITLE) if n["role"] == "text"],
                                   10), "the dialog does not offer %r" % name)
        self.assertEqual(int(s.prop(dialog, "WM_TRANSIENT_FOR").split()[-1], 16), self.wid)
        s.screenshot("save-dialog-%s.png" % key.replace(" ", "-"))
        s.key(answer)
        return os.path.join(self.folder, name)

    def close_window(self, title):
        press_button(self.s, title, "Закрыть")
        self.assertTrue(wait_until(lambda: not self.s.windows_titled(title), 10), "the window stays")

    def check_over_the_program(self, wid):
        s = self.s
        self.assertEqual(int(s.prop(wid, "WM_TRANSIENT_FOR").split()[-1], 16), self.wid, "not the program's")
        mx, my, mw, mh = s.geometry(self.wid).outer
        x, y, w, h = s.geometry(wid).outer
        self.assertTrue(mx <= x and my <= y and x + w <= mx + mw and y + h <= my + mh,
                        "not over the program: %r in %r" % ((x, y, w, h), (mx, my, mw, mh)))
        off = (x + w / 2 - (mx + mw / 2), y + h / 2 - (my + mh / 2))
        print("\nmeasured: download window %r, its centre %r off the program's" % ((x, y, w, h), off), file=sys.stderr)
        self.assertLess(max(abs(off[0]), abs(off[1])), CENTRED_WITHIN, "not centred on the program")

    def test_1_the_ways_a_download_ends(self):
        s = self.s
        self.assertIsNotNone(self.loaded, "the start page did not load")
        for name, key, action, title, words, buttons, saved, disk in self.CASES:
            with self.subTest(case=name):
                if disk and not self.small_disk(disk):
                    self.skipTest("no disk of its own can be mounted here")
                try:
                    self.one_case(key, action, title, words, buttons, saved, watch=key in ("whole", "slow") and not disk)
                finally:
                    if disk:
                        subprocess.run(["umount", self.folder], capture_output=True)
        self.assertEqual(visible_files(s.work), [], "something in the working folder")

    def small_disk(self, size):
        """Mounts a disk of `size` on the download folder, inside the test's own mount namespace."""
        if os.environ.get("KLOVERTA_E2E_NETNS") != "1":
            return False
        return subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "e2e-small", self.folder],
                              capture_output=True).returncode == 0

    def one_case(self, key, action, title, words, buttons, saved, watch):
        s = self.s
        chosen = self.start_download(key)
        window = wait_until(lambda: [w for t in DOWNLOAD_TITLES for w in s.windows_titled(t)], 15)
        self.assertTrue(window, "no download window: %r" % s.managed_windows())
        window = window[0]
        self.check_over_the_program(window)
        size_at_start = s.geometry(window).outer[2:]
        if watch:  # long enough to be watched while it comes
            self.assertTrue(wait_until(lambda: "Отмена" in [b["name"] for b in buttons_of(s, RUNNING)], 10))
            labels = texts_of(s, RUNNING)
            self.assertIn(os.path.basename(chosen), labels, labels)
            self.assertIn(self.folder, labels, labels)
            # Bytes so far of the total, as the desktop writes sizes.
            of_total = " из " + size_text(len(FILM))
            self.assertTrue(wait_until(lambda: [t for t in texts_of(s, RUNNING) if t and of_total in t], 10),
                            texts_of(s, RUNNING))
            self.assertFalse(os.path.exists(chosen), "a partial file under the chosen name")
            # The engine's files are in a folder of the program's own, beside it.
            ours = [n for n in os.listdir(self.folder) if n != os.path.basename(chosen)]
            self.assertEqual(len(ours), 1, ours)
            self.assertTrue(ours[0].startswith("."), ours)
            self.assertEqual(os.stat(os.path.join(self.folder, ours[0])).st_mode & 0o7777, 0o700)
            self.assertTrue(wait_until(lambda: coming(self.folder), 10), "nothing comes into it")
            s.screenshot("download-%s-running.png" % key)
        if action:
            mark = s.site.mark()
            press_button(s, RUNNING, action)
            self.assertIsNotNone(s.site.wait_for(lambda e: e["kind"] == "slow-aborted", 10, since=mark),
                                 "the transfer went on")
        self.assertTrue(wait_until(lambda: s.windows_titled(title), 30),
                        "the window never said %r: %r" % (title, s.managed_windows()))
        s.screenshot("download-%s-%s.png" % (key.replace(" ", "-"), title.replace(" ", "-")))
        said = " ".join(t for t in texts_of(s, title) if t)
        self.assertIn(title, said)
        self.assertIn(words, said)
        self.assertEqual([b["name"] for b in buttons_of(s, title)], buttons)
        # The bar shows the end: full for a whole file, empty for none.
        self.assertEqual(bar_of(s, title), 1.0 if saved else 0.0)
        size_at_end = s.geometry(window).outer[2:]
        print("\nmeasured: download window %r at the start, %r at the end" % (size_at_start, size_at_end),
              file=sys.stderr)
        self.assertEqual(size_at_end, size_at_start, "the window changed its size")
        if saved:
            with open(chosen, "rb") as f:
                self.assertEqual(f.read(), FILM, "the saved file is not the film")
            self.assertEqual(os.listdir(self.folder), [os.path.basename(chosen)])
            # The desktop's own application for it, and the file manager
            # with the file picked out.
            opened, shown, _ = s.stand_ins
            uri = "file://" + urllib.parse.quote(chosen)
            press_button(s, title, "Открыть")
            self.assertTrue(wait_until(lambda: {uri, chosen} & set(lines_of(opened)), 10),
                            "not opened: %r" % lines_of(opened))
            # In the user's language, not the one the program speaks.
            self.assertEqual(set(lines_of(opened + ".env")), {"LANGUAGE= LC_MESSAGES= LANG=" + s.env["LANG"]})
            press_button(s, title, "Открыть папку")
            self.assertTrue(wait_until(lambda: "ShowItems " + uri in lines_of(shown), 10),
                            "not shown: %r" % lines_of(shown))
            os.remove(chosen)
        else:
            self.assertEqual(os.listdir(self.folder), [], "left in the download folder")
        self.close_window(title)

    def test_2_replacing_a_file(self):
        """The file already there stays as it was until the new one is whole."""
        s = self.s
        chosen = os.path.join(self.folder, "film.mp4")
        old = b"the film saved before\n"
        with open(chosen, "wb") as f:
            f.write(old)
        self.start_download("whole")
        question = s.wait_window(REPLACE_TITLE, 10)
        self.assertIsNotNone(question, "not asked before replacing: %r" % s.managed_windows())
        s.screenshot("replace-question.png")
        # The question's accessible name is GTK's, not its caption.
        press_button(s, None, "Заменить")
        self.assertIsNotNone(s.wait_window(RUNNING, 15), "no download window")
        self.assertTrue(wait_until(lambda: coming(self.folder), 15))
        with open(chosen, "rb") as f:
            self.assertEqual(f.read(), old, "the file was touched before the new one was whole")
        self.assertIsNotNone(s.wait_window(FINISHED, 30), "never finished")
        with open(chosen, "rb") as f:
            self.assertEqual(f.read(), FILM)
        self.assertEqual(os.listdir(self.folder), ["film.mp4"])
        os.remove(chosen)
        self.close_window(FINISHED)

    def test_3_two_downloads_under_one_name(self):
        """The name a download still coming is to take counts as taken: the
        user is asked, and the one replaced says so; the file chosen last is
        the one kept."""
        s = self.s
        chosen = self.start_download("slow")
        self.assertIsNotNone(s.wait_window(RUNNING, 15))
        self.assertTrue(wait_until(lambda: coming(self.folder), 15), "nothing came")
        self.assertEqual(self.start_download("twin"), chosen)
        self.assertIsNotNone(s.wait_window(REPLACE_TITLE, 10), "not asked: %r" % s.managed_windows())
        asked = " ".join(t for t in texts_of(s, None) if t)
        self.assertIn("сейчас загружается", asked)
        s.screenshot("replace-a-download-question.png")
        press_button(s, None, "Заменить", besides=DOWNLOAD_TITLES)
        self.assertIsNotNone(s.wait_window(CANCELLED, 15), "the first went on: %r" % s.managed_windows())
        self.assertIn("Вы выбрали это имя для другой загрузки", " ".join(t for t in texts_of(s, CANCELLED) if t))
        self.assertIsNotNone(s.wait_window(FINISHED, 30), "the second never finished")
        with open(chosen, "rb") as f:
            self.assertEqual(f.read(), FILM)
        self.assertEqual(os.listdir(self.folder), [os.path.basename(chosen)])
        os.remove(chosen)
        # The newer stands over the other.
        self.close_window(FINISHED)
        self.close_window(CANCELLED)

    def test_4_links_planted_beside_a_download(self):
        """Whoever plants a link beside every name that appears, as it
        appears, at the names an engine would add to it, and at the chosen
        name, gets nothing written through one; another user cannot put one
        inside the program's own folder."""
        s = self.s
        target = os.path.join(s.base, "outside")
        with open(target, "wb") as f:
            f.write(b"untouched")
        chosen = os.path.join(self.folder, "film.mp4")
        stop = os.path.join(s.base, "stop-planting")
        planter = Planter(self.folder, target, chosen)
        planter.start()
        other = other_user_planter(s, self.folder, target, stop)
        try:
            self.start_download("whole")
            self.assertIsNotNone(s.wait_window(FINISHED, 30), "never finished: %r" % s.managed_windows())
        finally:
            planter.stop()
            open(stop, "w").close()
            tried = json.loads(other.communicate(timeout=10)[0]) if other else None
            for d in (s.base, s.home):
                os.chmod(d, 0o700)
        print("\nmeasured: %d names seen, %d links planted beside them; inside the program's folder, as another"
              " user: %r" % (len(planter.seen), len(planter.planted), tried), file=sys.stderr)
        self.assertTrue(planter.seen, "no name was seen")
        if tried is not None:
            self.assertGreater(tried["refused"], 0, "the other user never tried: %r" % tried)
            self.assertEqual(tried["planted"], [], "another user put links into the program's folder")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"untouched", "written through a planted link")
        with open(chosen, "rb") as f:
            self.assertEqual(f.read(), FILM)
        self.assertEqual(os.listdir(self.folder), [os.path.basename(chosen)])
        os.remove(chosen)
        self.close_window(FINISHED)

    # link, the name the dialog offers, whether it is saved
    NAMES = [
        ("long", "A" * 196 + ".mp4", True),
        ("slashes", "_.._etc_passwd", False),
    ]

    def test_5_names_the_dialog_offers(self):
        s = self.s
        for key, offered, saved in self.NAMES:
            with self.subTest(name=key):
                chosen = self.start_download(key, offered, "Return" if saved else "Escape")
                if not saved:
                    self.assertTrue(wait_until(lambda: not s.windows_titled(SAVE_TITLE), 10), "the dialog stays")
                    continue
                self.assertIsNotNone(s.wait_window(FINISHED, 15), "never finished")
                with open(chosen, "rb") as f:
                    self.assertEqual(f.read(), ATTACHMENT)
                os.remove(chosen)
                self.close_window(FINISHED)
        self.assertEqual(os.listdir(self.folder), [])

    # link, the answer to the question, what is asked of the desktop then:
    # the runner to run it, the file manager to show it, or nothing. In this
    # order, so that an answer that ran it anyway would show in the next.
    OPENING = [
        ("exe", "Отмена", None),
        ("exe", "Открыть папку", "shown"),
        ("desktop", "Открыть", "ran"),
    ]

    def test_6_opening_what_may_be_a_program(self):
        s = self.s
        _, shown, ran = s.stand_ins
        for key, answer, then in self.OPENING:
            with self.subTest(file=key, answer=answer):
                chosen = self.start_download(key)
                uri = "file://" + urllib.parse.quote(chosen)
                self.assertIsNotNone(s.wait_window(FINISHED, 15), "never finished")
                press_button(s, FINISHED, "Открыть")
                self.assertIsNotNone(s.wait_window(RUN_TITLE, 10), "not asked: %r" % s.managed_windows())
                self.assertEqual(lines_of(ran), [], "run before the answer")
                s.screenshot("open-question-%s.png" % key)
                press_button(s, None, answer, besides=DOWNLOAD_TITLES)
                self.assertTrue(wait_until(lambda: not s.windows_titled(RUN_TITLE), 10), "the question stays")
                if then == "shown":
                    self.assertTrue(wait_until(lambda: "ShowItems " + uri in lines_of(shown), 10), lines_of(shown))
                if then == "ran":
                    self.assertTrue(wait_until(lambda: {uri, chosen} & set(lines_of(ran)), 10), lines_of(ran))
                    self.assertEqual(len(lines_of(ran)), 1, "run more than once: %r" % lines_of(ran))
                self.close_window(FINISHED)
                os.remove(chosen)

    def test_7_a_folder_nothing_can_show(self):
        """With no file manager on the bus and no application for folders,
        «Открыть папку» says so."""
        s = self.s
        s.x.end("file-manager")
        chosen = self.start_download("desktop")
        self.assertIsNotNone(s.wait_window(FINISHED, 15), "never finished")
        press_button(s, FINISHED, "Открыть папку")
        self.assertTrue(wait_until(lambda: [t for t in texts_of(s, FINISHED) if t and "Не удалось открыть папку" in t],
                                   15), texts_of(s, FINISHED))
        s.screenshot("download-no-folder-application.png")
        self.close_window(FINISHED)
        os.remove(chosen)

    def test_9_closing_the_program_during_a_download(self):
        """The close box asks, and «Отмена» leaves the download coming; a
        SIGTERM while it asks ends the program at once, leaving nothing."""
        s = self.s
        chosen = self.start_download("slow")
        self.assertIsNotNone(s.wait_window(RUNNING, 15))
        self.assertTrue(wait_until(lambda: coming(self.folder), 15), "nothing came")
        s.close_box(self.wid)
        self.assertIsNotNone(s.wait_window(END_TITLE, 10), "not asked: %r" % s.managed_windows())
        self.assertIn("Загрузка ещё не завершена", " ".join(t for t in texts_of(s, None) if t))
        self.assertEqual(int(s.prop(s.windows_titled(END_TITLE)[0], "WM_TRANSIENT_FOR").split()[-1], 16), self.wid)
        s.screenshot("close-question.png")
        press_button(s, None, "Отмена", besides=DOWNLOAD_TITLES)
        self.assertTrue(wait_until(lambda: not s.windows_titled(END_TITLE), 10), "the question stays")
        self.assertIsNone(s.program.poll(), "the program ended")
        before = sum(os.path.getsize(p) for p in coming(self.folder))
        self.assertTrue(wait_until(lambda: sum(os.path.getsize(p) for p in coming(self.folder)) > before, 10),
                        "the download stopped")
        self.assertTrue(s.windows_titled(RUNNING))
        s.close_box(self.wid)
        self.assertIsNotNone(s.wait_window(END_TITLE, 10), "not asked again")
        began = time.monotonic()
        s.program.send_signal(signal.SIGTERM)
        code, seconds = ended(s, 10, began)
        print("\nmeasured: SIGTERM while the close box asked, ended %.2f s after it" % seconds, file=sys.stderr)
        self.assertEqual(code, 0)
        self.assertLess(seconds, QUIT_BOUND_SECONDS, "not promptly")
        self.assertEqual(os.listdir(self.folder), [], "left in the download folder")
        self.assertFalse(os.path.exists(chosen))
        self.assertTrue(wait_until(lambda: not s.group_alive("program"), 10))
        self.assertEqual(os.listdir(self.folder), [], "left in the download folder once the engine had gone")


def slow_download_under_way(test, s, wid, loaded, folder):
    """Starts the slow film's download in the session `started` gave and waits
    until its window is up and its first bytes have come; the chosen path."""
    test.assertIsNotNone(loaded, "the start page did not load")
    test.s, test.wid, test.folder = s, wid, folder
    chosen = DownloadsTest.start_download(test, "slow")
    test.assertIsNotNone(s.wait_window(RUNNING, 15))
    test.assertTrue(wait_until(lambda: coming(folder), 15), "nothing came")
    return chosen


class CloseQuestionTest(unittest.TestCase):
    """«Выйти» stops the download and ends the program, leaving nothing."""

    def test_leaving(self):
        s, wid, loaded, folder = started("downloads-leaving", loop=False, downloads_folder=True)
        try:
            chosen = slow_download_under_way(self, s, wid, loaded, folder)
            s.close_box(wid)
            self.assertIsNotNone(s.wait_window(END_TITLE, 10), "not asked: %r" % s.managed_windows())
            began = time.monotonic()
            press_button(s, None, "Выйти", besides=DOWNLOAD_TITLES)
            code, seconds = ended(s, 10, began)
            print("\nmeasured: «Выйти» during a download, ended %.2f s after the click began" % seconds,
                  file=sys.stderr)
            self.assertEqual(code, 0)
            self.assertLess(seconds, QUIT_BOUND_SECONDS + 1, "not promptly")
            self.assertEqual(os.listdir(folder), [], "left in the download folder")
            self.assertFalse(os.path.exists(chosen))
            self.assertTrue(wait_until(lambda: not s.group_alive("program"), 10))
            self.assertEqual(os.listdir(folder), [], "left in the download folder once the engine had gone")
        finally:
            s.close()


class DisplayLostDuringADownloadTest(unittest.TestCase):
    """The X server goes away while a file comes: GDK ends the program at
    once, with no shutdown of its own, and still nothing is left beside the
    chosen name."""

    def test_x_server_killed_during_a_download(self):
        s, wid, loaded, folder = started("downloads-display", loop=False, downloads_folder=True)
        try:
            chosen = slow_download_under_way(self, s, wid, loaded, folder)
            began = time.monotonic()
            xvfb = s.procs["xvfb"]
            xvfb.kill()
            xvfb.wait(10)
            code, seconds = ended(s, 10, began)
            print("\nmeasured: display lost during a download, ended %.2f s after it" % seconds, file=sys.stderr)
            self.assertEqual(code, 1, "exit code after the display was lost")
            self.assertTrue(wait_until(lambda: not s.group_alive("program"), 10), "the engine's processes stay")
            self.assertEqual(os.listdir(folder), [], "left in the download folder")
            self.assertFalse(os.path.exists(chosen))
        finally:
            s.close()


class DownloadLoopTest(unittest.TestCase):
    """A page that starts a download every 700 ms, no click: one save dialog,
    in the home folder when there is no download folder; the next waiting
    behind it comes when it is answered; the rest refused and nothing
    written; then a quit ends the program within a second."""

    # name, how the program is told to end
    ENDS = [
        ("SIGTERM", lambda s, wid: s.program.send_signal(signal.SIGTERM)),
        ("close box", lambda s, wid: s.close_box(wid)),
    ]

    def attachment_requests(self, s):
        return [e for e in s.site.requests() if "/files/attach-" in e["url"]]

    def one_dialog_while(self, s, more):
        """Watches that there is never more than one dialog until `more` attachments have been asked for."""
        seen = []

        def enough():
            seen.append(len(s.windows_titled(SAVE_TITLE)))
            return len(self.attachment_requests(s)) >= more
        self.assertTrue(wait_until(enough, 30, 0.1), "the page did not go on")
        self.assertLessEqual(max(seen), 1, "more than one save dialog")

    def test_loop(self):
        for name, end in self.ENDS:
            with self.subTest(end=name):
                s, wid, loaded, home = started("downloads-loop-" + name.replace(" ", "-"), loop=True,
                                               downloads_folder=False)
                try:
                    self.assertIsNotNone(loaded)
                    before = visible_files(home)
                    self.assertIsNotNone(s.wait_window(SAVE_TITLE, 15), "no save dialog")
                    if name == "SIGTERM":
                        # The first is saved where the dialog opened: the home folder.
                        self.one_dialog_while(s, 3)
                        s.key("Return")
                        self.assertIsNotNone(s.wait_window(FINISHED, 15), "the first was not saved")
                        self.assertEqual(visible_files(home), sorted(before + ["attach-0.mp4"]))
                        with open(os.path.join(home, "attach-0.mp4"), "rb") as f:
                            self.assertEqual(f.read(), ATTACHMENT)
                        os.remove(os.path.join(home, "attach-0.mp4"))
                        # The next one was waiting.
                        self.assertTrue(wait_until(lambda: s.windows_titled(SAVE_TITLE), 10), "none waited")
                    self.one_dialog_while(s, 12)
                    # Past the one in the dialog and the few waiting, every
                    # other was refused: its connection closed, nothing read.
                    held = 1 + MOST_WAITING + (1 if name == "SIGTERM" else 0)

                    def refused_all_but_held():
                        gone = [e for e in s.site.entries() if e["kind"] == "client-gone" and "/files/attach-" in e["url"]]
                        return gone if gone and len(gone) == len(self.attachment_requests(s)) - held else None
                    refused = wait_until(refused_all_but_held, 10)
                    self.assertTrue(refused, "not all but %d refused" % held)
                    s.screenshot("download-loop-%s.png" % name.replace(" ", "-"))
                    began = time.monotonic()
                    end(s, wid)
                    code, seconds = ended(s, 10, began)
                    print("\nmeasured: downloads in a loop, %s: ended in %.2f s; %d asked for, %d refused"
                          % (name, seconds, len(self.attachment_requests(s)), len(refused)), file=sys.stderr)
                    self.assertEqual(code, 0)
                    self.assertLess(seconds, QUIT_BOUND_SECONDS)
                    self.assertEqual(visible_files(home), before, "written in the home folder")
                    self.assertEqual(visible_files(s.work), [], "written in the working folder")
                finally:
                    s.close()


if __name__ == "__main__":
    harness.main(__doc__)
