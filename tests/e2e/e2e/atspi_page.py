"""Prints, as JSON, what a running application's pages hold for a screen reader.

    atspi_page.py APP_NAME

The companion of atspi_dump.py, which leaves the pages out: here only what is
inside each page ("document web") is walked. Output: [{"window": caption,
"role", "name", "text", "screen": [x, y, w, h]}, ...], in document order.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from atspi_dump import children, dump, rect, text_of  # noqa: E402


def walk(acc, window, inside, depth, out):
    try:
        role = acc.get_role_name()
        name = acc.get_name()
    except Exception:
        return
    if depth == 1:
        window = name
    inside = inside or role == "document web"
    if inside:
        out.append(dict(window=window, role=role, name=name, text=text_of(acc),
                        screen=rect(acc, Atspi.CoordType.SCREEN)))
    if depth > 30:
        return
    for child in children(acc, 200):
        walk(child, window, inside, depth + 1, out)


if __name__ == "__main__":
    dump(lambda app, out: walk(app, None, False, 0, out))
