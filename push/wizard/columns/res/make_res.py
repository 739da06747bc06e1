#!/usr/bin/env python3
"""Draws the column list's pictures: check boxes 14 x 14, sort arrows 9 x 5
(16 colours) and three cursors (32 x 32, monochrome). Run once; the files are
kept in the tree."""
import struct

BLACK, GREY, WHITE, FACE = (0, 0, 0), (128, 128, 128), (255, 255, 255), (192, 192, 192)
PALETTE = [BLACK, GREY, WHITE, FACE]


def bmp(path, width, height, pixel):
    row = ((width * 4 + 31) // 32) * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray(row)
        for x in range(width):
            v = pixel(x, y)
            line[x // 2] |= (v << 4) if x % 2 == 0 else v
        data += line
    pal = PALETTE + [BLACK] * (16 - len(PALETTE))
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 4, 0, len(data), 2835, 2835, 16, 16)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in pal)
    off = 14 + 40 + len(table)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off))
        f.write(header + table + data)


def box(checked):
    def pixel(x, y):
        if x == 0 or y == 0 or x == 13 or y == 13:
            return 1
        if checked and 3 <= x <= 10:
            # a tick: down to (5, 9), then up to (10, 4)
            y0 = 6 + (x - 3) if x <= 5 else 9 - (x - 5)
            if y0 <= y <= y0 + 1:
                return 0
        return 2
    return pixel


def arrow(up):
    # white around the arrow: the header draws it with AND over its face
    def pixel(x, y):
        row = y if up else 4 - y
        return 1 if abs(x - 4) <= row else 2
    return pixel


def cursor(path, shape, hot):
    # AND mask 1 = transparent, XOR 1 = white where the mask is 0.
    w = h = 32
    xor_rows, and_rows = [], []
    for y in range(h - 1, -1, -1):
        xr, ar = 0, 0
        for x in range(w):
            v = shape(x, y)  # None transparent, 0 black, 1 white
            bit = 1 << (31 - x)
            if v is None:
                ar |= bit
            elif v == 1:
                xr |= bit
        xor_rows.append(struct.pack('>I', xr))
        and_rows.append(struct.pack('>I', ar))
    header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 1, 0, 0, 0, 0, 2, 2)
    table = struct.pack('<BBBBBBBB', 0, 0, 0, 0, 255, 255, 255, 0)
    image = header + table + b''.join(xor_rows) + b''.join(and_rows)
    with open(path, 'wb') as f:
        f.write(struct.pack('<HHH', 0, 2, 1))
        f.write(struct.pack('<BBBBHHII', w, h, 2, 0, hot[0], hot[1], len(image), 22))
        f.write(image)


def resize_shape(x, y):
    # a bar with arrows to the left and right
    if 15 <= x <= 16 and 6 <= y <= 25:
        return 0
    if 15 <= y <= 16 and 4 <= x <= 27:
        return 0
    head = min(x - 4, 27 - x)
    if 0 <= head <= 4 and abs(y - 15.5) <= head + 0.5 and (x <= 8 or x >= 23):
        return 0
    return None


def drag_shape(x, y):
    # an arrow with a small box under it
    if y < 16 and x <= y // 1 and x < 12:
        return 0 if x == 0 or x == y else 1
    if 16 <= y <= 24 and 8 <= x <= 20:
        return 0 if y in (16, 24) or x in (8, 20) else 1
    return None


def nodrop_shape(x, y):
    dx, dy = x - 15.5, y - 15.5
    r = (dx * dx + dy * dy) ** 0.5
    if 9 <= r <= 12:
        return 0
    if r < 9 and abs(dx - dy) <= 1.5:
        return 0
    if r < 9:
        return 1
    return None


bmp('check_on.bmp', 14, 14, box(True))
bmp('check_off.bmp', 14, 14, box(False))
bmp('sort_up.bmp', 9, 5, arrow(True))
bmp('sort_down.bmp', 9, 5, arrow(False))
cursor('resize.cur', resize_shape, (16, 16))
cursor('drag.cur', drag_shape, (0, 0))
cursor('nodrop.cur', nodrop_shape, (16, 16))
