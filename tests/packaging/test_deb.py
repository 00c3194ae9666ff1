"""The Debian package as users get it: made with cpack from the build, its
files and control fields, the checks Debian's own tools make
(desktop-file-validate, appstreamcli, lintian, hardening-check), the manual
pages, and the installed program
started on a desktop of its own (Xvfb, openbox, the fixture site as its
proxy on 127.0.0.1, in a network namespace where the machine allows it).

    test_deb.py --build BUILD_DIR --cpack CPACK --version VERSION --work DIR
"""
import argparse
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e import harness  # noqa: E402
from e2e.harness import MAIN_CAPTION  # noqa: E402

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
METAINFO = "usr/share/metainfo/org.kloverta.Kloverta.metainfo.xml"
# The browser engine, which the program loads once its window is up.
ENGINE = "usr/lib/%s/kloverta/kloverta-webkit.so" % subprocess.run(
    ["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True, text=True).stdout.strip()
FILES = {
    "usr/bin/kloverta",
    ENGINE,
    "usr/share/applications/kloverta.desktop",
    METAINFO,
    "usr/share/doc/kloverta/copyright",
    "usr/share/doc/kloverta/changelog.gz",
    "usr/share/man/man1/kloverta.1.gz",
    "usr/share/man/ru/man1/kloverta.1.gz",
} | {"usr/share/icons/hicolor/%dx%d/apps/kloverta.png" % (n, n) for n in ICON_SIZES}
# Libraries the program and its engine link, which dpkg-shlibdeps turns into
# dependencies.
DEPENDS_ON = ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4", "libpng16-16", "libc6", "libstdc++6")

# Our own options travel in the environment, since the harness runs the
# script again inside a namespace with only its own options.
OPTIONS = ("build", "cpack", "version", "work")


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, timeout=kw.pop("timeout", 300), **kw)


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        o = {name: os.environ["KLOVERTA_PKG_" + name.upper()] for name in OPTIONS}
        cls.version = o["version"]
        cls.work = o["work"]
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        made = run([o["cpack"], "-G", "DEB", "-B", cls.work, "--config", os.path.join(o["build"], "CPackConfig.cmake")],
                   cwd=o["build"])
        cls.made = made
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        cls.deb = os.path.join(cls.work, "kloverta_%s_%s.deb" % (cls.version, arch))
        cls.arch = arch
        cls.root = os.path.join(cls.work, "root")
        if os.path.exists(cls.deb):
            run(["dpkg", "-x", cls.deb, cls.root])

    def setUp(self):
        self.assertTrue(os.path.exists(self.deb), "cpack made no %s: %s" % (
            self.deb, (self.made.stdout + self.made.stderr).decode(errors="replace")))

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.decode().strip()

    def installed(self, path):
        return os.path.join(self.root, path)

    def test_01_files(self):
        listing = run(["dpkg-deb", "-c", self.deb]).stdout.decode()
        files = {line.split()[-1][2:] for line in listing.splitlines() if not line.startswith("d")}
        self.assertEqual(files, FILES)
        mode = os.stat(self.installed("usr/bin/kloverta")).st_mode & 0o777
        self.assertEqual(mode, 0o755)
        self.assertEqual(os.stat(self.installed(ENGINE)).st_mode & 0o777, 0o644)

    def test_02_control_fields(self):
        self.assertEqual(self.field("Package"), "kloverta")
        self.assertEqual(self.field("Version"), self.version)
        self.assertEqual(self.field("Architecture"), self.arch)
        self.assertEqual(self.field("Section"), "video")
        depends = [d.split()[0] for d in self.field("Depends").split(", ")]
        for package in DEPENDS_ON:
            self.assertIn(package, depends, "dependencies not from the libraries: %r" % depends)
        self.assertRegex(self.field("Depends"), r"libgtk-3-0 \(>= [0-9.]+\)")

    def test_03_program_stripped(self):
        for path in ("usr/bin/kloverta", ENGINE):
            with self.subTest(path=path):
                sections = run(["readelf", "-S", "-W", self.installed(path)]).stdout.decode()
                self.assertIn(".text", sections)
                self.assertNotIn(".symtab", sections)
                self.assertNotRegex(sections, r"\.debug_")
                # The compiler's notes go too, as dh_strip takes them out.
                self.assertNotRegex(sections, r"\] \.comment ")

    def test_04_icons_at_every_size(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                with open(self.installed("usr/share/icons/hicolor/%dx%d/apps/kloverta.png" % (size, size)), "rb") as f:
                    head = f.read(26)
                self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
                width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
                self.assertEqual((width, height, depth, colour), (size, size, 8, 6))  # 8-bit RGBA

    def test_05_desktop_entry_valid(self):
        path = self.installed("usr/share/applications/kloverta.desktop")
        result = run(["desktop-file-validate", path])
        out = (result.stdout + result.stderr).decode()
        self.assertEqual(result.returncode, 0, out)
        self.assertNotIn("error:", out)
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for wanted in ("Exec=kloverta", "Icon=kloverta", "Name[ru]=Кловерта", "Type=Application"):
            self.assertIn(wanted, lines)

    def test_06_metainfo_valid(self):
        result = run(["appstreamcli", "validate", "--no-net", "--no-color", self.installed(METAINFO)])
        self.assertEqual(result.returncode, 0, (result.stdout + result.stderr).decode())
        with open(self.installed(METAINFO), encoding="utf-8") as f:
            text = f.read()
        self.assertIn("<launchable type=\"desktop-id\">kloverta.desktop</launchable>", text)
        self.assertIn("<project_license>MIT</project_license>", text)
        self.assertIn("<release version=\"%s\"" % self.version, text)
        # Every paragraph of the description is there in Russian too.
        self.assertEqual(text.count("<p>"), text.count('<p xml:lang="ru">'))
        # One release, one date: the manual pages' and the changelog's.
        released = re.search(r'<release version="[^"]+" date="([0-9-]+)"', text).group(1)
        for page in ("usr/share/man/man1/kloverta.1.gz", "usr/share/man/ru/man1/kloverta.1.gz"):
            with gzip.open(self.installed(page), "rt", encoding="utf-8") as f:
                self.assertEqual(re.match(r'\.TH KLOVERTA 1 "([0-9-]+)"', f.readline()).group(1), released, page)
        with gzip.open(self.installed("usr/share/doc/kloverta/changelog.gz"), "rt", encoding="utf-8") as f:
            signed = [line for line in f if line.startswith(" -- ")][0]
        self.assertEqual(time.strftime("%Y-%m-%d", time.strptime(signed.split(">  ")[1].strip()[:16], "%a, %d %b %Y")),
                         released, "the changelog's date")

    def test_07_copyright_states_the_licence(self):
        with open(self.installed("usr/share/doc/kloverta/copyright"), encoding="utf-8") as f:
            text = f.read()
        self.assertTrue(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(text, r"\nFiles: \*\nCopyright: .+\nLicense: Expat\n")
        self.assertIn("MIT", text)
        # The licence text is the one of LICENSE at the root, word for word.
        with open(os.path.join(HERE, "..", "..", "LICENSE"), encoding="utf-8") as f:
            licence = f.read()
        permission = licence[licence.index("Permission is hereby granted"):]
        stanza = text[text.rindex("License: Expat\n") + len("License: Expat\n"):]
        self.assertEqual(" ".join(permission.split()), " ".join(stanza.replace("\n .\n", "\n").split()))

    def test_08_changelog(self):
        path = self.installed("usr/share/doc/kloverta/changelog.gz")
        with open(path, "rb") as f:
            self.assertEqual(struct.unpack("<I", f.read(8)[4:8])[0], 0, "the gzip header has a time stamp")
        with gzip.open(path, "rt", encoding="utf-8") as f:
            first = f.readline()
        self.assertTrue(first.startswith("kloverta (%s) " % self.version), first)

    def test_09_lintian_finds_no_error_nor_warning(self):
        result = run(["lintian", "--fail-on", "error,warning", "--info", "--pedantic", "--tag-display-limit", "0",
                      self.deb], timeout=600)
        out = (result.stdout + result.stderr).decode()
        print("\nlintian:\n" + out, file=sys.stderr)
        self.assertEqual(result.returncode, 0, out)
        self.assertFalse([line for line in out.splitlines() if line[:2] in ("E:", "W:")], out)

    def test_11_hardened_as_debian_builds(self):
        # Control flow integrity needs a C runtime built for it, which Debian
        # 12 does not have: its own programs fail that check as well. The
        # engine's fortify check is the false alarm its manual describes: the
        # module's only calls that could be fortified are memcpy, memmove and
        # memset with sizes known only at run time, which have no checked form.
        for path, skipped in (("usr/bin/kloverta", ["--nocfprotection"]),
                              (ENGINE, ["--nocfprotection", "--nofortify"])):
            with self.subTest(path=path):
                result = run(["hardening-check", *skipped, self.installed(path)])
                out = (result.stdout + result.stderr).decode()
                print(out, file=sys.stderr)
                self.assertEqual(result.returncode, 0, out)
                for check in ("Stack protected: yes", "Read-only relocations: yes", "Immediate binding: yes"):
                    self.assertIn(check, out)
                if "--nofortify" not in skipped:
                    self.assertIn("Fortify Source functions: yes", out)

    def test_12_manual_pages(self):
        for page, words in (("usr/share/man/man1/kloverta.1.gz", ("takes no arguments", "http_proxy", "EXIT STATUS")),
                            ("usr/share/man/ru/man1/kloverta.1.gz", ("не принимает аргументов", "http_proxy",
                                                                     "КОД ВОЗВРАТА"))):
            with self.subTest(page=page):
                path = self.installed(page)
                with open(path, "rb") as f:
                    self.assertEqual(struct.unpack("<I", f.read(8)[4:8])[0], 0, "the gzip header has a time stamp")
                env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="200")
                shown = run(["man", "--warnings", "-E", "UTF-8", "-l", path], env=env)
                text = shown.stdout.decode("utf-8")
                self.assertEqual(shown.returncode, 0, shown.stderr.decode())
                self.assertEqual(shown.stderr.decode(), "", "man warns about the page")
                self.assertTrue(text.startswith("KLOVERTA(1)"), text[:80])
                self.assertIn("kloverta %s" % self.version, text.splitlines()[-1])
                for word in words:
                    self.assertIn(word, " ".join(text.split()))

    def test_10_installed_program_starts_and_closes(self):
        program = self.installed("usr/bin/kloverta")
        s = harness.Session("installed").start()
        try:
            s.launch(program)
            wid = s.wait_window(MAIN_CAPTION, 60)
            self.assertIsNotNone(wid, "the installed program showed no window")
            s.screenshot("installed.png")
            # It is the installed copy that runs.
            self.assertEqual(os.readlink("/proc/%d/exe" % s.program.pid), program)
            # The start page comes through the fixture proxy and reports the
            # view's size from its script: the installed view works.
            self.assertIsNotNone(s.site.wait_beacon(60, w="800", h="565"),
                                 "the start page never reported a view of 800 x 565: %r" % s.site.beacons())
            s.close_box(wid)
            self.assertEqual(s.program.wait(30), 0)
        finally:
            s.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in OPTIONS:
        parser.add_argument("--" + name)
    ours, rest = parser.parse_known_args()
    for name in OPTIONS:
        value = getattr(ours, name)
        if value is not None:
            os.environ["KLOVERTA_PKG_" + name.upper()] = os.path.abspath(value) if name != "version" else value
    sys.argv = [sys.argv[0]] + rest
    harness.main(__doc__)


if __name__ == "__main__":
    main()
