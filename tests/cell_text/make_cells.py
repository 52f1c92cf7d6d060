#!/usr/bin/python3
# make_cells.py - writes cell-structured double-byte documents for the tests: a 114-byte header,
# then line records of 16-byte blocks holding character cells, ended by the word 0xFFFF.
#   make_cells.py OUTDIR
# A cell is its attribute byte and its character: a single byte (attribute bit 0 set), or a Big5
# pair as lead byte, a filler byte and trail byte; each extra size step adds the word 0x91FF.
import os
import struct
import sys

UNDERLINE, REDLINE, ITALIC = 0x02, 0x04, 0x08


def cells(text, attr=0, size=0):
    out = bytearray()
    for ch in text:
        code = ch.encode("big5")
        if len(code) == 1:
            out += bytes([attr | 1, code[0]])
        else:
            out += bytes([attr & ~1, code[0], 0, code[1]])
        out += struct.pack("<H", 0x91FF) * size
    return bytes(out)


def record(body, blocks=None, area=None):
    n = blocks if blocks is not None else (len(body) + 8 + 15) // 16
    size = max(n * 16 - 8, 0)
    area = len(body) if area is None else area
    return struct.pack("<HHHH", n, 0, area, 0) + body.ljust(size, b"\0")[:size] if n else struct.pack("<HHHH", 0, 0, 0, 0)


def document(records, end=True):
    return bytes(114) + b"".join(records) + (struct.pack("<H", 0xFFFF) if end else b"")


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    docs = {
        "sample.cel": document([
            record(cells("中文文件 ") + cells("text", UNDERLINE) + cells("。")),
            record(cells("斜體", ITALIC) + cells("大", 0, 2) + cells("x-y")),
            record(b"\x01\x00"),  # no cells: the character byte 0 ends them at once
            record(cells("結束") + b"\x01\x00" + cells("丟")),
        ]),
        "empty.cel": document([]),
        # A record too large for the buffer is passed over; the next one is read.
        "large.cel": document([record(cells("跳") * 300, blocks=80), record(cells("ok"))]),
        "cut.cel": document([record(cells("abcdefgh"))], end=False)[:-6],
        "zero.cel": document([record(b"", blocks=0), record(cells("no"))]),
        # A cell area longer than the record: the walk stops at the record's end.
        "area.cel": document([record(cells("ab"), area=4000), record(cells("cd"))]),
    }
    for name, data in docs.items():
        open(os.path.join(outdir, name), "wb").write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data"))
