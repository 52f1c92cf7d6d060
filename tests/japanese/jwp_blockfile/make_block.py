#!/usr/bin/python3
# make_block.py - writes Japanese block files for the tests: a header block with the block map, a
# stream directory, then 1 KB blocks of the text, attribute and settings streams (scrambled, their
# blocks interleaved) and of a figure stream.
#   make_block.py OUTDIR
#   make_block.py bench MB OUT   prose for the speed measurements: Shift-JIS sentences and ASCII
#                                words, paragraph ends, tabs, bold, italic and underlined runs
#                                from the attribute stream and superscripts in the text. The block
#                                map has 328 words, so a file holds at most 328 blocks: whatever MB
#                                asks, the text fills the blocks the attribute and settings
#                                streams leave (about 0.33 MB in all).
# The scrambling is the inverse of the reader's descrambler: per block, word i is XORed with
# TABLE[(i + sum) % 64] ^ key, the key starting as key1 << 8 | key2 ^ sum and becoming
# rotl16(key, 3) + plain word + key1 after each word; an odd last byte takes the key's low byte.
import os
import random
import struct
import sys

BF_MAP = 328  # the header's block-map words: the file's data blocks at most
TABLE = []
x = 0x4A3B
for _ in range(64):
    x = (x * 0x6255 + 0x3619) & 0xFFFF
    TABLE.append(x)


def scramble_block(data, key1, key2, ksum):
    out = bytearray(data)
    key = ((key1 << 8) | key2) ^ ksum
    for i in range(0, (len(data) + 1) // 2):
        k = TABLE[(i + ksum) & 63] ^ key
        if 2 * i + 1 == len(data):
            out[2 * i] ^= k & 0xFF
            break
        plain = data[2 * i] | data[2 * i + 1] << 8
        c = plain ^ k
        out[2 * i], out[2 * i + 1] = c & 0xFF, c >> 8
        key = ((((key << 3) | (key >> 13)) & 0xFFFF) + plain + key1) & 0xFFFF
    return bytes(out)


def sj(text):
    return text.encode("cp932")


def control(kind, payload=b"", sub=0, lead=0x1F):
    length = 5 + len(payload)  # the record is length + 1 bytes from its first byte
    return bytes([lead, sub]) + struct.pack("<HH", length, kind) + payload


def note(text):
    body = sj(text)
    return control(5, struct.pack("<HH", 0, len(body)) + bytes(10) + body, lead=0x1E)


def settings(figures=(), hf=None, pagenum=True):
    s = bytearray(384)
    words = {38: 0, 40: 0, 42: 11880, 44: 8400, 52: 800, 54: 800, 56: 1000, 58: 1000, 60: 40, 62: 36,
             64: 0 if pagenum else 1, 66: 0, 68: 1, 70: 0, 74: 5, 380: 400, 382: 300}
    for off, v in words.items():
        struct.pack_into("<H", s, off, v)
    s[80] = 1
    s[82:82 + 5] = b"- ? -"
    kinds = [3] * 6
    aligns = [0] * 6
    for slot, (kind, align, text) in (hf or {}).items():
        kinds[slot], aligns[slot] = kind, align
        raw = sj(text)[:40]
        s[96 + 41 * slot:96 + 41 * slot + len(raw)] = raw
    for i in range(6):
        struct.pack_into("<H", s, 342 + 2 * i, kinds[i])
        struct.pack_into("<H", s, 354 + 2 * i, aligns[i])
    struct.pack_into("<I", s, 2, len(s))
    # The figure area: a word, an unused double word, the first figure's position, the records.
    area = bytearray(struct.pack("<HII", 0, 0, figures[0][0] if figures else 0xFFFFFFFF))
    for i, (pos, number, width, height) in enumerate(figures):
        area += struct.pack("<IHHB4sB", 0, 0, 2, 1, bytes(4), 0) + struct.pack("<HHHH", number, width, height, 0)
        area += struct.pack("<I", figures[i + 1][0] if i + 1 < len(figures) else 0)
    return bytes(s) + bytes(area)


def attributes(runs):
    return b"".join(struct.pack("<IH", bits, count) for bits, count in runs)


def blockfile(streams, figure=None, keys=((0x12, 0x34, (1, 2, 3, 4, 5, 6)), (0x56, 0x78, (9, 9, 9, 9, 9, 9)),
                                          (0x9A, 0xBC, (0, 0, 0, 0, 0, 200))), loop=False):
    """streams: the plain text, attribute and settings streams; figure: stream 3's bytes."""
    chunks = [[s[i:i + 1024] for i in range(0, len(s), 1024)] or [] for s in streams]
    # Interleave the blocks of streams 0..2, then the figure stream's.
    order = []
    for i in range(max(len(c) for c in chunks)):
        for s in range(3):
            if i < len(chunks[s]):
                order.append((s, i))
    fig_chunks = [figure[i:i + 1024] for i in range(0, len(figure), 1024)] if figure else []
    order += [(3, i) for i in range(len(fig_chunks))]
    block_of = {key: n + 1 for n, key in enumerate(order)}
    mapw = [0] * 328
    for n, (s, i) in enumerate(order):
        count = len(chunks[s]) if s < 3 else len(fig_chunks)
        mapw[n] = block_of[(s, i + 1)] if i + 1 < count else 0xFFFF
    if loop:
        mapw[0] = 1  # the text chain comes back to its first block
    header = bytearray(1024)
    header[0:8] = b"BLKFILE1"
    for i, w in enumerate(mapw):
        struct.pack_into("<H", header, 272 + 2 * i, w)
    directory = bytearray(b"\xFF" * 1024)
    for s in range(8):
        e = bytearray(64)
        struct.pack_into("<H", e, 8, 0xFFFF)
        if s < 3 and chunks[s]:
            k1, k2, six = keys[s]
            e[0], e[2] = k1, k2
            e[54:60] = bytes(six)
            struct.pack_into("<H", e, 8, block_of[(s, 0)])
            struct.pack_into("<I", e, 12, len(streams[s]))
        elif s == 3 and fig_chunks:
            struct.pack_into("<H", e, 8, block_of[(3, 0)])
            struct.pack_into("<I", e, 12, len(figure))
        directory[64 * s:64 * s + 64] = e
    out = bytearray(header + directory)
    for s, i in order:
        if s < 3:
            k1, k2, six = keys[s]
            data = scramble_block(chunks[s][i], k1, k2, sum(six))
        else:
            data = fig_chunks[i]
        out += data.ljust(1024, b"\0")
    return bytes(out)


WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at which "
         "document conversion filter quarterly figures warehouse contract courier signed region revenue "
         "block file stream chain review archive ledger").split()
SENTENCES = ("日本語の文書です。", "報告書を作成しました。", "倉庫の在庫を確認する。", "契約は署名された。",
             "四半期の売上高。", "地域ごとの数字です。", "ｶﾀｶﾅの名前。")
ATTR_BITS = (0x10, 0x40, 0x1000000)  # bold, italic, underline


def bench_text(rng, size):
    """A text stream of at most size bytes ending with a paragraph end, and its attribute runs:
    few enough marked words that the attribute stream fits in one block."""
    text, runs, plain = bytearray(), [], 0
    marks_left = 1024 // 6 // 2 - 8
    while True:
        para = bytearray(b"\t" if rng.random() < 0.2 else b"")
        marks = []
        for _ in range(rng.randint(8, 40)):
            if rng.random() < 0.15:
                para += sj(rng.choice(SENTENCES))
                continue
            word = rng.choice(WORDS).encode()
            if para and len(marks) < marks_left and rng.random() < 0.01:
                marks.append((len(text) + len(para) + 1, len(word), rng.choice(ATTR_BITS)))
            if para and rng.random() < 0.01:
                para += b" \x1d\x15" + word  # its first letter raised
            else:
                para += (b" " if para else b"") + word
        para += b"\xFE\x41"
        if len(text) + len(para) > size:
            break
        for at, count, bits in marks:
            runs += [(0, at - plain), (bits, count)]
            plain = at + count
        marks_left -= len(marks)
        text += para
    # An attribute run counts at most 0xFFFF bytes.
    rest = len(text) - plain
    while rest > 0:
        runs.append((0, min(rest, 0xFFFF)))
        rest -= min(rest, 0xFFFF)
    runs.append((0, 0xFFFF))
    return bytes(text), runs


def bench(megabytes):
    rng = random.Random(megabytes)
    # The settings and the attributes take a block each; the text has the rest of the map.
    text, runs = bench_text(rng, (BF_MAP - 2) * 1024)
    return blockfile([text, attributes(runs), settings()])


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    grid = (control(256) + b"\xFD\x00" + sj("ＡＢ") + b"\xFD\x00" + sj("いろ") + b"\xFD\x00\xFEH" +
            b"\xFD\x00" + sj("12") + b"  \xFD\x00" + sj("はに") + b"\xFD\x00\xFEH" + b"\xFE\x41")
    text = (sj("日本語の文書です。") + b"\xFE\x41" +
            sj("Bold and ") + b"\x1D\x15x" + sj(" 下線。") + b"\xFE\x41" +
            control(1025, struct.pack("<H", 2)) + sj("行間の広い段落。") + b"\xFE\x41" +
            sj("注") + note("脚注の本文。") + sj("の後。") + b"\xFE\x42" +
            sj("ｶﾀｶﾅ x-y") + b"\x09" + sj("tab") + b"\xFE\x41" + grid +
            control(256, struct.pack("<H", 2), sub=3) + sj("二段組。") + b"\xFE\x41" + sj("図") + b"\xFE\x41")
    bold_at = len(sj("日本語の文書です。") + b"\xFE\x41")
    figure_at = len(text) - 4
    attrs = attributes([(0, bold_at), (0x10, 4), (0, 5), (0x1000000, 10), (0, 0xFFFF)])
    sets = settings(figures=[(figure_at, 1, 400, 300)],
                    hf={0: (2, 1, "ヘッダー"), 1: (0, 0, "odd"), 2: (1, 0, "even, not kept"), 3: (2, 2, "フッター")})
    open(os.path.join(outdir, "sample.jbf"), "wb").write(blockfile([text, attrs, sets], figure=b"FIGDATA" * 3))
    # A text of more than one block, without figures: each block descrambles from the parameters.
    long_text = (sj("長い文書。") + b"\xFE\x41") * 150 + sj("end")
    open(os.path.join(outdir, "long.jbf"), "wb").write(blockfile([long_text, b"", settings()]))
    # A chain that loops: the walk ends with the map.
    open(os.path.join(outdir, "loop.jbf"), "wb").write(blockfile([(sj("loop") + b"\xFE\x41") * 300, b"", settings()],
                                                                 loop=True))
    # No settings and no attributes: the text alone.
    open(os.path.join(outdir, "bare.jbf"), "wb").write(blockfile([sj("bare text") + b"\xFE\x41", b"", b""]))
    open(os.path.join(outdir, "short.jbf"), "wb").write(b"\0" * 1500)
    # Hostile lengths: a stream longer than the file, a control record and a note running past the
    # text, a settings stream whose figure records point back; the text before them is kept.
    hostile = (sj("kept") + b"\xFE\x41" + note("x") [:6] + struct.pack("<HH", 0, 60000) + sj("after") +
               control(5, b"", lead=0x1E)[:2] + struct.pack("<H", 65535))
    sets = bytearray(settings(figures=[(2, 1, 10, 10), (1, 2, 10, 10)]))
    data = bytearray(blockfile([hostile, attributes([(0x10, 0), (0, 0), (0x40, 1)]), bytes(sets)]))
    struct.pack_into("<I", data, 1024 + 12, 0x7FFFFFFF)  # the text stream's length
    open(os.path.join(outdir, "hostile.jbf"), "wb").write(bytes(data))
    # A chain head beyond the end of the file.
    beyond = bytearray(blockfile([sj("gone") + b"\xFE\x41", b"", settings()]))
    struct.pack_into("<H", beyond, 1024 + 8, 300)
    open(os.path.join(outdir, "beyond.jbf"), "wb").write(bytes(beyond))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "bench":
        with open(sys.argv[3], "wb") as f:
            f.write(bench(int(sys.argv[2])))
    elif len(sys.argv) <= 2 and sys.argv[1:2] != ["bench"]:
        main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data"))
    else:
        print("usage: make_block.py [OUTDIR] | bench MB OUT", file=sys.stderr)
        sys.exit(2)
