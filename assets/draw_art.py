#!/usr/bin/env python3
"""Draws Kloverta's artwork and writes it as PNG files (and a Windows icon).

    draw_art.py OUTDIR  ->  OUTDIR/splash.png      800 x 600, 8-bit RGB
                            OUTDIR/icon.png        32 x 32, 8-bit RGBA
                            OUTDIR/icon.ico        the Windows icon: 32-bit images
                                                   at ICO_SIZES, the largest
                                                   one PNG-compressed
                            OUTDIR/icon-N.png      N x N, 8-bit RGBA, for the
                                                   desktop's icon theme (N in
                                                   ICON_SIZES; icon-32.png is
                                                   icon.png)

Only the standard library is used, so that any build machine can regenerate
the pictures. Shapes are signed distance functions; a pixel's coverage is
taken from the distance at its centre, which gives smooth edges without
supersampling. The output depends on nothing but this file (and zlib).
"""
import math
import os
import struct
import sys
import zlib

R2 = math.sqrt(0.5)


class Canvas:
    """Premultiplied RGBA floats, 0..255 for colour and 0..1 for alpha."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [0.0] * (w * h * 4)

    def fill(self, shape, color, opacity=1.0):
        sdf, (bx0, by0, bx1, by1) = shape
        x0, y0 = max(0, int(bx0) - 1), max(0, int(by0) - 1)
        x1, y1 = min(self.w, int(bx1) + 2), min(self.h, int(by1) + 2)
        px, w = self.px, self.w
        for y in range(y0, y1):
            fy = y + 0.5
            for x in range(x0, x1):
                fx = x + 0.5
                d = sdf(fx, fy)
                if d >= 0.5:
                    continue
                a = opacity if d <= -0.5 else opacity * (0.5 - d)
                c = color(fx, fy) if callable(color) else color
                i = (y * w + x) * 4
                k = 1.0 - a
                px[i] = px[i] * k + c[0] * a
                px[i + 1] = px[i + 1] * k + c[1] * a
                px[i + 2] = px[i + 2] * k + c[2] * a
                px[i + 3] = px[i + 3] * k + a

    def rows(self, alpha):
        """Straight (not premultiplied) 8-bit rows, RGB or RGBA."""
        out = []
        for y in range(self.h):
            row = bytearray()
            for x in range(self.w):
                i = (y * self.w + x) * 4
                a = self.px[i + 3]
                s = 1.0 / a if a > 0 else 0.0
                rgb = [min(255, max(0, int(self.px[i + j] * s + 0.5))) for j in range(3)]
                row += bytes(rgb)
                if alpha:
                    row.append(min(255, int(a * 255 + 0.5)))
            out.append(bytes(row))
        return out


# --- shapes: (signed distance, bounding box) ---------------------------------

def circle(cx, cy, r):
    return (lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r))


def rbox(x0, y0, x1, y1, r):
    cx, cy, hw, hh = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hw, abs(y - cy) - hh
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return d, (x0, y0, x1, y1)


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def polygon(pts, r=0.0):
    """A convex polygon, corners rounded by r (the outline grows by r)."""
    n = len(pts)
    area = sum(pts[i][0] * pts[(i + 1) % n][1] - pts[(i + 1) % n][0] * pts[i][1] for i in range(n))
    sign = 1 if area > 0 else -1
    edges = []
    for i in range(n):
        (ax, ay), (bx, by) = pts[i], pts[(i + 1) % n]
        ln = math.hypot(bx - ax, by - ay)
        edges.append((ax, ay, bx, by, sign * (by - ay) / ln, -sign * (bx - ax) / ln))

    def d(x, y):
        inside = max((x - ax) * nx + (y - ay) * ny for ax, ay, _, _, nx, ny in edges)
        if inside <= 0:
            return inside - r
        return min(segment_distance(x, y, *e[:4]) for e in edges) - r
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return d, (min(xs) - r, min(ys) - r, max(xs) + r, max(ys) + r)


def capsule_path(pts, width):
    def d(x, y):
        return min(segment_distance(x, y, *pts[i], *pts[i + 1]) for i in range(len(pts) - 1)) - width
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return d, (min(xs) - width, min(ys) - width, max(xs) + width, max(ys) + width)


def union(*shapes):
    def d(x, y):
        return min(s[0](x, y) for s in shapes)
    boxes = [s[1] for s in shapes]
    return d, (min(b[0] for b in boxes), min(b[1] for b in boxes),
               max(b[2] for b in boxes), max(b[3] for b in boxes))


def moved(shape, dx, dy):
    sdf, (x0, y0, x1, y1) = shape
    return (lambda x, y: sdf(x - dx, y - dy), (x0 + dx, y0 + dy, x1 + dx, y1 + dy))


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


# --- the clover: four heart-shaped leaves round a play button ----------------

DIAGONALS = [(R2, -R2), (R2, R2), (-R2, R2), (-R2, -R2)]


def heart(cx, cy, ux, uy, side, gap):
    """A leaf whose point sits near (cx, cy) and whose lobes face along u."""
    vx, vy = -uy, ux
    h = side * R2
    p0 = (cx + gap * ux, cy + gap * uy)
    p1 = (p0[0] + h * (ux + vx), p0[1] + h * (uy + vy))
    p2 = (p0[0] + 2 * h * ux, p0[1] + 2 * h * uy)
    p3 = (p0[0] + h * (ux - vx), p0[1] + h * (uy - vy))
    lobes = [circle((p1[0] + p2[0]) / 2, (p1[1] + p2[1]) / 2, side / 2),
             circle((p3[0] + p2[0]) / 2, (p3[1] + p2[1]) / 2, side / 2)]
    return union(polygon([p0, p1, p2, p3]), *lobes), p0, p2


def draw_clover(cv, cx, cy, side, button=0.5):
    reach = side * 1.6
    stem = [(cx + side * 0.45 * t ** 3, cy + side * 1.8 * t) for t in (i / 8 for i in range(9))]
    cv.fill(capsule_path(stem, max(1.0, side * 0.07)), (38, 120, 62))
    dark, light = (22, 110, 52), (132, 214, 104)
    for ux, uy in DIAGONALS:
        leaf, p0, p2 = heart(cx, cy, ux, uy, side, side * 0.09)
        shade = (lambda x, y, ux=ux, uy=uy:
                 mix(dark, light, (math.hypot(x - cx, y - cy) / reach) * 0.9 + 0.25 * (-(y - cy) - (x - cx)) / reach))
        cv.fill(moved(leaf, side * 0.03, side * 0.05), (0, 0, 0), 0.25)
        cv.fill(leaf, shade)
        if side > 20:
            vein = capsule_path([(p0[0] + ux * side * 0.25, p0[1] + uy * side * 0.25),
                                 (p0[0] + (p2[0] - p0[0]) * 0.78, p0[1] + (p2[1] - p0[1]) * 0.78)], side * 0.025)
            cv.fill(vein, (230, 255, 220), 0.35)
    if button:
        r = side * button
        cv.fill(circle(cx, cy, r + max(0.8, side * 0.05)), (235, 245, 255))
        cv.fill(circle(cx, cy, r), lambda x, y: mix((36, 78, 170), (12, 30, 80), (y - cy + r) / (2 * r)))
        t = r * 0.42
        cv.fill(polygon([(cx - t * 0.7, cy - t), (cx + t * 1.05, cy), (cx - t * 0.7, cy + t)], r * 0.08),
                (250, 252, 255))


# --- a 5 x 7 pixel font, just for the name and the quality numbers ------------

GLYPHS = {
    "К": "X...X X..X. X.X.. XX... X.X.. X..X. X...X",
    "Л": ".XXXX .X..X .X..X .X..X .X..X .X..X X...X",
    "О": ".XXX. X...X X...X X...X X...X X...X .XXX.",
    "В": "XXXX. X...X X...X XXXX. X...X X...X XXXX.",
    "Е": "XXXXX X.... X.... XXXX. X.... X.... XXXXX",
    "Р": "XXXX. X...X X...X XXXX. X.... X.... X....",
    "Т": "XXXXX ..X.. ..X.. ..X.. ..X.. ..X.. ..X..",
    "А": ".XXX. X...X X...X XXXXX X...X X...X X...X",
    "0": ".XXX. X...X X..XX X.X.X XX..X X...X .XXX.",
    "2": ".XXX. X...X ....X ...X. ..X.. .X... XXXXX",
    "3": "XXXXX ...X. ..X.. ...X. ....X X...X .XXX.",
    "4": "...X. ..XX. .X.X. X..X. XXXXX ...X. ...X.",
    "6": "..XX. .X... X.... XXXX. X...X X...X .XXX.",
    "7": "XXXXX ....X ...X. ..X.. .X... .X... .X...",
    "8": ".XXX. X...X X...X .XXX. X...X X...X .XXX.",
}


def text_width(text, scale):
    return len(text) * 6 * scale - scale


def draw_text(cv, text, x, y, scale, color, shadow=0):
    for n, ch in enumerate(text):
        for row, bits in enumerate(GLYPHS[ch].split()):
            for col, bit in enumerate(bits):
                if bit == "X":
                    gx, gy = x + (n * 6 + col) * scale, y + row * scale
                    if shadow:
                        cv.fill(rbox(gx + shadow, gy + shadow, gx + scale + shadow, gy + scale + shadow, 0),
                                (0, 0, 0), 0.3)
                    cv.fill(rbox(gx, gy, gx + scale, gy + scale, 0), color)


# --- the pictures -------------------------------------------------------------

def splash():
    w, h = 800, 600
    cv = Canvas(w, h)
    top, bottom, glow = (6, 14, 40), (16, 42, 108), (58, 96, 178)
    for y in range(h):
        base = mix(top, bottom, y / h)
        for x in range(w):
            g = max(0.0, 1.0 - math.hypot((x - 400) / 420, (y - 190) / 300)) ** 2
            i = (y * w + x) * 4
            cv.px[i:i + 4] = [base[0] + (glow[0] - base[0]) * g, base[1] + (glow[1] - base[1]) * g,
                              base[2] + (glow[2] - base[2]) * g, 1.0]

    draw_clover(cv, 400, 178, 70)
    name = "КЛОВЕРТА"
    draw_text(cv, name, (w - text_width(name, 7)) // 2, 318, 7, (240, 246, 255), shadow=3)

    # A film strip whose middle frames carry the quality scale.
    s0, s1 = 412, 572
    cv.fill(rbox(-10, s0, w + 10, s1, 0), (4, 8, 20), 0.88)
    for x in range(6, w, 28):
        for hy in (s0 + 9, s1 - 21):
            cv.fill(rbox(x, hy, x + 14, hy + 12, 3), (150, 175, 220), 0.35)
    f0, f1 = s0 + 30, s1 - 30
    for n in range(6):
        fx = n * 136
        cv.fill(rbox(fx, f0, fx + 120, f1, 5), lambda x, y: mix((28, 52, 104), (14, 28, 62), (y - f0) / (f1 - f0)))
    for n, q in enumerate(("240", "360", "480", "720")):
        fx = (n + 1) * 136
        bar_h = 56 * int(q) / 720
        bottom_y = f1 - 26
        cv.fill(rbox(fx + 38, bottom_y - bar_h, fx + 82, bottom_y, 4),
                lambda x, y, b=bottom_y: mix((132, 214, 104), (30, 130, 66), (y - b + 56) / 56))
        draw_text(cv, q, fx + (120 - text_width(q, 2)) // 2, f1 - 19, 2, (220, 232, 250))
    return cv


# The sizes of the hicolor icon theme that desktops look for.
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def icon(size=32):
    """The icon is drawn for a 32-pixel grid and scaled as a shape, not as
    pixels, so every size has sharp edges."""
    k = size / 32
    cv = Canvas(size, size)
    cv.fill(rbox(0, 0, 32 * k, 32 * k, 6 * k), lambda x, y: mix((30, 66, 150), (8, 20, 56), y / (32 * k)))
    draw_clover(cv, 16 * k, 15.5 * k, 8.4 * k, button=0.72)
    return cv


# --- files ----------------------------------------------------------------------

def png(w, h, rows, color_type):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw, prev = bytearray(), bytes(len(rows[0]))
    for row in rows:  # filter "Up": the artwork is mostly vertical gradients
        raw.append(2)
        raw += bytes((a - b) & 255 for a, b in zip(row, prev))
        prev = row
    ihdr = struct.pack(">IIBBBBB", w, h, 8, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


# The sizes Explorer shows, from the small icons to the extra-large view.
ICO_SIZES = (16, 24, 32, 48, 256)


def ico_dib(rows):
    """A BI_RGB 32-bit image: BGRA rows bottom-up, then the AND mask."""
    size = len(rows)
    xor = b"".join(bytes(v for x in range(size) for v in (r[4 * x + 2], r[4 * x + 1], r[4 * x], r[4 * x + 3]))
                   for r in reversed(rows))
    mask = bytearray()
    for r in reversed(rows):
        bits = 0
        for x in range(size):
            bits = (bits << 1) | (r[4 * x + 3] < 128)
        mask += bits.to_bytes(size // 8, "big") + bytes((-(size // 8)) % 4)
    return struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0) + xor + mask


def ico(images):
    """An icon file of (size, image data) pairs; a size of 256 is written as
    0 in its directory entry, as the format has it."""
    offset = 6 + 16 * len(images)
    head, body = struct.pack("<HHH", 0, 1, len(images)), b""
    for size, data in images:
        side = size % 256
        head += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return head + body


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    pictures = {
        "splash.png": png(800, 600, splash().rows(alpha=False), 2),
    }
    icon_rows = icon().rows(alpha=True)
    pictures["icon.png"] = png(32, 32, icon_rows, 6)
    rows = {32: icon_rows}
    for size in sorted(set(ICON_SIZES) | set(ICO_SIZES)):
        if size not in rows:
            rows[size] = icon(size).rows(alpha=True)
    for size in ICON_SIZES:
        pictures["icon-%d.png" % size] = png(size, size, rows[size], 6)
    # Windows Vista and later read the large image as PNG, which keeps the
    # file small; the others stay bitmaps, which every version reads.
    pictures["icon.ico"] = ico([(size, pictures["icon-%d.png" % size] if size == 256 else ico_dib(rows[size]))
                                for size in ICO_SIZES])
    for name, data in pictures.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
