#!/usr/bin/env python3
"""A small site on 127.0.0.1 for the browser view and page download tests.

It answers both as an origin server and as an HTTP proxy (requests in the
absolute form "GET http://host/path"), and prints its port on the first line
of its output. It stops when its standard input closes.
"""
import http.server
import socketserver
import sys
import threading
import time
import urllib.parse

counts = {}
counts_lock = threading.Lock()
holds = {}
holds_lock = threading.Lock()


def hold_event(name):
    with holds_lock:
        return holds.setdefault(name, threading.Event())


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="text/html; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path)
        self.via_proxy = bool(target.scheme)
        query = dict(urllib.parse.parse_qsl(target.query))
        route = getattr(self, "route_" + target.path.strip("/").replace("-", "_"), None)
        if route is None:
            self.reply(404, b"not here")
        else:
            route(query)

    # A page that names itself, how often it was served, and the fragment
    # its script saw, in its title.
    def route_counted(self, query):
        name = query.get("p", "")
        with counts_lock:
            counts[name] = counts.get(name, 0) + 1
            count = counts[name]
        body = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>loading</title></head>"
                "<body><script>document.title = '%s:%d:%s|' + decodeURIComponent(location.hash);</script>"
                "</body></html>" % (name, count, "proxy" if self.via_proxy else "direct")).encode()
        self.reply(200, body)

    def route_page(self, query):
        self.reply(200, query.get("body", "page body").encode("utf-8"), "text/plain; charset=utf-8")

    # A file of the given type, sent in two halves; with "hold" the second
    # half waits for /release?id=.
    def route_download(self, query):
        body = query.get("body", "").encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", query.get("type", "application/octet-stream"))
        self.send_header("Content-Length", str(len(body)))
        if "name" in query:
            self.send_header("Content-Disposition", 'inline; filename="%s"' % query["name"])
        self.end_headers()
        half = len(body) // 2
        self.wfile.write(body[:half])
        self.wfile.flush()
        if "hold" in query:
            hold_event(query["hold"]).wait(60)
        self.wfile.write(body[half:])

    def route_status(self, query):
        self.reply(int(query.get("code", "500")), b"error page")

    def route_redirect(self, query):
        self.send_response(302)
        self.send_header("Location", query["to"])
        self.send_header("Content-Length", "0")
        self.end_headers()

    def route_echo(self, query):
        body = "Cookie: %s\nUser-Agent: %s\nVia-Proxy: %s\n" % (
            self.headers.get("Cookie", ""), self.headers.get("User-Agent", ""), self.via_proxy)
        self.reply(200, body.encode(), "text/plain; charset=utf-8")

    def route_set_cookie(self, query):
        self.reply(200, b"<html><head><title>cookie set</title></head></html>",
                   headers=[("Set-Cookie", "%s; Path=/" % query.get("c", "session=1"))])

    def route_big(self, query):
        size = int(query["n"])
        chunk = b"x" * 65536
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if query.get("chunked") == "1":
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        sent = 0
        try:
            while sent < size:
                part = chunk[:min(len(chunk), size - sent)]
                if query.get("chunked") == "1":
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                else:
                    self.wfile.write(part)
                sent += len(part)
            if query.get("chunked") == "1":
                self.wfile.write(b"0\r\n\r\n")
        except OSError:
            pass

    # Sends what it promises only in part, then closes or falls silent.
    def route_cut(self, query):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", "1000")
        self.end_headers()
        self.wfile.write(b"only the start")
        self.wfile.flush()
        if query.get("then") == "stall":
            time.sleep(float(query.get("for", "60")))
        self.close_connection = True

    # Headers that promise a body, then nothing at all.
    def route_headers_then_silence(self, query):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", "1000")
        self.end_headers()
        self.wfile.flush()
        time.sleep(float(query.get("for", "60")))
        self.close_connection = True

    # A body without end, a byte every half second (2 bytes/s), until the
    # client goes away; chunked, so that no size announces what is coming.
    def route_trickle(self, query):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        started = time.monotonic()
        try:
            while time.monotonic() - started < float(query.get("for", "600")):
                self.wfile.write(b"1\r\nx\r\n")
                self.wfile.flush()
                time.sleep(0.5)
        except OSError:
            pass
        self.close_connection = True

    # A chain of redirects, each answered after a pause, ending at a page.
    def route_slow_redirect(self, query):
        time.sleep(float(query.get("pause", "1")))
        left = int(query.get("hops", "1"))
        to = "/page?body=chain-end" if left <= 1 else "/slow-redirect?hops=%d&pause=%s" % (
            left - 1, query.get("pause", "1"))
        self.send_response(302)
        self.send_header("Location", to)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def route_silent(self, query):
        time.sleep(float(query.get("for", "60")))
        self.close_connection = True

    # A page held back until /release?id= is asked for.
    def route_hold(self, query):
        hold_event(query.get("id", "")).wait(60)
        self.reply(200, b"<html><head><title>held</title></head><body>held</body></html>")

    def route_release(self, query):
        hold_event(query.get("id", "")).set()
        self.reply(200, b"released", "text/plain")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
