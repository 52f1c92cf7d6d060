#!/usr/bin/python3
# make_planar.py - writes planar bitmap inputs from a PNG with Pillow: plane after plane (colour or
# monochrome) or row-interleaved. Colours are taken to the nearest of the eight that the planes
# can give (black, white and the six full-intensity colours).
#   make_planar.py planar|mono|interleaved IN.png OUT
import struct
import sys

from PIL import Image

# Plane bits (plane 1 = blue, plane 2 = red, plane 3 = green) of each colour.
COLOURS = {
    (0, 0, 0): (1, 1, 1),
    (0, 0, 255): (1, 0, 0),
    (0, 255, 0): (0, 0, 1),
    (0, 255, 255): (1, 0, 1),
    (255, 0, 0): (0, 1, 0),
    (255, 0, 255): (1, 1, 0),
    (255, 255, 0): (0, 1, 1),
    (255, 255, 255): (0, 0, 0),
}


def nearest(rgb):
    return min(COLOURS, key=lambda c: sum((a - b) ** 2 for a, b in zip(c, rgb)))


def plane_rows(img, plane, row_bytes, interleaved):
    w, h = img.size
    rows = []
    for y in range(h):
        row = bytearray(row_bytes)
        for x in range(min(w, row_bytes * 8)):
            bits = COLOURS[nearest(img.getpixel((x, y))[:3])]
            if interleaved:
                # Row-interleaved planes: white is all set, black none.
                bits = tuple(1 - b for b in bits) if bits in ((1, 1, 1), (0, 0, 0)) else bits
            if bits[plane]:
                row[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
    return rows


def main():
    kind, src, out = sys.argv[1:4]
    img = Image.open(src).convert("RGB")
    w, h = img.size
    if kind == "interleaved":
        rb = w // 8
        planes = [plane_rows(img, p, rb, True) for p in range(3)]
        data = struct.pack("<HH", w, h) + b"".join(planes[0][y] + planes[1][y] + planes[2][y] for y in range(h))
    else:
        rb = (w + 7) // 8
        if kind == "mono":
            # A set bit is a black pixel.
            rows = []
            for y in range(h):
                row = bytearray(rb)
                for x in range(w):
                    if sum(img.getpixel((x, y))) < 384:
                        row[x // 8] |= 0x80 >> (x % 8)
                rows.append(bytes(row))
            body, form = b"".join(rows), 1
        else:
            body, form = b"".join(b"".join(plane_rows(img, p, rb, False)) for p in range(3)), 0
        header = bytes([0, form]) + struct.pack("<HH", w, h) + bytes(12) + struct.pack("<I", 22 + len(body))
        data = header + body
    with open(out, "wb") as f:
        f.write(data)


main()
