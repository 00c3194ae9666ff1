"""The pages of the fixture site.

Every HTML page carries the same grid of links at fixed places (so that a
test can open any page with one click inside the view) and a small script
that reports what the page sees (its address, fragment, size, keys, context
menus) by loading /beacon?... images, which the site logs.
"""
import html
import urllib.parse

SITE = "vk.com"
START_QUERY = "section=video&q=%EA%E2%ED&name=1"
SEARCH_PATH = "/gsearch.php"
FRAGMENT_HEAD = "#c%5Bnoiphone%5D=1&c%5Bq%5D="
FRAGMENT_TAIL = "&c%5Bsection%5D=video&ra=1"

# The grid of links, in page coordinates of the view.
NAV_LEFT, NAV_TOP = 10, 10
CELL_W, CELL_H = 180, 26
GAP_X, GAP_Y = 12, 8
NAV_COLS = 4

# The cookies the site hands out; the page download has to carry them all.
SEARCH_COOKIE = ("remixsid", "S1a2b3")       # Set-Cookie, HttpOnly, on the search page
SCRIPT_COOKIE = ("remixjs", "J9")            # set by the pages' script
VIDEO_COOKIE_NAME = "remixvid"               # Set-Cookie on every video page, value = its key

# key -> (address, label)
LINKS = [
    ("search", "http://vk.com/gsearch.php?" + START_QUERY, "Поиск"),
    ("a", "http://vk.com/page_a", "Страница A"),
    ("b", "http://vk.com/page_b", "Страница B"),
    ("c", "http://vk.com/page_c", "Страница C"),
    ("slow", "http://vk.com/slow_page", "Медленная"),
    ("new0", "http://vk.com/video_new0", "Видео 360"),
    ("new1", "http://vk.com/video_new1", "Видео 240"),
    ("old", "http://vk.com/video_old", "Старое видео"),
    ("nomark", "http://vk.com/video_nomark", "Без меток"),
    # The page addresses of the failing fetches are long enough for the view
    # to be sent to them again (over 25 characters), except the last one's.
    ("e500", "http://vk.com/video_server_error", "Ошибка 500"),
    ("cut", "http://vk.com/video_cut_short", "Обрыв"),
    ("stall", "http://vk.com/video_stalled", "Зависание"),
    ("refused", "http://vk.com/refused", "Отказ"),
    ("oldfile", "http://vk.com/video_oldfile", "Файл flv"),
    ("popup", "http://vk.com/page_c?popup=1", "Новое окно"),  # opens in a new window
    ("huge", "http://vk.com/video_enormous_page", "Огромная"),
    # Video pages with a visitor's comment that makes the scan build an
    # address off the web (see COMMENT_ADDRESS).
    ("cdata", "http://vk.com/video_comment_data", "Комментарий data:"),
    ("cfile", "http://vk.com/video_comment_file", "Комментарий file:"),
    ("cjs", "http://vk.com/video_comment_javascript", "Комментарий javascript:"),
    ("clong", "http://vk.com/video_comment_long", "Комментарий: длинный адрес"),
    ("trickle", "http://vk.com/video_trickling", "Струйка"),
]
URL = {key: url for key, url, _ in LINKS}
PATH_KEY = {url[len("http://vk.com"):]: key for key, url, _ in LINKS if url.startswith("http://vk.com/")}


def nav_cell(key):
    """Centre of the link `key`, in page coordinates."""
    index = [k for k, _, _ in LINKS].index(key)
    row, col = divmod(index, NAV_COLS)
    x = NAV_LEFT + col * (CELL_W + GAP_X)
    y = NAV_TOP + row * (CELL_H + GAP_Y)
    return x + CELL_W // 2, y + CELL_H // 2


def nav_bottom():
    rows = (len(LINKS) + NAV_COLS - 1) // NAV_COLS
    return NAV_TOP + rows * (CELL_H + GAP_Y)


# Marker lines of the video pages: the page format the scan reads.
VIDEO_LINES = {
    "new0": [
        'var playerContainerHTML="http://cs9001.vk.me/u42/video/embed_player.swf?v=20110101" ;',
        'var vars = {"vtag":"a1b2c3d4e5f6a7b8c9", "no_flv":0, "hd":1};',
    ],
    "new1": [
        'var playerContainerHTML="http://cs9002.vk.me/u43/video/embed_player.swf?v=20110202" ;',
        'var vars = {"vtag":"f0e1d2c3b4a5968778", "no_flv":1, "hd":0};',
    ],
    "old": [
        'var playerContainerHTML="http://cs9003.vk.me/u44/thumbnails/preview_big.jpg"; // 0123456789',
        'var vars = {"vtag":"0123456789abcdef", "vkid":"556677", "hd":0};',
    ],
    "oldfile": [
        'var playerContainerHTML="http://cs9008.vk.me/u48/thumbnails/preview_big.jpg"; // 0123456789',
        'var vars = {"vtag":"fedcba9876543210", "vkid":"889900", "hd":0};',
    ],
    "e500": [
        'var playerContainerHTML="http://cs9010.vk.me/u50/video/embed_player.swf?v=20110303" ;',
        'var vars = {"vtag":"5050505050aaaaaaaa", "no_flv":0, "hd":1};',
    ],
    "cut": [
        'var playerContainerHTML="http://cs9012.vk.me/u52/video/embed_player.swf?v=20110404" ;',
        'var vars = {"vtag":"5252525252bbbbbbbb", "no_flv":0, "hd":1};',
    ],
    "stall": [
        'var playerContainerHTML="http://cs9014.vk.me/u54/video/embed_player.swf?v=20110505" ;',
        'var vars = {"vtag":"5454545454cccccccc", "no_flv":0, "hd":1};',
    ],
    "huge": [
        'var playerContainerHTML="http://cs9018.vk.me/u58/video/embed_player.swf?v=20110707" ;',
        'var vars = {"vtag":"5858585858eeeeeeee", "no_flv":0, "hd":1};',
    ],
    "trickle": [
        'var playerContainerHTML="http://cs9020.vk.me/u60/video/embed_player.swf?v=20110808" ;',
        'var vars = {"vtag":"6060606060ffffffff", "no_flv":0, "hd":1};',
    ],
    "refused": [
        'var playerContainerHTML="http://cs9016.vk.me/u56/video/embed_player.swf?v=20110606" ;',
        'var vars = {"vtag":"5656565656dddddddd", "no_flv":0, "hd":1};',
    ],
}
# What a failing answer carries: markers that must never be used.
ERROR_BODY_LINES = {
    "e500": [
        'var playerContainerHTML="http://cs9011.vk.me/u51/video/embed_player.swf?v=500" ;',
        'var vars = {"vtag":"e500e500e5ffffffff", "no_flv":0, "hd":1};',
    ],
}

def _encoded(text):
    return urllib.parse.quote(text, safe="")


# What a visitor's comment under a video makes the scan build with 720: the
# scan's markers in plain text, the address percent-encoded, so that the
# site's HTML escaping leaves it as it is. Each address, if opened, would
# show itself through a request or take the view off the page.
COMMENT_ADDRESS = {
    # A page of the poster's making: a fake login form.
    "cdata": "data:text/html," + _encoded("<h1>Вход</h1><form><input type=password></form>"
                                          "<img src=http://vk.com/beacon?ev=hostile&page=cdata><!--"),
    # A local file.
    "cfile": "file:///etc/hostname#",
    # Script run inside the page shown, as the site.
    "cjs": "javascript:" + _encoded("new Image().src='http://vk.com/beacon?ev=hostile&page=cjs&c='+document.cookie;//"),
    # A web address, but longer than any video address could be.
    "clong": "http://cs9020.vk.me/" + "a" * 8192 + "/",
}
COMMENT_TAG = "0badc0ffee"


def _comment_lines(key):
    said = ["playerContainerHTML::" + COMMENT_ADDRESS[key] + "video/ смотрите все, 1234567890",
            "vtag:::" + COMMENT_TAG + " спасибо!"]
    return "".join('\n<div class="comment"><b>Гость</b>: %s</div>' % html.escape(text) for text in said)


SAVED_FILE = b"FLV\x01\x05\x00\x00\x00\x09" + bytes(range(256)) * 24

_SCRIPT = """<script>
(function () {
  var n = 0;
  function send(ev, extra) {
    var q = 'ev=' + ev + '&page=%(name)s&n=' + (n++) + '&r=' + Date.now() + Math.random();
    for (var k in extra) q += '&' + k + '=' + encodeURIComponent(extra[k]);
    var i = new Image(); i.src = '/beacon?' + q;
  }
  document.cookie = '%(jsname)s=%(jsvalue)s; path=/';
  window.addEventListener('load', function () {
    send('load', {href: location.href, hash: location.hash, w: innerWidth, h: innerHeight,
                  ua: navigator.userAgent, cookie: document.cookie});
    // A task of its own, after the one that ends the load.
    setTimeout(function () { send('idle', {}); }, 0);
  });
  window.addEventListener('pageshow', function (e) { send('pageshow', {persisted: e.persisted ? 1 : 0, href: location.href}); });
  window.addEventListener('hashchange', function () { send('hash', {href: location.href, hash: location.hash}); });
  window.addEventListener('resize', function () { send('resize', {w: innerWidth, h: innerHeight}); });
  document.addEventListener('keydown', function (e) { send('key', {key: e.key}); }, true);
  document.addEventListener('contextmenu', function () { send('contextmenu', {}); }, true);
  window.showWords = function () {
    var h = location.hash, head = '%(head)s', tail = '%(tail)s', el = document.getElementById('words');
    if (!el) return;
    var i = h.indexOf(head), j = h.lastIndexOf(tail);
    var w = (i == 0 && j >= head.length) ? h.substring(head.length, j) : '';
    try { w = decodeURIComponent(w); } catch (e) {}
    el.textContent = w;
  };
  window.addEventListener('hashchange', function () { window.showWords(); });
})();
</script>"""

_STYLE = """<style>
body { margin: 0; font: 14px DejaVu Sans, sans-serif; background: #edf1f5; color: #222; }
a.nav { position: absolute; display: block; width: %(w)dpx; height: %(h)dpx; line-height: %(h)dpx;
        text-align: center; background: #5b7fa6; color: #fff; text-decoration: none; border-radius: 3px;
        overflow: hidden; white-space: nowrap; }
#main { position: absolute; left: 10px; top: %(top)dpx; right: 10px; }
h1 { font-size: 20px; color: #45688e; margin: 0 0 8px 0; }
.tile { display: inline-block; width: 180px; height: 100px; margin: 0 8px 8px 0; background: #c9d6e3;
        border-radius: 4px; position: relative; }
.tile span { position: absolute; left: 6px; bottom: 4px; font-size: 12px; color: #34495e; }
</style>"""


def _nav_html():
    out = []
    for i, (key, url, label) in enumerate(LINKS):
        row, col = divmod(i, NAV_COLS)
        x = NAV_LEFT + col * (CELL_W + GAP_X)
        y = NAV_TOP + row * (CELL_H + GAP_Y)
        target = ' target="_blank"' if key == "popup" else ""
        out.append('<a class="nav" id="nav-%s" href="%s"%s style="left:%dpx;top:%dpx">%s</a>'
                   % (key, html.escape(url), target, x, y, html.escape(label)))
    return "\n".join(out)


def page(name, title, body_html, lines=()):
    style = _STYLE % dict(w=CELL_W, h=CELL_H, top=nav_bottom() + 10)
    script = _SCRIPT % dict(name=name, jsname=SCRIPT_COOKIE[0], jsvalue=SCRIPT_COOKIE[1],
                            head=FRAGMENT_HEAD, tail=FRAGMENT_TAIL)
    parts = ["<!DOCTYPE html>", "<html><head>", '<meta charset="utf-8">',
             "<title>%s</title>" % html.escape(title), style, script]
    if lines:
        parts.append("<script>")
        parts.extend(lines)
        parts.append("</script>")
    parts += ["</head>", "<body>", _nav_html(), '<div id="main">', body_html, "</div>", "</body></html>", ""]
    return "\n".join(parts).encode("utf-8")


def _search_page():
    tiles = "".join('<div class="tile"><span>КВН: выпуск %d</span></div>' % i for i in range(1, 9))
    body = ('<h1>Видеозаписи: <span id="words"></span></h1>%s'
            '<script>window.showWords();</script>' % tiles)
    return page("search", "Поиск видео", body)


def _video_page(key, lines):
    body = '<h1>Видеозапись %s</h1><div class="tile" style="width:480px;height:270px"><span>%s</span></div>' % (
        html.escape(key), html.escape(key))
    return page(key, "Видео " + key, body, lines)


def _direct_page(host, path):
    body = "<h1>Видеофайл</h1><p>%s%s</p>" % (html.escape(host), html.escape(path))
    return page("direct", "Видеофайл", body)


def route(host, path, n):
    """What the site answers for the `n`-th request of this address, or None."""
    if host == SITE:
        if path == SEARCH_PATH:
            return dict(body=_search_page(),
                        headers=[("Set-Cookie", "%s=%s; Path=/; HttpOnly" % SEARCH_COOKIE)])
        if path in ("/page_a", "/page_b", "/page_c"):
            name = path[-1]
            return dict(body=page(name, "Страница " + name.upper(), "<h1>Страница %s</h1>" % name.upper()))
        if path == "/slow_page":
            filler = "".join("<p>строка %d</p>\n" % i for i in range(400))
            return dict(mode="slow", body=page("slow", "Медленная", "<h1>Медленная</h1>" + filler))
        key = PATH_KEY.get(path)
        cookie = [("Set-Cookie", "%s=%s; Path=/" % (VIDEO_COOKIE_NAME, key))]
        if key in COMMENT_ADDRESS:
            body = page(key, "Видео " + key, "<h1>Видеозапись %s</h1>%s" % (key, _comment_lines(key)))
            return dict(body=body, headers=cookie)
        if key in VIDEO_LINES or key == "nomark":
            lines = VIDEO_LINES.get(key, ())
            normal = dict(body=_video_page(key, lines), headers=cookie)
            if n == 2 and key == "e500":
                return dict(status=500, body=_video_page(key, ERROR_BODY_LINES["e500"]), headers=cookie)
            if n == 2 and key == "cut":
                return dict(mode="cut", body=_video_page(key, lines))
            if n == 2 and key == "stall":
                return dict(mode="stall")
            if n == 2 and key == "trickle":
                return dict(mode="trickle", body=_video_page(key, lines))
            if n == 2 and key == "huge":
                return dict(mode="huge", body=_video_page(key, lines))
            return normal
        if path == "/favicon.ico":
            return None
        return None
    if host.startswith("cs") and host.endswith(".vk.me") and ("/video/" in path or "/videos/" in path):
        if host == "cs9008.vk.me":
            # A file the view cannot show, so it is offered for saving; it
            # comes slowly, so that the download's progress can be seen.
            return dict(mode="slow", body=SAVED_FILE, type="application/octet-stream")
        return dict(body=_direct_page(host, path))
    return None


# How the site sends the failing and slow answers (see fixture/site.py).
# The slow page trickles for this long unless the client goes away first.
SLOW_PAGE_SECONDS = 12
# The trickling page never ends by itself within any fetch's limits.
TRICKLE_LIMIT_SECONDS = 150


def _head_end(body):
    return max(0, body.find(b"</head>"))


def _answer(route_, slow_start):
    mode = route_.get("mode", "page")
    body = route_.get("body", b"")
    ctype = route_.get("type", "text/html; charset=utf-8")
    if slow_start:
        mode = "slow"
    if mode == "cut":
        # The part sent holds the page's markers, so that a fetch that kept
        # it would show.
        cut = body.find(b"</head>")
        return dict(mode="cut", body=body, part=cut if cut > 0 else len(body) // 3)
    if mode == "slow":
        pieces = max(1, int(SLOW_PAGE_SECONDS / 0.25))
        return dict(mode="slow", body=body, type=ctype, first=_head_end(body), piece=max(1, len(body) // pieces + 1),
                    every=0.25)
    if mode == "trickle":
        # The start of the page, then two bytes a second without end: above
        # any stall limit, so only a deadline over the whole fetch ends it.
        return dict(mode="trickle", first=body[:_head_end(body)], piece=b" ", every=0.5, limit=TRICKLE_LIMIT_SECONDS)
    if mode in ("stall", "huge"):
        return dict(route_)
    return dict(route_, mode="page", type=ctype)


def table(request, site):
    """The site's answer to a logged request (fixture/site.py), or None."""
    split = urllib.parse.urlsplit(request["path"])
    if split.path == "/beacon":
        return dict(status=204, type="text/plain", body=b"")
    found = route(request["host"], split.path, request["n"])
    if found is None:
        return None
    slow_start = site.slow_start and split.path == SEARCH_PATH and request["n"] == 1
    return _answer(found, slow_start)


def table_with(answers):
    """A table that answers the paths of `answers` (path -> function of the
    request) as they say, and every other request as `table` does."""
    def answer(request, site):
        own = answers.get(urllib.parse.urlsplit(request["path"]).path)
        return own(request) if own else table(request, site)
    return answer
