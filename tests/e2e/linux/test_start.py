"""Starts out of the ordinary: no display (exit code 1 and one line on stderr
saying why), arguments (ignored, with one line saying so), the engine module
missing (one line naming the file and the loader's reason, and the view's
place saying that the browser could not be started) or beside the program (it
is found there); and the main window at the desktop's text sizes
(GDK_DPI_SCALE 1.25 and 1.5): its client size and every control's place
scaled from the layout table, each edge rounded as the program rounds it.

Real program, real X server (Xvfb) with a real window manager (openbox), and a
fixture site as its proxy on 127.0.0.1."""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e import harness, pages  # noqa: E402
from e2e.harness import ADDRESS_CAPTION, MAIN_CAPTION, wait_until  # noqa: E402
from fixture import layout  # noqa: E402

MODULE = "kloverta-webkit.so"
IGNORED = "kloverta: аргументы командной строки не используются и пропущены"
NOT_STARTED = "Не удалось запустить браузер. Установите программу заново и запустите её снова."
BOUND_SECONDS = 30
SAVE_TITLE = "Сохранение файла"
# A page with nothing but a file to save, at a fixed place in the view.
FILE_LINK = (200, 60)
FILE_PAGE = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Файл</title><script>"
             "addEventListener('load', () => { new Image().src = '/beacon?ev=load&page=file'; });</script></head>"
             "<body style='margin:0'><a href='http://cs9008.vk.me/u48/video/film.vk.flv' style='position:absolute;"
             "left:100px;top:40px;width:200px;height:40px'>Файл</a></body></html>").encode()
# What GTK and the engine say in Russian: in the save dialog, the page's menu
# and the search field's menu; and what they would say in English.
RUSSIAN = {"save dialog": ["Имя:", "Домашняя папка", "Рабочий стол", "Другие места"],
           "page menu": ["Назад", "Обновить"], "field menu": ["Вставить", "Выделить всё"]}
ENGLISH = ["Name:", "Home", "Desktop", "Other Locations", "Back", "Reload", "Paste", "Select All", "Copy", "Cut"]


def program_lines(s):
    """What the program has written to stderr so far, line by line."""
    try:
        with open(os.path.join(s.out, "program.log"), encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except OSError:
        return []


def own_lines(s):
    return [line for line in program_lines(s) if line.startswith("kloverta:")]


def scaled(value, dpi):
    """value * dpi / 96, halves away from zero: the program's rounding."""
    product = value * dpi
    return (product + 48) // 96 if product >= 0 else -((-product + 48) // 96)


def scaled_rect(rect, dpi):
    x, y, w, h = rect
    left, top = scaled(x, dpi), scaled(y, dpi)
    return [left, top, scaled(x + w, dpi) - left, scaled(y + h, dpi) - top]


def close_and_wait(test, s, wid):
    s.close_box(wid)
    try:
        code = s.program.wait(BOUND_SECONDS)
    except subprocess.TimeoutExpired:
        code = None
    test.assertEqual(code, 0, "exit code after the close box")


class NoDisplayTest(unittest.TestCase):
    """Without a display the program ends at once with 1, and says why."""

    ROWS = [
        ("DISPLAY unset", None, "kloverta: не удаётся открыть дисплей: переменная DISPLAY не задана"),
        # In the tests' own network namespace no X server listens anywhere.
        ("no server there", ":65000", "kloverta: не удаётся открыть дисплей :65000"),
    ]

    def test_rows(self):
        base = tempfile.mkdtemp(prefix="e2e-start-")
        try:
            for name, display, line in self.ROWS:
                with self.subTest(name):
                    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": base, "LANG": "C.UTF-8",
                           "XDG_RUNTIME_DIR": base, "TMPDIR": base, "GDK_BACKEND": "x11"}
                    if display is not None:
                        env["DISPLAY"] = display
                    res = subprocess.run([harness.ARGS.program], env=env, cwd=base, capture_output=True,
                                         timeout=BOUND_SECONDS, stdin=subprocess.DEVNULL)
                    err = res.stderr.decode("utf-8", errors="replace").splitlines()
                    self.assertEqual(res.returncode, 1, err)
                    self.assertEqual([e for e in err if e.startswith("kloverta:")], [line])
                    self.assertEqual(res.stdout, b"")
        finally:
            shutil.rmtree(base, ignore_errors=True)


class StartTest(unittest.TestCase):
    """Each row one run of the program on a desktop of its own."""

    def session(self, name, env=None, screen=(1280, 1024)):
        s = harness.Session("start-" + name, screen=screen).start()
        self.addCleanup(s.close)
        s.env.update(env or {})
        return s

    def launch(self, s, cmd):
        s.program_started = None
        s.program = s._spawn("program", cmd, cwd=s.work)
        wid = s.wait_window(MAIN_CAPTION, BOUND_SECONDS)
        self.assertIsNotNone(wid, "no main window")
        return wid

    def copy_program(self, s, with_module):
        """The program alone in a folder of its own, or with the engine module beside it."""
        folder = os.path.join(s.base, "copy", "bin")
        os.makedirs(folder)
        copy = os.path.join(folder, "kloverta")
        shutil.copy2(harness.ARGS.program, copy)
        if with_module:
            built = os.path.join(os.path.dirname(harness.ARGS.program), "..", "lib")
            module = next(os.path.join(d, MODULE) for d, _, files in os.walk(built) if MODULE in files)
            shutil.copy2(module, os.path.join(folder, MODULE))
        return copy

    def test_arguments_are_ignored_aloud(self):
        s = self.session("arguments")
        wid = self.launch(s, [harness.ARGS.program, "--help", "--version"])
        self.assertIsNotNone(s.site.wait_beacon(BOUND_SECONDS, ev="load", page="search"),
                             "the program did not start as usual")
        self.assertEqual(own_lines(s), [IGNORED])
        close_and_wait(self, s, wid)

    def test_missing_module_is_named_and_the_view_says_so(self):
        s = self.session("no-module")
        copy = self.copy_program(s, with_module=False)
        wid = self.launch(s, [copy])
        label = wait_until(lambda: [n for n in s.accessible()
                                    if n["window"] == MAIN_CAPTION and n["role"] == "label"
                                    and n["text"] == NOT_STARTED], BOUND_SECONDS)
        self.assertTrue(label, "the view's place does not say the browser could not be started")
        s.screenshot("no-module.png")
        lines = own_lines(s)
        self.assertEqual(len(lines), 1, lines)
        found = re.match(r"^kloverta: не удалось загрузить модуль браузера (/\S+): (.+)$", lines[0])
        self.assertIsNotNone(found, lines[0])
        where = os.path.normpath(os.path.join(os.path.dirname(copy), "..", "lib"))
        self.assertTrue(found.group(1).startswith(where + "/") and found.group(1).endswith("/kloverta/" + MODULE),
                        "the line names %s, not the installed place beside the copy" % found.group(1))
        # In Russian where the C library has its Russian messages.
        self.assertTrue("No such file" in found.group(2) or "Нет такого файла" in found.group(2), found.group(2))
        # The user who started it from a menu reads the same reason in the window.
        reason = [n["text"] for n in s.accessible(MAIN_CAPTION) if n["role"] == "label" and n["text"] != NOT_STARTED]
        self.assertEqual(reason, ["Причина: " + lines[0][len("kloverta: "):]], "the reason is not shown in the window")
        self.assertEqual(s.site.requests(0), [], "something was fetched without a browser")
        close_and_wait(self, s, wid)

    def test_module_beside_the_program_is_loaded(self):
        s = self.session("module-beside")
        wid = self.launch(s, [self.copy_program(s, with_module=True)])
        self.assertIsNotNone(s.site.wait_beacon(BOUND_SECONDS, ev="load", page="search"),
                             "the module beside the program was not loaded")
        self.assertEqual(own_lines(s), [])
        close_and_wait(self, s, wid)

    # name, environment, X resources, screen, the desktop's text resolution,
    # the screen's pixels per GTK pixel
    TEXT_SIZES = [
        ("1.25", {"GDK_DPI_SCALE": "1.25"}, None, (1280, 1024), 120, 1),
        ("1.5", {"GDK_DPI_SCALE": "1.5"}, None, (1280, 1024), 144, 1),
        ("5", {"GDK_DPI_SCALE": "5"}, None, (1280, 1024), 480, 1),
        ("xft-480", {}, b"Xft.dpi: 480\n", (1280, 1024), 480, 1),
        ("gdk-scale-2", {"GDK_SCALE": "2"}, None, (1280, 800), 96, 2),
    ]

    def test_layout_scales_with_the_text_and_stays_on_the_screen(self):
        width, height = layout.client(layout.MAIN_WINDOW)
        for name, env, resources, screen, text_dpi, pixel in self.TEXT_SIZES:
            with self.subTest(name):
                s = self.session("scale-" + name, env, screen)
                if resources:
                    s.run(["xrdb", "-merge"], input=resources)
                wid = self.launch(s, [harness.ARGS.program])
                self.assertIsNotNone(s.site.wait_beacon(BOUND_SECONDS, ev="load", page="search"))
                g = s.geometry(wid)
                # The desktop's size, unless the window would then leave the
                # screen: the largest at which it fits, frame and all.
                room = [screen[0] // pixel - math.ceil((g.left + g.right) / pixel),
                        screen[1] // pixel - math.ceil((g.top + g.bottom) / pixel)]
                dpi = text_dpi
                while dpi > math.ceil(96 / pixel) and (scaled(width, dpi) > room[0] or scaled(height, dpi) > room[1]):
                    dpi -= 1
                print("\nmeasured: %s on %r: %d dpi for the desktop's %d, %r" % (name, screen, dpi, text_dpi, g),
                      file=sys.stderr)
                self.assertEqual((g.w, g.h), (scaled(width, dpi) * pixel, scaled(height, dpi) * pixel), "client size")
                x, y, w, h = g.outer
                self.assertTrue(x >= 0 and y >= 0 and x + w <= screen[0] and y + h <= screen[1], "off the screen")
                rows = [c for c in layout.controls(layout.MAIN_WINDOW) if not c["splash"]]
                nodes = wait_until(lambda: [n for n in s.accessible(MAIN_CAPTION)
                                            if n["depth"] == 3 and n["role"] != "icon"], BOUND_SECONDS)
                self.assertEqual(len(nodes), len(rows))
                for row, node in zip(rows, nodes):
                    self.assertEqual(node["win"], scaled_rect(row["rect"], dpi), row["symbol"])
                s.screenshot("scale-%s.png" % name)
                close_and_wait(self, s, wid)


class RussianWhateverTheLocale(unittest.TestCase):
    """GTK's and the engine's own texts are Russian under any locale: the C
    locale, one that is not installed, and none at all."""

    ROWS = [("LANG=C", {"LANG": "C"}), ("LANG=en_US.UTF-8", {"LANG": "en_US.UTF-8"}), ("LANG unset", {"LANG": None})]

    def shown_names(self, s, window=None, role=None):
        return [n["name"] or n["text"] or "" for n in s.accessible()
                if (window is None or n["window"] == window) and (role is None or n["role"] == role)
                and "showing" in n["states"]]

    def menu_of(self, s, wid, click):
        """The names of the menu a right click opens, once it is up; the menu
        is then closed, and the address window that follows it too."""
        click()
        names = wait_until(lambda: self.shown_names(s, role="menu item"), BOUND_SECONDS) or []
        s.key("Escape")
        address = s.wait_window(ADDRESS_CAPTION, BOUND_SECONDS)
        self.assertIsNotNone(address, "no address window after the menu")
        s.run(["wmctrl", "-i", "-c", str(address)], check=False)
        self.assertTrue(wait_until(lambda: not s.windows_titled(ADDRESS_CAPTION), BOUND_SECONDS))
        return names

    def test_rows(self):
        for name, env in self.ROWS:
            with self.subTest(name):
                s = harness.Session("start-locale-" + name.split("=")[-1].replace(" ", "-").lower()).start()
                self.addCleanup(s.close)
                for key, value in env.items():
                    s.env.pop(key, None) if value is None else s.env.update({key: value})
                # A desktop folder, so that the dialog has a place for it; its
                # own name is not one GTK would translate.
                os.makedirs(os.path.join(s.home, "Стол"))
                os.makedirs(s.env["XDG_CONFIG_HOME"], exist_ok=True)
                with open(os.path.join(s.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w", encoding="utf-8") as f:
                    f.write('XDG_DESKTOP_DIR="$HOME/Стол"\n')
                s.site.table = lambda request, site: (
                    dict(body=FILE_PAGE) if request["path"].startswith(pages.SEARCH_PATH) else pages.table(request, site))
                wid = StartTest.launch(self, s, [harness.ARGS.program])
                self.assertIsNotNone(s.site.wait_beacon(BOUND_SECONDS, ev="load", page="file"), "no start page")
                seen = {
                    "page menu": self.menu_of(s, wid, lambda: s.click_page(wid, 600, 400, button=3)),
                    "field menu": self.menu_of(s, wid, lambda: s.click_client(wid, 100, 17, button=3)),
                }
                s.click_page(wid, *FILE_LINK)
                dialog = s.wait_window(SAVE_TITLE, BOUND_SECONDS)
                self.assertIsNotNone(dialog, "no save dialog")
                seen["save dialog"] = wait_until(
                    lambda: (lambda names: names if set(RUSSIAN["save dialog"]) <= set(names) else None)(
                        self.shown_names(s, SAVE_TITLE)), BOUND_SECONDS) or self.shown_names(s, SAVE_TITLE)
                s.screenshot("save-dialog.png")
                print("\nseen under %s: %r" % (name, {k: seen[k] for k in ("page menu", "field menu")}), file=sys.stderr)
                for part, words in RUSSIAN.items():
                    self.assertLessEqual(set(words), set(seen[part]), "%s: %r" % (part, seen[part]))
                    self.assertEqual([w for w in seen[part] if w.replace("_", "") in ENGLISH], [], part)
                s.key("Escape")
                self.assertTrue(wait_until(lambda: not s.windows_titled(SAVE_TITLE), BOUND_SECONDS))
                close_and_wait(self, s, wid)


if __name__ == "__main__":
    harness.main(__doc__)
