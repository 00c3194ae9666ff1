"""A fixture web site that is also the proxy the program is pointed at.

The program reaches the network only through http_proxy, so one server on
127.0.0.1 answers the proxy-style requests ("GET http://vk.com/... HTTP/1.1")
of both the browser view and the page download. It never opens a connection
of its own: it is not a forwarding proxy, and a host it does not know gets a
404 page. Every request, and every notable thing a connection does (a client
that goes away during a slow answer, a stall that ends), is logged as one
JSON line, and kept in memory for the tests to wait on.
"""
import html
import http.server
import json
import select
import socket
import sys
import threading
import time
import urllib.parse

from . import pages

# A stalled answer never outlives this, whatever the client does.
STALL_LIMIT_SECONDS = 90
# The endless page stops here if nobody hangs up first.
HUGE_LIMIT_BYTES = 256 << 20
# The slow page trickles for this long unless the client goes away first.
SLOW_PAGE_SECONDS = 12
# The trickling page never ends by itself within any fetch's limits.
TRICKLE_LIMIT_SECONDS = 150


class Site:
    def __init__(self, log_path):
        self.log_path = log_path
        self._lock = threading.Lock()
        self._cond = threading.Condition(self._lock)
        self._entries = []
        self._counts = {}
        self._log_file = open(log_path, "w", encoding="utf-8")
        self._server = None
        self._thread = None
        self._stopping = threading.Event()
        self.port = None
        self.t0 = time.monotonic()
        # The first answer of the start page trickles slowly, so that the
        # program can be caught while its view is still busy.
        self.slow_start = False

    # -- life cycle -------------------------------------------------------

    def start(self, port=0):
        site = self

        class Handler(_Handler):
            pass

        Handler.site = site
        server = _Server(("127.0.0.1", port), Handler)
        self._server = server
        self.port = server.server_address[1]
        self._thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self._thread.start()
        self.note("listening", port=self.port)
        return self.port

    def close_listener(self):
        """Stops accepting: new connections are refused. Open ones go on."""
        if self._server is None:
            return
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(5)
        self._server = None
        self.note("listener-closed")

    def reopen_listener(self):
        self.start(self.port)

    def stop(self):
        self._stopping.set()
        self.close_listener()
        with self._lock:
            self._log_file.close()

    @property
    def proxy(self):
        return "http://127.0.0.1:%d" % self.port

    # -- the log ----------------------------------------------------------

    def now(self):
        return time.monotonic() - self.t0

    def _append(self, entry):
        with self._cond:
            entry["seq"] = len(self._entries)
            entry["t"] = round(self.now(), 3)
            self._entries.append(entry)
            if not self._log_file.closed:
                self._log_file.write(json.dumps(entry, ensure_ascii=False) + "\n")
                self._log_file.flush()
            self._cond.notify_all()
            return entry

    def note(self, kind, **fields):
        return self._append(dict(kind=kind, **fields))

    def count_request(self, url):
        with self._lock:
            n = self._counts.get(url, 0) + 1
            self._counts[url] = n
            return n

    def mark(self):
        """A point in the log; later waits look only at what comes after it."""
        with self._lock:
            return len(self._entries)

    def entries(self, since=0, pred=None):
        with self._lock:
            items = list(self._entries[since:])
        return [e for e in items if pred is None or pred(e)]

    def wait_for(self, pred, timeout, since=0):
        """The first entry after `since` that matches, or None after `timeout`."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for e in self._entries[since:]:
                    if pred(e):
                        return e
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(min(left, 0.5))

    def requests(self, since=0, pred=None):
        return self.entries(since, lambda e: e["kind"] == "request" and (pred is None or pred(e)))

    def beacons(self, since=0, pred=None):
        return self.entries(since, lambda e: e["kind"] == "request" and e.get("beacon") is not None
                            and (pred is None or pred(e["beacon"])))

    def wait_request(self, url, timeout, since=0):
        return self.wait_for(lambda e: e["kind"] == "request" and e["url"] == url, timeout, since)

    def wait_beacon(self, timeout, since=0, **want):
        def match(e):
            b = e.get("beacon") if e["kind"] == "request" else None
            return b is not None and all(b.get(k) == v for k, v in want.items())
        e = self.wait_for(match, timeout, since)
        return None if e is None else e["beacon"]


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that resets an idle connection is no news.
        err = sys.exc_info()[1]
        site = getattr(self.RequestHandlerClass, "site", None)
        if site is not None:
            site.note("connection-error", peer=client_address[1], error=repr(err))


class _Handler(http.server.BaseHTTPRequestHandler):
    site = None  # set on the per-site subclass
    protocol_version = "HTTP/1.1"
    server_version = "FixtureSite/1"
    sys_version = ""

    def log_message(self, *args):  # the JSON log is the log
        pass

    # -- request parsing --------------------------------------------------

    def _target(self):
        """(absolute URL, host, path with query) of the request."""
        target = self.path
        if target.startswith("http://") or target.startswith("https://"):
            parts = urllib.parse.urlsplit(target)
            host = parts.hostname or ""
            path = parts.path or "/"
            if parts.query:
                path += "?" + parts.query
            return target, host, path, True
        host = (self.headers.get("Host") or "").split(":")[0]
        return "http://%s%s" % (host, target), host, target, False

    def _log_request(self, url, host, path, absolute):
        headers = {}
        for name, value in self.headers.items():
            headers[name] = value if name not in headers else headers[name] + ", " + value
        entry = dict(kind="request", method=self.command, url=url, host=host, path=path,
                     absolute_form=absolute, headers=headers, peer=self.client_address[1])
        entry["n"] = self.site.count_request(url)
        split = urllib.parse.urlsplit(path)
        if split.path == "/beacon":
            entry["beacon"] = {k: v[-1] for k, v in urllib.parse.parse_qs(split.query, keep_blank_values=True).items()}
        return self.site._append(entry)

    def do_CONNECT(self):
        self.site.note("request", method="CONNECT", url=self.path, host=self.path, path="",
                       absolute_form=False, headers=dict(self.headers.items()), n=0)
        self._send(405, "text/plain", b"no tunnels here\n", close=True)

    def do_HEAD(self):
        self.do_GET(head=True)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        self.do_GET()

    def do_GET(self, head=False):
        url, host, path, absolute = self._target()
        entry = self._log_request(url, host, path, absolute)
        try:
            self._route(entry, host, path, head)
        except (BrokenPipeError, ConnectionResetError) as err:
            self.site.note("client-gone", url=url, error=type(err).__name__)
            self.close_connection = True

    # -- answers ----------------------------------------------------------

    def _send(self, status, ctype, body, headers=(), close=False, head=False):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-cache")
        for name, value in headers:
            self.send_header(name, value)
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if not head:
            self.wfile.write(body)
            self.wfile.flush()

    def _route(self, entry, host, path, head):
        split = urllib.parse.urlsplit(path)
        route = pages.route(host, split.path, entry["n"])
        if self.site.slow_start and split.path == pages.SEARCH_PATH and entry["n"] == 1 and route:
            route = dict(route, mode="slow")
        if split.path == "/beacon":
            self._send(204, "text/plain", b"", head=True)
            return
        if route is None:
            body = ("<html><body><h1>404</h1><p>%s</p></body></html>" % html.escape(entry["url"])).encode()
            self._send(404, "text/html; charset=utf-8", body, head=head)
            return
        mode = route.get("mode", "page")
        if mode == "page":
            self._send(route.get("status", 200), route.get("type", "text/html; charset=utf-8"), route["body"],
                       headers=route.get("headers", ()), head=head)
        elif mode == "stall":
            self._stall(entry)
        elif mode == "cut":
            self._cut(entry, route["body"])
        elif mode == "slow":
            self._slow(entry, route["body"], route.get("type", "text/html; charset=utf-8"))
        elif mode == "huge":
            self._huge(entry, route["body"])
        elif mode == "trickle":
            self._trickle(entry, route["body"])

    def _stall(self, entry):
        """Accepts the request and sends nothing until the client gives up."""
        started = time.monotonic()
        sock = self.connection
        reason = "limit"
        while time.monotonic() - started < STALL_LIMIT_SECONDS and not self.site._stopping.is_set():
            readable, _, _ = select.select([sock], [], [], 0.25)
            if readable:
                try:
                    data = sock.recv(1, socket.MSG_PEEK)
                except OSError:
                    data = b""
                if not data:
                    reason = "client-closed"
                    break
        self.site.note("stall-end", url=entry["url"], reason=reason, seconds=round(time.monotonic() - started, 2))
        self.close_connection = True

    def _cut(self, entry, body):
        """Promises the whole body, sends a part of it and hangs up."""
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        # The part sent holds the page's markers, so that a fetch that kept
        # it would show.
        cut = body.find(b"</head>")
        cut = cut if cut > 0 else len(body) // 3
        self.wfile.write(body[:cut])
        self.wfile.flush()
        self.site.note("cut-short", url=entry["url"], sent=cut, promised=len(body))
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _huge(self, entry, body):
        """The page, then filler without end: more than any page should be."""
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        sent, chunk = 0, (b"<p>" + b"x" * 1020 + b"</p>\n") * 1024
        try:
            self.wfile.write(body)
            sent = len(body)
            while sent < HUGE_LIMIT_BYTES and not self.site._stopping.is_set():
                self.wfile.write(chunk)
                sent += len(chunk)
            reason = "limit"
        except (BrokenPipeError, ConnectionResetError, OSError):
            reason = "client-closed"
        self.site.note("huge-end", url=entry["url"], reason=reason, sent=sent)

    def _trickle(self, entry, body):
        """The start of the page, then two bytes a second without end: above
        any stall limit, so only a deadline over the whole fetch ends it."""
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.close_connection = True
        started = time.monotonic()
        reason = "limit"
        head = body[:max(0, body.find(b"</head>"))]
        try:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(head), head))
            self.wfile.flush()
            while time.monotonic() - started < TRICKLE_LIMIT_SECONDS and not self.site._stopping.is_set():
                time.sleep(0.5)
                self.wfile.write(b"1\r\n \r\n")
                self.wfile.flush()
                readable, _, _ = select.select([self.connection], [], [], 0)
                if readable and not self.connection.recv(1, socket.MSG_PEEK):
                    raise ConnectionResetError()
        except (BrokenPipeError, ConnectionResetError, OSError):
            reason = "client-closed"
        self.site.note("trickle-end", url=entry["url"], reason=reason, seconds=round(time.monotonic() - started, 2))

    def _slow(self, entry, body, ctype):
        """Sends the page a little at a time; notes a client that goes away."""
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        started = time.monotonic()
        pieces = max(1, int(SLOW_PAGE_SECONDS / 0.25))
        step = max(1, len(body) // pieces + 1)
        head_end = body.find(b"</head>")
        sent = max(0, head_end)
        self.wfile.write(body[:sent])
        self.wfile.flush()
        try:
            while sent < len(body):
                if self.site._stopping.is_set():
                    raise BrokenPipeError()
                time.sleep(0.25)
                self.wfile.write(body[sent:sent + step])
                self.wfile.flush()
                sent += step
                readable, _, _ = select.select([self.connection], [], [], 0)
                if readable and not self.connection.recv(1, socket.MSG_PEEK):
                    raise ConnectionResetError()
        except (BrokenPipeError, ConnectionResetError, OSError):
            self.site.note("slow-aborted", url=entry["url"], seconds=round(time.monotonic() - started, 2),
                           sent=sent, total=len(body))
            self.close_connection = True
            return
        self.site.note("slow-done", url=entry["url"], seconds=round(time.monotonic() - started, 2))
