#!/usr/bin/env python3
"""Draws the wizard's bitmaps (welcome picture in 16 and 256 colours, the
network tree's image strip). Run once; the .bmp files are kept in the tree."""
import struct


def bmp(path, width, height, bits, palette, pixel):
    row = ((width * bits + 31) // 32) * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray(row)
        for x in range(width):
            v = pixel(x, y)
            if bits == 8:
                line[x] = v
            else:
                line[x // 2] |= (v << 4) if x % 2 == 0 else v
        data += line
    ncol = len(palette)
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, len(data), 2835, 2835, ncol, ncol)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    off = 14 + 40 + len(table)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off))
        f.write(header + table + data)


W, H = 96, 200


def scene(x, y):
    """0..1 sky brightness and a few shapes: sea, a server tower, a wave."""
    if y > 150:
        return 'sea', (y - 150) / 50.0
    if 30 <= x <= 66 and 60 <= y <= 150:
        if 36 <= x <= 60 and (y - 66) % 14 < 6 and y < 140:
            return 'slot', 0
        return 'tower', (x - 30) / 36.0
    return 'sky', y / 150.0


# 16 colours: the standard VGA palette.
vga = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
       (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def px16(x, y):
    kind, t = scene(x, y)
    if kind == 'sea':
        return 4 if (x + y) % 3 else 12
    if kind == 'slot':
        return 10
    if kind == 'tower':
        return 8 if t > 0.5 else 7
    return 14 if t < 0.5 else 6


bmp('welcome16.bmp', W, H, 4, vga, px16)

# 256 colours: a ramp of blues, a ramp of greys, green and black.
pal = [(0, 0, 0)] * 256
for i in range(128):
    pal[i] = (20 + i // 2, 60 + i, min(255, 140 + i))
for i in range(64):
    pal[128 + i] = (90 + i * 2, 90 + i * 2, 100 + i * 2)
pal[200] = (40, 220, 90)
pal[201] = (0, 40, 110)


def px256(x, y):
    kind, t = scene(x, y)
    if kind == 'sea':
        return 201 if (x * 3 + y * 5) % 11 == 0 else int(40 + t * 40)
    if kind == 'slot':
        return 200
    if kind == 'tower':
        return 128 + int(t * 63)
    return 127 - int(t * 100)


bmp('welcome256.bmp', W, H, 8, pal, px256)

# Network tree images: 16 images of 16x16; magenta (128,0,128) is transparent.
tree_pal = vga
def pxtree(x, y):
    image, u = divmod(x, 16)
    if image in (0,):
        return 5
    if image == 8:  # server / container: a small tower
        return 8 if 4 <= u <= 11 and 2 <= y <= 13 else 5
    if image == 10:  # network: a globe
        return 2 if (u - 8) ** 2 + (y - 8) ** 2 <= 36 else 5
    if image == 15:  # domain: three boxes
        return 4 if (y >= 9 and (u <= 6 or u >= 9)) or (y <= 6 and 4 <= u <= 11) else 5
    return 5


bmp('nettree.bmp', 16 * 16, 16, 4, tree_pal, pxtree)


def icon(path):
    """32x32, 16 colours: a server tower on blue, with an opaque mask."""
    w = h = 32
    def px(x, y):
        if 10 <= x <= 22 and 4 <= y <= 28:
            return 10 if 13 <= x <= 19 and (y in (8, 9, 10, 14, 15, 16)) else 7
        return 4
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray(16)
        for x in range(w):
            line[x // 2] |= (px(x, y) << 4) if x % 2 == 0 else px(x, y)
        xor += line
    mask = bytes(4 * h)
    header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in vga)
    image = header + table + xor + mask
    with open(path, 'wb') as f:
        f.write(struct.pack('<HHH', 0, 1, 1))
        f.write(struct.pack('<BBBBHHII', w, h, 16, 0, 1, 4, len(image), 22))
        f.write(image)


icon('pushwiz.ico')
