#!/usr/bin/python3
# make_cells.py - writes cell-structured double-byte documents for the tests: a 114-byte header,
# then line records of 16-byte blocks holding character cells, ended by the word 0xFFFF.
#   make_cells.py OUTDIR
#   make_cells.py bench MB OUT   prose of about MB megabytes, the input of the speed measurements:
#                                lines of ASCII words and Big5 phrases wrapped at 72 columns, an
#                                empty record between paragraphs, underlined, italic and red-lined
#                                phrases and now and then a larger character. Tabs are not written:
#                                a line record holds only character cells.
# A cell is its attribute byte and its character: a single byte (attribute bit 0 set), or a Big5
# pair as lead byte, a filler byte and trail byte; each extra size step adds the word 0x91FF.
import os
import random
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


WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at which "
         "document conversion filter quarterly figures warehouse contract courier signed region revenue "
         "screen cell record terminal column report draft review archive ledger").split()
PHRASES = ("中文文件", "文件轉換", "報告", "倉庫", "合約", "季度數字", "地區", "收入", "簽署", "檔案")
BLOCK = 256 * 1000  # bytes of distinct records before they repeat


def bench_paragraph(rng):
    """The records of one paragraph: (cells, columns) pieces wrapped into lines, then an empty record."""
    pieces = []
    for _ in range(rng.randint(20, 90)):
        if rng.random() < 0.12:
            text = rng.choice(PHRASES)
            columns = 2 * len(text)
        else:
            text = rng.choice(WORDS)
            columns = len(text)
        roll = rng.random()
        attr = UNDERLINE if roll < 0.04 else ITALIC if roll < 0.07 else REDLINE if roll < 0.08 else 0
        size = 1 if rng.random() < 0.01 else 0
        pieces.append((cells(text, attr, size), columns))
    records, line, width = [], [], 0
    for body, columns in pieces:
        if line and width + 1 + columns > 72:
            records.append(record(b"".join(line)))
            line, width = [], 0
        if line:
            line.append(cells(" "))
            width += 1
        line.append(body)
        width += columns
    records.append(record(b"".join(line)))
    records.append(record(b""))
    return b"".join(records)


def bench(megabytes):
    """The document's pieces in order: a block of paragraphs made once and repeated up to the size."""
    rng = random.Random(megabytes)
    paragraphs, size = [], 0
    while size < BLOCK:
        paragraphs.append(bench_paragraph(rng))
        size += len(paragraphs[-1])
    block = b"".join(paragraphs)
    want = megabytes * 1000 * 1000 - 114 - 2
    tail, left = [], want % len(block)
    for p in paragraphs:
        if left <= 0:
            break
        tail.append(p)
        left -= len(p)
    return [bytes(114)] + [block] * (want // len(block)) + [b"".join(tail), struct.pack("<H", 0xFFFF)]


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
    if len(sys.argv) == 4 and sys.argv[1] == "bench":
        with open(sys.argv[3], "wb") as f:
            for piece in bench(int(sys.argv[2])):
                f.write(piece)
    elif len(sys.argv) <= 2 and sys.argv[1:2] != ["bench"]:
        main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data"))
    else:
        print("usage: make_cells.py [OUTDIR] | bench MB OUT", file=sys.stderr)
        sys.exit(2)
