#!/usr/bin/env python3
# gen_wordfiles.py - bench inputs for the imports whose format no writer here makes (Word 6/7 and
# Windows Write): the bench's reference text laid out as paragraphs with a bold opening run, built
# by the same file builders as the fixtures of those imports' tests.
#   gen_wordfiles.py winword6|write TEXT OUT    (OUT.text: the text laid out in OUT)
# Both formats number their property pages in 16 bits after the text (Word 6: 512-byte pages,
# Write: 128-byte pages), so the text is cut to what the format holds with its pages: 28 MB for Word 6
# and 6 MB for Write.
import importlib.util
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LIMIT = {"winword6": 28 * 1000 * 1000, "write": 6 * 1000 * 1000}


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, os.path.join(HERE, "..", path))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def paragraphs(text, limit):
    """(bold opening, rest) pairs of cp1252 bytes: the text's non-empty lines, up to limit bytes."""
    out, size = [], 0
    for line in text.split(b"\n"):
        line = bytes(c for c in line.rstrip(b"\r") if c >= 0x20 or c == 9)
        if not line:
            continue
        if size + len(line) + 1 > limit:
            break
        head, _, rest = line.partition(b" ")
        out.append((head, b" " + rest if rest else b""))
        size += len(line) + 1
    return out


def winword6(paras):
    w6 = load("w6_fixtures", "tests/winword6/make_fixtures.py")
    d = w6.Doc()
    runs = []
    for head, rest in paras:
        runs.append((head, bytes([85, 1]), None))
        runs.append((rest + b"\r", b"", (0, b"")))
    d.main = runs
    word = w6.build_word(d)
    assert len(word) // 512 < 0x10000, "property pages past the 16-bit page numbers"
    return w6.compound([("WordDocument", word)])


def write(paras):
    wr = load("write_fixtures", "tests/write/make_fixtures.py")
    PAGE = wr.PAGE
    pieces, chars, para_runs, at = [], [], [], 128
    bold = wr.chp(bold=True)
    for head, rest in paras:
        pieces.append(head)
        at += len(head)
        chars.append((at, bold))
        tail = rest + b"\r\n"
        pieces.append(tail)
        at += len(tail)
        chars.append((at, None))
        para_runs.append((at, None))
    text = b"".join(pieces)
    body = wr.pad(b"\0" * 128 + text)
    body += wr.prop_pages(chars)
    para_page = len(body) // PAGE
    body += wr.prop_pages(para_runs)
    para_end = len(body) // PAGE
    pages = len(body) // PAGE
    assert pages < 0x10000, "pages past the 16-bit page numbers"
    header = bytearray(128)
    struct.pack_into("<HHH", header, 0, 0xBE31, 0, 0xAB00)
    struct.pack_into("<IHHHHHH", header, 14, 128 + len(text), para_page, para_end, para_end, para_end, para_end, pages)
    struct.pack_into("<H", header, 96, pages)
    return bytes(header) + body[128:]


def main(kind, src, dst):
    with open(src, "rb") as f:
        paras = paragraphs(f.read(), LIMIT[kind])
    data = (winword6 if kind == "winword6" else write)(paras)
    # The text laid out, beside the document: what reading it back is measured against.
    with open(dst + ".text", "wb") as f:
        f.write(b"".join(head + rest + b"\n" for head, rest in paras))
    with open(dst + ".part", "wb") as f:
        f.write(data)
    os.replace(dst + ".part", dst)


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in LIMIT:
        sys.exit("usage: gen_wordfiles.py winword6|write TEXT OUT")
    main(*sys.argv[1:])
