"""The video site as the Wine desktop test sees it: an HTTP proxy on
127.0.0.1 that answers every request itself from a small table of pages and
never connects anywhere. Each request is logged (in memory and as JSON lines)
so that the test can tell what the program fetched and in which form."""
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

SITE_HOST = "vk.com"
# The query part of every search address; the search words travel after '#'.
SEARCH_QUERY = "section=video&q=%EA%E2%ED&name=1"
SEARCH_PATH = "/gsearch.php?" + SEARCH_QUERY
VIDEO_FOLDER = "http://cs12.vk.me/u777/video/"
VIDEO_TAG = "9f8e7d6c5b"


def search_address(words):
    """The address the program builds for `words` (as Unicode text)."""
    return ("http://" + SITE_HOST + SEARCH_PATH + "#c%5Bnoiphone%5D=1&c%5Bq%5D=" + words +
            "&c%5Bsection%5D=video&ra=1")


def video_address(quality):
    return VIDEO_FOLDER + VIDEO_TAG + ".%d.mp4" % quality


# A search page that is also a video page: the program fetches the search
# address when the quality button is pressed while the view is still loading.
VIDEO_PAGE = (
    "<html><head><title>\xc2\xe8\xe4\xe5\xee</title></head><body>\r\n"
    "<div id=playerContainerHTML=\"" + VIDEO_FOLDER + "0123456789\"></div>\r\n"
    "<script>var vars = {\"vtag\":\"" + VIDEO_TAG + "\",\"no_flv\":1};</script>\r\n"
    "</body></html>\r\n").encode("latin-1")


# What the direct address serves: the start of a video file, with none of the
# page's markers in it.
VIDEO_FILE = b"\x00\x00\x00\x18ftypmp42\x00\x00\x00\x00mp42isom\x00\x00\x00\x08free"


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _answer(self, with_body):
        target = self.path
        parts = urlsplit(target)
        host = (parts.hostname or "").lower()
        if parts.port not in (None, 80):
            host = "%s:%d" % (host, parts.port)
        path = parts.path + ("?" + parts.query if parts.query else "")
        self.server.site.record({
            "time": time.time(), "method": self.command, "target": target,
            "absolute_form": bool(parts.scheme), "host": host, "path": path,
            "user_agent": self.headers.get("User-Agent", ""),
        })
        if (host, path) in self.server.site.trickles:
            self._trickle()
            return
        body = self.server.site.pages.get((host, path))
        status = 200 if body is not None else 404
        if body is None:
            body = b"<html><body>not here</body></html>"
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=windows-1251")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def _trickle(self):
        """A page without end: a little every quarter second, until the
        client goes or the site stops."""
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=windows-1251")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        try:
            while not self.server.site.stopped.is_set():
                self.wfile.write(b"x" * 512)
                self.wfile.flush()
                self.server.site.stopped.wait(0.25)
        except OSError:
            pass

    def do_GET(self):
        self._answer(True)

    def do_HEAD(self):
        self._answer(False)

    def do_POST(self):
        self._answer(True)

    def do_CONNECT(self):
        # No tunnels: nothing is ever forwarded.
        self.server.site.record({"time": time.time(), "method": "CONNECT", "target": self.path,
                                 "absolute_form": False, "host": self.path, "path": "", "user_agent": ""})
        self.send_response(405)
        self.send_header("Content-Length", "0")
        self.end_headers()


class FixtureSite:
    def __init__(self, log_path):
        self.log_path = log_path
        video_host, video_path = video_address(720)[len("http://"):].split("/", 1)
        self.pages = {(SITE_HOST, SEARCH_PATH): VIDEO_PAGE, (video_host, "/" + video_path): VIDEO_FILE}
        self.requests = []
        # (host, path) pairs served by _trickle.
        self.trickles = set()
        self.stopped = threading.Event()
        self._lock = threading.Lock()
        self._server = None

    def record(self, entry):
        with self._lock:
            self.requests.append(entry)
            with open(self.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

    def requests_for(self, host, path):
        with self._lock:
            return [r for r in self.requests if r["host"] == host and r["path"] == path]

    def all_requests(self):
        with self._lock:
            return list(self.requests)

    def start(self):
        self._server = ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self._server.daemon_threads = True
        self._server.site = self
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        return self._server.server_address[1]

    def stop(self):
        self.stopped.set()
        if self._server:
            self._server.shutdown()
            self._server.server_close()
            self._server = None
