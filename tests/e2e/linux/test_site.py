"""The desktop tests' own ground: the fixture site behind the proxy, the
expected addresses, and a bare X session that starts and ends cleanly.

If these fail, a failure of the program's tests means nothing."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from e2e import expected, harness, pages  # noqa: E402
from fixture.site import Site  # noqa: E402


def raw_request(port, request, timeout=5):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(request)
        data = b""
        while True:
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            data += chunk
            if b"\r\n\r\n" in data:
                head, body = data.split(b"\r\n\r\n", 1)
                for line in head.split(b"\r\n"):
                    if line.lower().startswith(b"content-length:") and len(body) >= int(line.split(b":")[1]):
                        return data
    return data


def curl(port, url, *extra, timeout=30):
    env = dict(os.environ, http_proxy="http://127.0.0.1:%d" % port)
    env.pop("no_proxy", None)
    env.pop("NO_PROXY", None)
    return subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}"] + list(extra) + [url],
                          env=env, capture_output=True, timeout=timeout)


class SiteTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="e2e-site-")
        self.site = Site(os.path.join(self.dir, "log.jsonl"), table=pages.table)
        self.port = self.site.start()

    def tearDown(self):
        self.site.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_absolute_form_requests_are_served_and_logged(self):
        url = pages.URL["search"]
        reply = raw_request(self.port, ("GET %s HTTP/1.1\r\nHost: vk.com\r\nUser-Agent: probe/1\r\n"
                                        "Cookie: a=1\r\nConnection: close\r\n\r\n" % url).encode())
        self.assertTrue(reply.startswith(b"HTTP/1.1 200"), reply[:80])
        self.assertIn(b"Set-Cookie: remixsid=S1a2b3; Path=/; HttpOnly", reply)
        entry = self.site.wait_request(url, 2)
        self.assertIsNotNone(entry)
        self.assertTrue(entry["absolute_form"])
        self.assertEqual(entry["path"], "/gsearch.php?" + pages.START_QUERY)
        self.assertEqual(entry["headers"]["User-Agent"], "probe/1")
        self.assertEqual(entry["headers"]["Cookie"], "a=1")
        with open(os.path.join(self.dir, "log.jsonl"), encoding="utf-8") as f:
            self.assertIn(url, f.read())

    def test_unknown_hosts_get_a_404_and_nothing_is_forwarded(self):
        for url in ("http://example.org/", "http://127.0.0.2:9/x", "http://vk.com/nothing_here"):
            with self.subTest(url=url):
                reply = raw_request(self.port, ("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % url).encode())
                self.assertTrue(reply.startswith(b"HTTP/1.1 404"), reply[:80])
        reply = raw_request(self.port, b"CONNECT vk.com:443 HTTP/1.1\r\nHost: vk.com:443\r\n\r\n")
        self.assertTrue(reply.startswith(b"HTTP/1.1 405"), reply[:80])

    def test_libcurl_reaches_the_site_through_http_proxy(self):
        res = curl(self.port, pages.URL["new0"])
        self.assertEqual(res.stdout, b"200")
        self.assertIsNotNone(self.site.wait_request(pages.URL["new0"], 2))

    def test_error_page_fails_only_on_the_second_request(self):
        url = pages.URL["e500"]
        self.assertEqual(curl(self.port, url).stdout, b"200")
        self.assertEqual(curl(self.port, url).stdout, b"500")
        self.assertEqual(curl(self.port, url).stdout, b"200")

    def test_cut_short_answer_fails_a_transfer(self):
        url = pages.URL["cut"]
        curl(self.port, url)
        res = curl(self.port, url)
        self.assertEqual(res.returncode, 18, res)  # CURLE_PARTIAL_FILE
        self.assertIsNotNone(self.site.wait_for(lambda e: e["kind"] == "cut-short", 2))

    def test_stalled_answer_holds_until_the_client_gives_up(self):
        url = pages.URL["stall"]
        curl(self.port, url)
        res = curl(self.port, url, "--speed-time", "2", "--speed-limit", "1")
        # curl's own limit, not the site's, ended the stall.
        self.assertEqual(res.returncode, 28, res)  # CURLE_OPERATION_TIMEDOUT
        end = self.site.wait_for(lambda e: e["kind"] == "stall-end", 5)
        self.assertIsNotNone(end)
        self.assertEqual(end["reason"], "client-closed")

    def test_closed_listener_refuses_and_reopens(self):
        self.site.close_listener()
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.port), timeout=2).close()
        self.site.reopen_listener()
        self.assertEqual(curl(self.port, pages.URL["a"]).stdout, b"200")

    def test_beacons_are_parsed(self):
        raw_request(self.port, b"GET http://vk.com/beacon?ev=load&page=a&hash=%23x%3D1 HTTP/1.1\r\n"
                               b"Host: vk.com\r\nConnection: close\r\n\r\n")
        b = self.site.wait_beacon(2, ev="load")
        self.assertEqual(b, {"ev": "load", "page": "a", "hash": "#x=1"})


class ExpectedAddressTest(unittest.TestCase):
    """The addresses the program must build, worked out by the reference
    scan, are the ones written here, and the program's own scan tool agrees
    on every fixture page."""

    CASES = [
        ("new0", 0, b"http://cs9001.vk.me/u42/video/a1b2c3d4e5.360.mp4", True),
        ("new0", 720, b"http://cs9001.vk.me/u42/video/a1b2c3d4e5.720.mp4", True),
        ("new0", 480, b"http://cs9001.vk.me/u42/video/a1b2c3d4e5.480.mp4", True),
        ("new1", 0, b"http://cs9002.vk.me/u43/video/f0e1d2c3b4.240.mp4", True),
        ("old", 720, b"http://cs9003.vk.me/u44/videos/0123456789abc556677.vk.flv", True),
        ("old", 480, b"http://cs9003.vk.me/u44/videos/0123456789abc556677.vk.flv", True),
        ("nomark", 720, b".720.mp4", False),
        ("nomark", 480, b".480.mp4", False),
        ("nomark", 0, pages.URL["nomark"].encode(), True),
    ]

    def body(self, key):
        return pages.route("vk.com", pages.URL[key][len("http://vk.com"):], 1)["body"]

    def test_failing_pages_addresses(self):
        for key, navigate in (("e500", True), ("cut", True), ("stall", True), ("refused", False)):
            with self.subTest(page=key):
                self.assertEqual(expected.scan(720, None, pages.URL[key].encode())[1], navigate)

    def test_worked_out_addresses(self):
        for key, quality, address, navigate in self.CASES:
            with self.subTest(page=key, quality=quality):
                self.assertEqual(expected.scan(quality, self.body(key), pages.URL[key].encode()), (address, navigate))

    def test_failed_fetch_keeps_the_page_address(self):
        url = pages.URL["e500"].encode()
        self.assertEqual(expected.scan(720, None, url), (url, True))

    def test_scan_tool_agrees(self):
        tool = harness.ARGS.scan_page
        if not tool or not os.path.exists(tool):
            self.skipTest("scan-page is not built")
        d = tempfile.mkdtemp(prefix="e2e-scan-")
        self.addCleanup(shutil.rmtree, d, True)
        keys = sorted(set(k for k, _, _, _ in self.CASES) | {"e500", "cut", "stall", "refused", "oldfile"})
        for key in keys:
            path = os.path.join(d, key + ".html")
            with open(path, "wb") as f:
                f.write(self.body(key))
            for quality in (0, 480, 720):
                with self.subTest(page=key, quality=quality):
                    res = subprocess.run([tool, str(quality), path, pages.URL[key]], capture_output=True, timeout=10)
                    self.assertEqual(res.returncode, 0, res.stderr)
                    address, flag = res.stdout.rsplit(b"\n", 2)[0], res.stdout.rsplit(b"\n", 2)[1]
                    mine = expected.scan(quality, self.body(key), pages.URL[key].encode())
                    self.assertEqual((address, flag == b"navigate"), mine)


class BareSessionTest(unittest.TestCase):
    """An X session with a window manager starts, shows a window as the tests
    read windows, and leaves no process behind."""

    def test_session_reads_a_window_and_ends_cleanly(self):
        s = harness.Session("bare").start()
        try:
            code = ("import gi; gi.require_version('Gtk','3.0'); from gi.repository import Gtk, GLib;"
                    "w=Gtk.Window(title='Пробное окно'); w.set_default_size(300,200); w.move(100,120);"
                    "w.connect('delete-event', lambda *a: Gtk.main_quit()); w.show_all(); Gtk.main()")
            probe = s._spawn("probe", [harness.SYSTEM_PYTHON, "-c", code])
            wid = s.wait_window("Пробное окно", 20)
            self.assertIsNotNone(wid, "the probe window was not managed")
            g = s.geometry(wid)
            self.assertEqual((g.w, g.h), (300, 200), g)
            self.assertGreater(g.top, 0, "openbox gives the window a title bar: %r" % g)
            s.close_box(wid)
            self.assertEqual(probe.wait(15), 0)
        finally:
            groups = {n: p.pid for n, p in s.procs.items()}
            s.close()
        for name, pgid in groups.items():
            left = [pid for pid in os.listdir("/proc") if pid.isdigit() and _pgid(pid) == pgid]
            self.assertEqual(left, [], "processes of %s are left" % name)


def _pgid(pid):
    try:
        with open("/proc/%s/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[2]) if fields[0] != "Z" else None
    except OSError:
        return None


if __name__ == "__main__":
    harness.main(__doc__)
