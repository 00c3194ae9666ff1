"""Prints, as JSON, the accessible objects of one running application.

    atspi_dump.py APP_NAME [WINDOW]

Run with the system Python (python3-gi, gir1.2-atspi-2.0) in the session's
environment (DISPLAY, DBUS_SESSION_BUS_ADDRESS). The page inside the browser
view is not walked: only the program's own windows and controls are wanted.
Output: [{"window": caption, "role", "name", "description", "text", "states", "value" (of a
progress bar), "win": [x, y, w, h] in the window's client coordinates, "screen": [x, y, w, h]},
...].
With WINDOW, only the top-level window of that name is walked: the others
are not asked, so one whose page is held up by a dialog holds nothing up.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

SKIP_INSIDE = {"document web", "document frame", "html container", "embedded"}


def rect(acc, kind):
    try:
        r = acc.get_extents(kind)
        return [r.x, r.y, r.width, r.height]
    except Exception:
        return None


def text_of(acc):
    try:
        iface = acc.get_text_iface()
        if iface is None:
            return None
        return Atspi.Text.get_text(iface, 0, Atspi.Text.get_character_count(iface))
    except Exception:
        return None


def value_of(acc):
    """A progress bar's or a slider's value; None for anything else."""
    try:
        iface = acc.get_value_iface()
        return None if iface is None else Atspi.Value.get_current_value(iface)
    except Exception:
        return None


def walk(acc, window, depth, out):
    try:
        role = acc.get_role_name()
        name = acc.get_name()
        description = acc.get_description()
        states = [s.value_nick for s in acc.get_state_set().get_states()]
    except Exception:
        return
    if depth == 1:  # a top-level window: frame, dialog, file chooser...
        window = name
        if len(sys.argv) > 2 and name != sys.argv[2]:
            return
    placed = role != "application"  # an application has no extents
    out.append(dict(window=window, role=role, name=name, description=description, text=text_of(acc), states=states,
                    value=value_of(acc) if role == "progress bar" else None,
                    win=rect(acc, Atspi.CoordType.WINDOW) if placed else None,
                    screen=rect(acc, Atspi.CoordType.SCREEN) if placed else None,
                    depth=depth))
    if role in SKIP_INSIDE or depth > 14:
        return
    for child in children(acc, 100):
        walk(child, window, depth + 1, out)


def children(acc, most):
    """The first `most` children that can be reached; an application that
    goes away meanwhile has none."""
    try:
        count = min(acc.get_child_count(), most)
    except Exception:
        return
    for i in range(count):
        try:
            child = acc.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            yield child


def dump(walk_app):
    """Prints what `walk_app(app, out)` finds in the application named on the command line."""
    want = sys.argv[1]
    out = []
    for app in children(Atspi.get_desktop(0), 1000):
        try:
            name = app.get_name()
        except Exception:
            continue
        if name == want:
            walk_app(app, out)
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    dump(lambda app, out: walk(app, None, 0, out))
