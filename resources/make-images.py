#!/usr/bin/env python3
"""Writes the program's pointer images: HAND-M.CUR (a real cursor file, type 2,
with its hotspot at the fingertip) and drag.ico. Run from anywhere; the files
land next to this script. (The program's icon is desktop/vellumizer.svg.)"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

HAND = """
.....KK.........
....KWWK........
....KWWK........
....KWWK........
....KWWK........
....KWWKKK......
....KWWKWWKKK...
....KWWKWWKWWKK.
.KK.KWWKWWKWWKWK
KWWKKWWWWWWWWKWK
KWWWKWWWWWWWWWWK
.KWWKWWWWWWWWWWK
..KWWWWWWWWWWWWK
..KWWWWWWWWWWWWK
...KWWWWWWWWWWK.
...KWWWWWWWWWWK.
....KWWWWWWWWK..
....KWWWWWWWWK..
....KKKKKKKKKK..
"""

COLOURS = {".": (0, 0, 0, 0), "K": (0, 0, 0, 255), "W": (255, 255, 255, 255),
           "B": (43, 87, 151, 255), "G": (150, 150, 150, 255)}


def grid(art, size=32):
    rows = [r for r in art.strip("\n").split("\n")]
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            px[y][x] = COLOURS[ch]
    return px


def dib(px):
    """32-bit BGRA image with its AND mask, bottom-up, as icon files hold it."""
    h = len(px)
    w = len(px[0])
    head = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    for row in reversed(px):
        for r, g, b, a in row:
            body += bytes((b, g, r, a))
    stride = ((w + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(px):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return head + bytes(body) + bytes(mask)


def icon_file(px, kind, hotspot=(0, 0)):
    image = dib(px)
    w, h = len(px[0]), len(px)
    header = struct.pack("<HHH", 0, kind, 1)
    if kind == 2:  # cursor: the entry's planes and bit count hold the hotspot
        a, b = hotspot
    else:
        a, b = 1, 32
    entry = struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, a, b, len(image), 6 + 16)
    return header + entry + image


def drag_pixels():
    px = [[(0, 0, 0, 0)] * 32 for _ in range(32)]

    def put(x, y, c):
        if 0 <= x < 32 and 0 <= y < 32:
            px[y][x] = COLOURS[c]
    # A document...
    for y in range(6, 26):
        for x in range(3, 17):
            edge = x in (3, 16) or y in (6, 25)
            put(x, y, "K" if edge else "W")
    for y in (10, 13, 16, 19, 22):
        for x in range(6, 14):
            put(x, y, "G")
    # ...and a double arrow: it moves up or down the list.
    for y in range(4, 28):
        put(23, y, "B")
        put(24, y, "B")
    for i in range(5):
        for x in range(23 - i, 25 + i):
            put(x, 4 + i, "B")
            put(x, 27 - i, "B")
    return px


def main():
    with open(os.path.join(HERE, "HAND-M.CUR"), "wb") as f:
        f.write(icon_file(grid(HAND), 2, hotspot=(5, 0)))
    with open(os.path.join(HERE, "drag.ico"), "wb") as f:
        f.write(icon_file(drag_pixels(), 1))


if __name__ == "__main__":
    main()
