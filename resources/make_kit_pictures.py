#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the component kit's pictures, the four wire cursors and the program icon as PNG files.

Only the standard library is used. The kit pictures are opaque RGB images whose bottom-left pixel
holds the colour that the kit treats as transparent; the cursors and the icon carry an alpha channel.
Run it from anywhere: the PNGs land beside this script (resources/kit/ and resources/).
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
KIT = os.path.join(HERE, "kit")


def rgb(hexcode):
    hexcode = hexcode.lstrip("#")
    return tuple(int(hexcode[i : i + 2], 16) for i in (0, 2, 4))


class Canvas:
    def __init__(self, w, h, fill, alpha=False):
        self.w, self.h, self.alpha = w, h, alpha
        if alpha and len(fill) == 3:
            fill = fill + (255,)
        self.px = [[fill for _ in range(w)] for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            if self.alpha and len(c) == 3:
                c = c + (255,)
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x]

    def hline(self, x0, x1, y, c):
        for x in range(x0, x1 + 1):
            self.set(x, y, c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            self.hline(x0, x1, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0), 1) * 4)
        r = (width - 1) / 2.0
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            if width == 1:
                self.set(round(x), round(y), c)
            else:
                for yy in range(int(math.floor(y - r)), int(math.ceil(y + r)) + 1):
                    for xx in range(int(math.floor(x - r)), int(math.ceil(x + r)) + 1):
                        if (xx - x) ** 2 + (yy - y) ** 2 <= r * r + 0.25:
                            self.set(xx, yy, c)

    def save(self, path):
        raw = bytearray()
        for row in self.px:
            raw.append(0)
            for c in row:
                raw.extend(c)
        colour_type = 6 if self.alpha else 2

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, colour_type, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


def clamp8(v):
    return max(0, min(255, int(round(v))))


def shade(c, k):
    """Lightens (k > 0) or darkens (k < 0) a colour."""
    if k >= 0:
        return tuple(clamp8(v + (255 - v) * k) for v in c)
    return tuple(clamp8(v * (1 + k)) for v in c)


GREY = rgb("9C9C9C")


def arrow(up):
    c = Canvas(5, 5, GREY)
    dark = rgb("202020")
    rows = [(0, 4), (1, 3), (2, 2)]
    if up:
        rows.reverse()
    for i, (x0, x1) in enumerate(rows):
        c.hline(x0, x1, 1 + i, dark)
    return c


def lamp(centre, lit):
    back = rgb("C0C0C0")
    frame = rgb("3F3D05")
    c = Canvas(9, 4, back)
    c.hline(1, 7, 0, frame)
    c.hline(1, 7, 3, frame)
    for y in (1, 2):
        c.set(0, y, frame)
        c.set(8, y, frame)
        c.hline(1, 7, y, centre)
    if lit:
        c.hline(2, 4, 1, shade(centre, 0.55))
    else:
        c.hline(2, 4, 1, shade(centre, 0.15))
    return c


def knob_face(w, h):
    c = Canvas(w, h, GREY)
    base = rgb("9C9CCB")
    r = w / 2.0
    cx = cy = (w - 1) / 2.0
    for y in range(w):
        for x in range(w):
            dx, dy = x - cx, y - cy
            if dx * dx + dy * dy <= (r - 0.35) ** 2:
                d = math.hypot(dx, dy) / r
                # light from the upper left: brighter there, darker at the lower right
                k = -(dx + dy) / (2 * r) * 0.75
                col = shade(base, k)
                if d > 0.86:  # rim
                    col = shade(col, -0.25 if (dx + dy) > 0 else 0.15)
                if col == GREY:
                    col = (col[0], col[1], col[2] + 1)
                c.set(x, y, col)
    return c


def module_skin():
    """Light grey (#CBCBCB), finely mottled: smoothed noise of a few steps either side. The skin is
    drawn opaque and stretched, so it holds no key colour and no edges of its own (the module draws
    its bevel)."""
    w, h = 166, 61
    seed = 0x2545F491

    def noise():
        nonlocal seed
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        return (seed >> 16) % 15 - 7

    raw = [[noise() for _ in range(w)] for _ in range(h)]
    c = Canvas(w, h, rgb("CBCBCB"))
    for y in range(h):
        for x in range(w):
            total, count = 0, 0
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    if 0 <= x + dx < w and 0 <= y + dy < h:
                        weight = 2 if dx == 0 and dy == 0 else 1
                        total += raw[y + dy][x + dx] * weight
                        count += weight
            v = clamp8(0xCB + total / count * 1.6)
            c.set(x, y, (v, v, v))
    return c


def setter(fill, outline):
    c = Canvas(9, 6, rgb("C0C0C0"))
    for i in range(5):
        x0, x1 = i, 8 - i
        if i == 0:
            c.hline(x0, x1, 0, outline)
        else:
            c.set(x0, i, outline)
            c.set(x1, i, outline)
            if x1 - x0 > 1:
                c.hline(x0 + 1, x1 - 1, i, fill)
    return c


JACK_GREEN = rgb("00A000")
JACK_COLOURS = {"red": rgb("D02020"), "blue": rgb("2040D0"), "yellow": rgb("E0C000"), "grey": rgb("909090")}


def jack(colour, round_socket):
    c = Canvas(10, 10, JACK_GREEN)
    cx = cy = 4.5
    for y in range(10):
        for x in range(10):
            dx, dy = x - cx, y - cy
            inside = (dx * dx + dy * dy <= 4.9 ** 2) if round_socket else (0 <= x <= 9 and 0 <= y <= 9)
            if round_socket is False and (x in (0, 9) and y in (0, 9)):
                inside = False  # green corners
            if not inside:
                continue
            k = -(dx + dy) / 9.0 * 0.6
            col = shade(colour, k)
            if round_socket:
                hole = dx * dx + dy * dy <= 2.0 ** 2
            else:
                hole = abs(dx) <= 2 and abs(dy) <= 2
            if hole:
                col = rgb("101010") if (dx + dy) > -1.5 else rgb("404040")
            if col == JACK_GREEN:
                col = (col[0], col[1] + 1, col[2])
            c.set(x, y, col)
    return c


BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def outlined(draw):
    """Draws a figure in black with a one-pixel white halo, as screen cursors are drawn."""
    shape = Canvas(32, 32, CLEAR, alpha=True)
    draw(shape)
    out = Canvas(32, 32, CLEAR, alpha=True)
    for y in range(32):
        for x in range(32):
            if shape.get(x, y)[3]:
                for dy in (-1, 0, 1):
                    for dx in (-1, 0, 1):
                        out.set(x + dx, y + dy, WHITE)
    for y in range(32):
        for x in range(32):
            if shape.get(x, y)[3]:
                out.set(x, y, BLACK)
    return out


def plug_end_on(cables):
    def draw(c):
        hx, hy = 18, 14
        for y in range(32):
            for x in range(32):
                d = math.hypot(x - hx, y - hy)
                if 4.5 <= d <= 6.0 or d <= 1.5:
                    c.set(x, y, BLACK)
        c.line(hx - 5, hy + 4, 3, 29, BLACK, 2)
        if cables == 2:
            c.line(hx - 1, hy + 6, 10, 30, BLACK, 2)

    return outlined(draw)


def plug_side(cables, tip_x):
    def draw(c):
        y = 14
        c.hline(tip_x, tip_x + 6, y, BLACK)  # tip and sleeve
        c.hline(tip_x + 1, tip_x + 6, y - 1, BLACK)
        c.hline(tip_x + 1, tip_x + 6, y + 1, BLACK)
        c.rect(tip_x + 7, y - 3, tip_x + 16, y + 3, BLACK)  # body
        c.line(tip_x + 16, y, 29, y + 10, BLACK, 2)
        if cables == 2:
            c.line(tip_x + 14, y + 3, 22, 30, BLACK, 2)

    return outlined(draw)


def icon():
    c = Canvas(32, 32, CLEAR, alpha=True)
    face = knob_face(29, 32)
    for y in range(29):
        for x in range(29):
            p = face.get(x, y)
            if p != GREY:
                c.set(x + 1, y + 1, p)
    c.line(15.5, 15.5, 6, 25, (200, 0, 0), 2)
    c.rect(23, 24, 30, 27, rgb("3F3D05"))
    c.rect(24, 25, 29, 26, rgb("E8E809"))
    return c


def main():
    os.makedirs(KIT, exist_ok=True)
    pictures = {
        1: arrow(False),
        2: arrow(True),
        5: lamp(rgb("E8E809"), True),
        6: lamp(rgb("9D9900"), False),
        7: knob_face(29, 32),
        8: knob_face(21, 24),
        9: module_skin(),
        10: setter(rgb("00FF00"), rgb("008000")),
        11: setter(rgb("008000"), rgb("000000")),
    }
    number = 12
    for name in ("red", "blue", "yellow", "grey"):
        pictures[number] = jack(JACK_COLOURS[name], True)
        pictures[number + 1] = jack(JACK_COLOURS[name], False)
        number += 2
    for n, pic in pictures.items():
        pic.save(os.path.join(KIT, "%d.png" % n))
    plug_end_on(1).save(os.path.join(KIT, "_cursor_insert.png"))
    plug_side(2, 1).save(os.path.join(KIT, "_cursor_multidrag.png"))
    plug_side(1, 2).save(os.path.join(KIT, "_cursor_drag.png"))
    plug_end_on(2).save(os.path.join(KIT, "_cursor_multiinsert.png"))
    icon().save(os.path.join(HERE, "korvane.png"))


if __name__ == "__main__":
    main()
