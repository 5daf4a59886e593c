#!/usr/bin/python3
"""Draws the program's icons and stop-sign bitmaps from simple geometry.

Usage: make_images.py OUTDIR

Writes program.ico, green.ico, empty.ico, paperclip.ico, stop_busy.bmp and
stop_idle.bmp. Standard library only, so the build needs nothing but Python.
"""

import math
import os
import struct
import sys

ORANGE = (255, 160, 0)
GREEN = (128, 255, 0)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)

# The system's 16-colour palette, in its usual order; the stop signs use it.
VGA_PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else ((px - ax) * dx + (py - ay) * dy) / length2
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def distance_to_arc(px, py, cx, cy, radius, start, end):
    """Distance to the arc from angle start to end (degrees, y down, start < end)."""
    angle = math.degrees(math.atan2(py - cy, px - cx)) % 360.0
    if start <= angle <= end or start <= angle + 360.0 <= end:
        return abs(math.hypot(px - cx, py - cy) - radius)
    ends = [(cx + radius * math.cos(math.radians(a)), cy + radius * math.sin(math.radians(a)))
            for a in (start, end)]
    return min(math.hypot(px - x, py - y) for x, y in ends)


# Pictures are grids of rows, top row first; each cell holds a palette index,
# or None where the icon is transparent.

def envelope(size):
    """A closed envelope with its flap drawn as a V: fill 1, outline 0."""
    scale = size / 32.0
    left, right = 2 * scale, 30 * scale
    top, bottom = 6 * scale, 26 * scale
    apex_x, apex_y = size / 2.0, 18 * scale
    grid = []
    for y in range(size):
        row = []
        for x in range(size):
            cx, cy = x + 0.5, y + 0.5
            if not (left <= cx <= right and top <= cy <= bottom):
                row.append(None)
                continue
            on_edge = min(cx - left, right - cx, cy - top, bottom - cy) < 1.0
            on_flap = min(distance_to_segment(cx, cy, left, top, apex_x, apex_y),
                          distance_to_segment(cx, cy, right, top, apex_x, apex_y)) < 0.5
            row.append(0 if on_edge or on_flap else 1)
        grid.append(row)
    return grid


def paper_clip():
    """A 16x16 wire clip: an inner loop at the top inside an outer one at the bottom."""
    strokes = [
        lambda x, y: distance_to_segment(x, y, 7, 10, 7, 4),          # inner leg
        lambda x, y: distance_to_arc(x, y, 9, 4, 2, 180, 360),        # top bend
        lambda x, y: distance_to_segment(x, y, 11, 4, 11, 11),        # right leg
        lambda x, y: distance_to_arc(x, y, 7.5, 11, 3.5, 0, 180),     # bottom bend
        lambda x, y: distance_to_segment(x, y, 4, 11, 4, 2),          # outer leg
    ]
    return [[1 if min(s(x, y) for s in strokes) < 0.5 else None for x in range(16)]
            for y in range(16)]


GLYPHS = {
    'S': ["###", "#..", "###", "..#", "###"],
    'T': ["###", ".#.", ".#.", ".#.", ".#."],
    'O': ["###", "#.#", "#.#", "#.#", "###"],
    'P': ["###", "#.#", "###", "#..", "#.."],
}


def stop_sign(ground, disc, letters):
    """A full 16x16 disc with STOP across its middle in 3x5 letters."""
    grid = [[disc if (x + 0.5 - 8) ** 2 + (y + 0.5 - 8) ** 2 <= 64 else ground
             for x in range(16)] for y in range(16)]
    for n, letter in enumerate("STOP"):
        for dy, line in enumerate(GLYPHS[letter]):
            for dx, mark in enumerate(line):
                if mark == '#':
                    grid[5 + dy][1 + 4 * n + dx] = letters
    return grid


def stride(width, bits):
    return (width * bits + 31) // 32 * 4


def pack_rows(grid, bits):
    """DIB pixel rows, bottom row first, each padded to 4 bytes."""
    width = len(grid[0])
    out = bytearray()
    for row in reversed(grid):
        value, filled, line = 0, 0, bytearray()
        for cell in row:
            value = (value << bits) | cell
            filled += bits
            if filled == 8:
                line.append(value)
                value, filled = 0, 0
        if filled:
            line.append(value << (8 - filled))
        line.extend(b"\0" * (stride(width, bits) - len(line)))
        out += line
    return bytes(out)


def palette_bytes(colours, entries):
    padded = list(colours) + [BLACK] * (entries - len(colours))
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in padded)


def info_header(width, height, bits, image_size, colours_used):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0,
                       image_size, 0, 0, colours_used, 0)


def icon_image(grid, bits, colours):
    """One icon image: header (double height), palette, XOR pixels, AND mask."""
    size = len(grid)
    xor = pack_rows([[0 if c is None else c for c in row] for row in grid], bits)
    mask = pack_rows([[1 if c is None else 0 for c in row] for row in grid], 1)
    return (info_header(size, 2 * size, bits, len(xor) + len(mask), 0)
            + palette_bytes(colours, 1 << bits) + xor + mask)


def write_ico(path, images):
    """images: (grid, bits, colours) per picture size."""
    blobs = [icon_image(*image) for image in images]
    offset = 6 + 16 * len(images)
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    for (grid, bits, _), blob in zip(images, blobs):
        size = len(grid)
        colour_count = 0 if bits >= 8 else 1 << bits
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colour_count, 0,
                           1, bits, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    with open(path, "wb") as f:
        f.write(out)


def write_bmp(path, grid):
    """A 4-bpp bitmap file with the 16-colour palette."""
    size = len(grid)
    pixels = pack_rows(grid, 4)
    header = info_header(size, size, 4, len(pixels), 16) + palette_bytes(VGA_PALETTE, 16)
    start = 14 + len(header)
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", start + len(pixels), 0, 0, start))
        f.write(header + pixels)


def mail_icon(colour):
    """The envelope at 32x32 (the icon's own size) and 16x16 (the tray's)."""
    return [(envelope(size), 8, [BLACK, colour]) for size in (32, 16)]


def empty_icon():
    return [([[None] * size for _ in range(size)], 8, [BLACK]) for size in (32, 16)]


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_images.py OUTDIR\n")
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    write_ico(os.path.join(out, "program.ico"), mail_icon(ORANGE))
    write_ico(os.path.join(out, "green.ico"), mail_icon(GREEN))
    write_ico(os.path.join(out, "empty.ico"), empty_icon())
    write_ico(os.path.join(out, "paperclip.ico"), [(paper_clip(), 1, [BLACK, WHITE])])
    red, dark_red, grey, white = (VGA_PALETTE.index(c) for c in
                                  [(255, 0, 0), (128, 0, 0), (192, 192, 192), WHITE])
    write_bmp(os.path.join(out, "stop_busy.bmp"), stop_sign(grey, red, white))
    write_bmp(os.path.join(out, "stop_idle.bmp"), stop_sign(grey, dark_red, grey))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
