#!/usr/bin/python3
# make_jws.py - writes JIS word-stream documents for the tests: the header template of the short
# (647) or long (648) layout, then a text stream of words. Text is given as Python strings (JIS
# X 0208 words come from EUC-JP bytes minus 0x8080) mixed with function words.
#   make_jws.py 647|648 OUT [--text "..."]   (a fixed sample when no text is given)
import struct
import sys

SHORT = {72: 1, 74: 1, 76: 2, 78: 300, 80: 300, 82: 200, 84: 200, 86: 0x0E00, 88: 39, 90: 40, 92: 100, 94: 100,
         96: 100, 98: 100, 102: 1, 104: 1, 106: 2102, 108: 2973, 114: 16, 120: 266, 126: 1, 128: 8, 130: 8, 184: 1,
         258: 0x8400, 260: 0x8400, 262: 0x8400, 264: 0x8400}
LONG = {72: 1, 74: 1, 76: 2, 78: 300, 80: 300, 82: 200, 84: 200, 86: 0x0C00, 88: 2, 92: 39, 94: 40, 96: 52, 98: 40,
        100: 39, 102: 40, 104: 31, 106: 40, 108: 39, 110: 1, 112: 39, 114: 1, 116: 52, 118: 1, 120: 100, 122: 100,
        124: 100, 126: 100, 130: 1, 132: 1, 134: 2102, 136: 2973, 138: 1, 144: 24, 150: 7, 152: 10, 160: 7, 162: 16,
        170: 15, 172: 16, 210: 1, 212: 1, 214: 2, 216: 4, 218: 4, 220: 1, 222: 1, 224: 2, 226: 1, 228: 1, 230: 1,
        232: 50, 234: 1, 236: 1, 248: 2, 252: 8, 306: 1, 380: 0x2331, 382: 0x214B, 392: 1, 394: 0x8400,
        396: 0x8400, 398: 0x8400, 400: 0x8400}


def header(fmt, patch=None):
    size, words = (266, SHORT) if fmt == 647 else (402, LONG)
    h = bytearray(size)
    h[0:7] = bytes.fromhex("1A4D02010A1900" if fmt == 647 else "004D0102000000")
    h[7:7 + 31] = b"Transcribulous Conversion (TVQ)"
    if fmt == 647:
        h[46:48] = b"\xE9\xCC"
    layout, sections, text = (120, (258, 260, 262, 264), 266) if fmt == 647 else (242, (394, 396, 398, 400), 402)
    struct.pack_into("<I", h, 48, layout)
    for i, off in enumerate(sections):
        struct.pack_into("<I", h, 52 + 4 * i, off)
    struct.pack_into("<I", h, 68, text)
    for off, v in words.items():
        struct.pack_into("<H", h, off, v)
    for off, v in (patch or {}).items():
        struct.pack_into("<H", h, off, v)
    return bytes(h)


def words_of(text):
    """Words for a Python string: ASCII as 0x00nn, half-width katakana 0x00A1.., other text JIS."""
    out = []
    for ch in text:
        if ch == "\n":
            out.append(0x8000)
        elif ord(ch) < 0x80:
            out.append(ord(ch))
        else:
            e = ch.encode("euc_jp")
            if len(e) == 2 and e[0] == 0x8E:  # half-width katakana
                out.append(e[1])
            else:
                out.append(((e[0] << 8) | e[1]) - 0x8080)
    return out


def document(fmt, items, patch=None):
    ws = []
    for it in items:
        ws.extend(words_of(it) if isinstance(it, str) else [it])
    ws.append(0x8400)
    return header(fmt, patch) + b"".join(struct.pack("<H", w) for w in ws)


SAMPLE = ["日本語の文書です。", 0x8000, "Bold", 0x9400, " and 下線", 0x9000, "。", 0x8000, "ｶﾀｶﾅ and ABC", 0x8000]

if __name__ == "__main__":
    fmt, out = int(sys.argv[1]), sys.argv[2]
    items = [sys.argv[4]] if len(sys.argv) > 4 and sys.argv[3] == "--text" else SAMPLE
    with open(out, "wb") as f:
        f.write(document(fmt, items))
