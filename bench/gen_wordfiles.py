#!/usr/bin/env python3
# gen_wordfiles.py - the bench input of the Write import, whose format no writer here makes: the
# bench's reference text laid out as paragraphs with a bold opening run, built with the page
# builder of the Write tests' fixtures.
#   gen_wordfiles.py write TEXT OUT    (OUT.text: the text laid out in OUT)
# Write numbers its 128-byte pages in 16 bits, so the text is cut to what that holds: 6 MB.
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "write"))
import make_fixtures as wr  # noqa: E402

LIMIT = {"write": 6 * 1000 * 1000}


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


def write(paras):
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
    data = write(paras)
    # The text laid out, beside the document: what reading it back is measured against.
    with open(dst + ".text", "wb") as f:
        f.write(b"".join(head + rest + b"\n" for head, rest in paras))
    with open(dst + ".part", "wb") as f:
        f.write(data)
    os.replace(dst + ".part", dst)


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in LIMIT:
        sys.exit("usage: gen_wordfiles.py write TEXT OUT")
    main(*sys.argv[1:])
