#!/usr/bin/python3
# check_tga.py - reads a TGA file with Pillow, ImageMagick and netpbm's tgatoppm and checks that
# each shows the pixels of the PNG the planar input was made from.
#   check_tga.py planar|mono|interleaved IN.png OUT.tga
# Prints what differs and exits 1, or exits 0.
import subprocess
import sys

from PIL import Image

EIGHT = [(0, 0, 0), (0, 0, 255), (0, 255, 0), (0, 255, 255), (255, 0, 0), (255, 0, 255), (255, 255, 0),
         (255, 255, 255)]


def nearest(rgb):
    return min(EIGHT, key=lambda c: sum((a - b) ** 2 for a, b in zip(c, rgb)))


def expected(kind, png):
    img = Image.open(png).convert("RGB")
    w, h = img.size
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            p = img.getpixel((x, y))
            if kind == "mono":
                row.append((0, 0, 0) if sum(p) < 384 else (255, 255, 255))
            elif kind == "interleaved" and x >= (w // 8) * 8:
                row.append((0, 0, 0))  # not in the file: no plane bit set
            else:
                row.append(nearest(p))
        rows.append(row)
    return w, h, rows


def parse_ppm(data):
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    w, h = int(fields[1]), int(fields[2])
    px = data[pos:pos + 3 * w * h]
    return w, h, [[tuple(px[3 * (y * w + x):3 * (y * w + x) + 3]) for x in range(w)] for y in range(h)]


def main():
    kind, png, tga = sys.argv[1:4]
    want = expected(kind, png)
    readers = {}
    im = Image.open(tga).convert("RGB")
    readers["Pillow"] = (im.size[0], im.size[1], [[im.getpixel((x, y)) for x in range(im.size[0])]
                                                   for y in range(im.size[1])])
    readers["ImageMagick"] = parse_ppm(subprocess.run(["/usr/bin/convert", tga, "ppm:-"], check=True,
                                                      capture_output=True).stdout)
    readers["tgatoppm"] = parse_ppm(subprocess.run(["tgatoppm", tga], check=True, capture_output=True).stdout)
    bad = 0
    for name, got in readers.items():
        if got != want:
            bad += 1
            print(f"{name} reads {got[0]}x{got[1]} {got[2]}, expected {want[0]}x{want[1]} {want[2]}")
    sys.exit(1 if bad else 0)


main()
