#!/usr/bin/python3
# make_jwp.py - writes multi-file Japanese documents for the tests: the Shift-JIS text file and its
# ".CTL" control file, ".ATR" attribute runs and, when asked, a ".DRW" drawing file.
#   make_jwp.py OUTDIR      writes the fixtures the tests read (sample.jtx, plain.jtx, ...)
# A document is a list of items: (text, attribute bits), ("tab", width), ("line", flags),
# ("drawing", index) and ("layout", code); positions of the control-file entries are counted the
# way the reader counts them (text bytes, plus the tab widths and 2 per layout entry done).
import os
import struct
import sys

PATTERNS = bytes.fromhex(
    "EEDDBB77EEDDBB77" "77BBDDEE77BBDDEE" "3870E0C183070E1C" "1C0E0783C1E07038" "1122448811224488"
    "8844221188442211" "0102040810204080" "8040201008040201" "AAAAAAAAAAAAAAAA" "FF00FF00FF00FF00"
    "8888888888888888" "FF000000FF000000" "8080808080808080" "FF00000000000000" "AA55AA55AA55AA55"
    "55FF55FF55FF55FF" "FF888888FF888888" "FFFFC0C0C0C0C0C0" "FF80808080808080" "8142241818244281"
    "CC003300CC003300" "1111444411114444" "AA005500AA005500" "AA00AA00AA00AA00" "8800000022000000"
    "8800000088000000" "8000000000000000" "0814224180000000" "B130031BD8C00C8D" "8010022001084004"
    "FF010101FF101010" "081C22C180010204" "C3C3C33C3C3C3CC3" "0008142A552A1408" "AA00800088008000"
    "8080413E080814E3" "FFFFCCCCF0F038FE" "CCFCFFFFFFFFFFFF")
assert len(PATTERNS) == 38 * 8


def ctl_header(page):
    h = bytearray(412)
    h[0:6] = b"V03.01"
    words = {22: 2970, 24: 2100, 26: 1, 28: 1, 30: 999, 32: 200, 34: 200, 36: 210, 38: 400, 40: 72, 42: 30,
             44: 1, 46: 200, 48: 1, 50: 1, 410: 500}
    for i, v in enumerate((8, 16, 24, 32, 40, 48, 56, 64, 72, 80)):
        words[288 + 2 * i] = v
    for i, v in enumerate((8, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80)):
        words[352 + 2 * i] = v
    words[378] = 8
    words.update(page.get("words", {}))
    for off, v in words.items():
        struct.pack_into("<H", h, off, v)
    h[55], h[57], h[59] = 8, 4, 3
    h[380:404] = b"\xFF" * 24
    for off, v in page.get("bytes", {}).items():
        h[off] = v
    for i, text in enumerate(page.get("hf", [])):
        if text:
            raw = text.encode("cp932")[:19]
            h[124 + 20 * i:124 + 20 * i + len(raw)] = raw
    return h


def fixed_block(drawings):
    b = bytearray(1384)
    for off, v in ((0, 0x10), (2, 0x59), (4, 1), (6, 0x31)):
        struct.pack_into("<H", b, off, v)
    for i, v in enumerate((2970, 2100, 1, 1, 999, 200, 200, 210, 400)):
        struct.pack_into("<H", b, 22 + 2 * i, v)
    b[808:810] = b"\xFF\xFF"
    b[1064:1072] = b"\xFF" * 8
    b[1080:] = PATTERNS
    for i, (off, width, height, length) in enumerate(drawings):
        struct.pack_into("<H", b, 40 + 2 * i, off)
        struct.pack_into("<H", b, 40 + 128 + 2 * i, width)
        struct.pack_into("<H", b, 40 + 256 + 2 * i, height)
        struct.pack_into("<H", b, 40 + 384 + 2 * i, length)
    return b


def build(items, page=None, drawings=(), end=True):
    page = page or {}
    text = bytearray()
    runs = []  # (bits, length) over the attribute positions
    lines = []  # (type, flags, text position)
    layouts = []  # (code, position)
    tabs = bytearray()
    extra = 0  # tab widths and layout offsets: positions beyond the text bytes

    def run(bits, n):
        while n > 0:
            k = min(n, 255)
            if runs and runs[-1][0] == bits and runs[-1][1] + k <= 255:
                runs[-1] = (bits, runs[-1][1] + k)
            else:
                runs.append((bits, k))
            n -= k

    for p in items:
        kind = p[0]
        if kind == "tab":
            text += b"\t"
            run(0, 1 + p[1])
            tabs.append(p[1])
            extra += p[1]
        elif kind == "line":
            lines.append((1, p[1], len(text)))
        elif kind == "drawing":
            lines.append((4, p[1], len(text)))
        elif kind == "layout":
            layouts.append((p[1], len(text) + extra + 2 * len(layouts)))
        elif kind == "raw":
            text += p[1]
            run(p[2] if len(p) > 2 else 0, len(p[1]))
        else:
            raw = kind.encode("cp932").replace(b"\n", b"\r\n")
            text += raw
            run(p[1] if len(p) > 1 else 0, len(raw))
    if end:
        text += b"\x1A"
    n, m = len(lines), len(layouts)
    ctl = ctl_header(page)
    struct.pack_into("<HHHH", ctl, 404, n, m, len(drawings), 500)
    ctl += bytes(t for t, _, _ in lines)
    for _, f, _ in lines:
        ctl += struct.pack("<H", f)
    for _, _, pos in lines:
        ctl += struct.pack("<I", pos)
    ctl += fixed_block(drawings)
    for code, pos in layouts:
        ctl += struct.pack("<HI", code, pos)
    ctl += tabs
    atr = b"".join(struct.pack("<IB", bits, k) for bits, k in runs)
    return bytes(text), bytes(ctl), atr


def write(outdir, name, doc, drw=None):
    text, ctl, atr = doc
    base = os.path.join(outdir, name)
    stem = base.rsplit(".", 1)[0] if "." in name else base
    open(base, "wb").write(text)
    open(stem + ".CTL", "wb").write(ctl)
    open(stem + ".ATR", "wb").write(atr)
    if drw is not None:
        open(stem + ".DRW", "wb").write(drw)


BOLD, UNDERLINE, DOUBLE, STRIKE = 0x8, 0x100, 0x700, 0x400000
RED = 5 << 16


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    sample = [("日本語の文書です。\n",), ("Bold", BOLD), (" and ",), ("下線", UNDERLINE), ("。\n",),
              ("ｶﾀｶﾅ and ABC\n",), ("line", 2), ("行間の広い行です。\n",), ("line", 2), ("二行目も同じ。\n",),
               ("Tab",), ("tab", 12), ("after", RED), (" x-y strike", STRIKE), ("\n",),
               ("layout", 0x3A0D), ("二段組の文章。\n",), ("layout", 0x400D), ("終わり。\n",)]
    page = {"words": {18: 0, 20: 0, 22: 2970, 24: 2100, 44: 1, 48: 3}, "bytes": {56: 2, 60: 3},
            "hf": ["ヘッダー %F", None, "フッター %T", None]}
    write(outdir, "sample.jtx", build(sample, page))
    # No attribute records, no entries, no extension on the text's name.
    text, ctl, _ = build([("素のテキスト plain text\n",)])
    write(outdir, "plain", (text, ctl, b""))
    # Custom landscape paper, double-width (shifted) characters, a drawing, a comment line.
    shifted = [("通常",), ("raw", b"\x0e\x82\x60\x0f\x0e\x82\x61\x0f"), ("戻る\n",), ("line", 0x4000),
               ("注釈の行\n",), ("drawing", 0), ("図の後\n",), ("line", 0x2000), ("倍高\n",), ("次\n",)]
    page2 = {"words": {18: 7, 20: 1, 22: 2100, 24: 2970}}
    write(outdir, "shifted.jtx", build(shifted, page2, drawings=[(0, 400, 300, 10)]), drw=b"\0" * 6 + b"DRAWDATA01")
    # A text without its end byte: the text ends with the file.
    write(outdir, "noend.jtx", build([("abc",)], end=False))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data"))
