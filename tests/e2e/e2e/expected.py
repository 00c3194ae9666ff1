"""What the program is expected to build, worked out independently of it.

The page scan is written out here once more, as plainly as it can be, so that
the tests compare the program against a second reading of the rules and not
against itself. Texts are bytes (single-byte Windows-1251); positions count
from 1.
"""
from . import pages


def find(text, pattern):
    if not text or not pattern:
        return 0
    return text.find(pattern) + 1


def mid(text, start, count=None):
    if count is not None and count < 0:
        count = 0
    begin = max(start, 1) - 1
    if begin >= len(text):
        return b""
    return text[begin:] if count is None else text[begin:begin + count]


def fit(text, n):
    if n <= 0:
        return b""
    return text[:n] if len(text) >= n else text + b" " * (n - len(text))


def lines_of(data):
    """Lines ended by LF, CR, CR LF or NUL (dropped); no empty line at the end."""
    out, cur, i = [], bytearray(), 0
    while i < len(data):
        b = data[i]
        if b == 0x0A or b == 0x00:
            out.append(bytes(cur)); cur = bytearray()
        elif b == 0x0D:
            out.append(bytes(cur)); cur = bytearray()
            if i + 1 < len(data) and data[i + 1] == 0x0A:
                i += 1
        else:
            cur.append(b)
        i += 1
    if cur:
        out.append(bytes(cur))
    return out


def scan(quality, data, current_address):
    """(address after the scan, whether the view opens it). `data` None: no file."""
    addr = current_address
    video_base = video_tag = no_flv_flag = video_id = b""
    if data is not None:
        for line in lines_of(data):
            pos = find(line, b"playerContainerHTML")
            if pos > 0:
                tail = mid(line, pos + 21)
                video_base = fit(tail, len(tail) - 10)
                video_base = fit(video_base, find(video_base, b"video/") + 5)
            pos = find(line, b"vtag")
            if pos > 0:
                video_tag = mid(line, pos + 7, 10)
            pos = find(line, b"no_flv")
            if pos > 0:
                no_flv_flag = mid(line, pos + 8, 1)
            if quality == 0 and no_flv_flag == b"0":
                addr = video_base + video_tag + b".360.mp4"
            elif quality == 0 and no_flv_flag == b"1":
                addr = video_base + video_tag + b".240.mp4"
            elif quality in (720, 480):
                addr = video_base + video_tag + b".%d.mp4" % quality
    if len(addr) > 25:
        return addr, True
    if data is not None:
        for line in lines_of(data):
            pos = find(line, b"playerContainerHTML")
            if pos > 0:
                tail = mid(line, pos + 21)
                video_base = fit(tail, len(tail) - 10)
                video_base = video_base.replace(b"thumbnails", b"videos")
                video_base = fit(video_base, find(video_base, b"videos/") + 6)
            pos = find(line, b"vtag")
            if pos > 0:
                video_tag = mid(line, pos + 7, 13)
            pos = find(line, b"vkid")
            if pos > 0:
                video_id = mid(line, pos + 7)
                quote_pos = find(video_id, b'"')
                video_id = mid(line, pos + 7, quote_pos - 1)
                addr = video_base + video_tag + video_id + b".vk.flv"
    return addr, len(addr) > 35


def search_address(words):
    """The search address for `words` (str), as the program's text (str)."""
    return ("http://" + pages.SITE + pages.SEARCH_PATH + "?" + pages.START_QUERY +
            pages.FRAGMENT_HEAD + words + pages.FRAGMENT_TAIL)


def trim_spaces(words):
    return words.strip(" ")
