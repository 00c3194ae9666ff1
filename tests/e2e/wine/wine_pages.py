"""The video site as the Wine desktop test sees it: a small table of pages
for the fixture site (tests/fixture/site.py), which answers every request
itself as an HTTP proxy on 127.0.0.1 and never connects anywhere."""

from fixture import hostile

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


class Pages:
    """The site's page table (tests/fixture/site.py): the pages by (host,
    path), which a test may change as it goes, and the (host, path) pairs
    that trickle without end instead."""

    def __init__(self):
        video_host, video_path = video_address(720)[len("http://"):].split("/", 1)
        self.pages = {(SITE_HOST, SEARCH_PATH): VIDEO_PAGE, (video_host, "/" + video_path): VIDEO_FILE}
        self.trickles = set()
        # (host, path) pairs whose next request, and only that, is answered
        # with a hostile body (fixture/hostile.py), by kind, or with an
        # answer of the site's page table.
        self.hostile = {}
        # (host, path) pairs answered with an answer of the site's page table.
        self.answers = {}

    def __call__(self, request, site):
        key = (request["host"], request["path"])
        if key in self.trickles:
            # A page without end: a little every quarter second, until the
            # client goes or the site stops.
            return dict(mode="trickle", chunked=False, piece=b"x" * 512, piece_first=True, every=0.25,
                        type="text/html; charset=windows-1251", cache="no-store")
        if key in self.hostile:
            kind = self.hostile.pop(key)
            return kind if isinstance(kind, dict) else hostile.answer(kind)
        if key in self.answers:
            return self.answers[key]
        body = self.pages.get(key)
        if body is None:
            return None
        return dict(body=body, type="text/html; charset=windows-1251", cache="no-store")


def redirect_loop(path):
    """An answer that sends the client back to `path` on the site."""
    return dict(body=b"", status=302, headers=[("Location", "http://" + SITE_HOST + path)], cache="no-store")
