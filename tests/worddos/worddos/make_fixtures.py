#!/usr/bin/env python3
# make_fixtures.py - writes the Word for DOS fixtures of the worddos tests into data/: small
# documents laid out page by page (header, text, character and paragraph property pages, the
# footnote and section tables), each showing one construct. wps2text reads every one of them.
import os
import struct
import sys

PAGE = 128


def pad(b):
    return b + b"\0" * (-len(b) % PAGE)


def prop_pages(runs, size):
    """runs: list of (limit_fc, bytes of the record or None). Pages of run entries."""
    pages = []
    first = 128
    i = 0
    while True:
        page = bytearray(PAGE)
        struct.pack_into("<I", page, 0, first)
        n = 0
        top = 126
        while i < len(runs):
            limit, rec = runs[i]
            need = len(rec) + 1 if rec else 0
            if 4 + 6 * (n + 1) > top - need or n >= 20:
                break
            off = 0xFFFF
            if rec:
                top -= need
                page[top] = len(rec)
                page[top + 1:top + 1 + len(rec)] = rec
                off = top - 4
            struct.pack_into("<IH", page, 4 + 6 * n, limit, off)
            n += 1
            first_next = limit
            i += 1
        page[127] = n
        pages.append(bytes(page))
        if i >= len(runs):
            return b"".join(pages)
        first = first_next


def chp(bold=False, italic=False, underline=False, hidden=False, special=False, hp=24, font=0, pos=0):
    b = bytearray(8)
    b[1] = (1 if bold else 0) | (2 if italic else 0) | (font << 2)
    b[2] = hp
    b[3] = (1 if underline else 0) | (0x40 if special else 0) | (0x80 if hidden else 0)
    b[5] = pos
    rec = bytes(b).rstrip(b"\0")
    return rec if rec != bytes([0, 0, 24]) else None


def pap(align=0, left=0, right=0, first=0, head=0, side=False, space_after=0, border=0, keep=0):
    b = bytearray(22)
    b[1] = align | keep | (0x10 if side else 0) | (0x20 if head else 0)
    struct.pack_into("<hhhhhh", b, 4, right, left, first, 240, 0, space_after)
    struct.pack_into("<I", b, 16, head | border)
    return bytes(b).rstrip(b"\0") or None


def sep(columns=1, col_width=8640, space=720):
    b = bytearray(34)
    struct.pack_into("<BBhhhhhhh", b, 0, 0, 2, 15840, 12240, 0, 1440, 12960, 1800, col_width)
    b[17] = columns
    struct.pack_into("<hhh", b, 18, 720, 14400, space)
    return bytes(b)


def document(spans, notes=(), section=None):
    """spans: list of (text bytes, chp record or None, pap record or None); a span with a pap
    ends its paragraph. notes: (ref cp, note text bytes) in order."""
    text = b""
    chars, paras = [], []
    for t, c, p in spans:
        text += t
        chars.append((128 + len(text), c))
        if p is not False:
            paras.append((128 + len(text), p))
    main_len = len(text)
    note_entries = []
    if notes:
        text += b"\r\n"
        chars.append((128 + len(text), None))
        paras.append((128 + len(text), None))
        for ref, body in notes:
            note_entries.append((ref, len(text)))
            text += b"\x05" + body + b"\r\n"
            chars.append((128 + len(text) - len(body) - 2, chp(special=True, pos=12, hp=20)))
            chars.append((128 + len(text), None))
            paras.append((128 + len(text), None))
        note_entries.append((len(text), len(text)))
    text_end = 128 + len(text)
    body = pad(b"\0" * 128 + text + (b"\0" if text_end % 128 == 0 else b""))
    char_page = len(body) // PAGE
    body += prop_pages(chars, 8)
    para_page = len(body) // PAGE
    body += prop_pages(paras, 108)
    note_page = len(body) // PAGE
    if notes:
        t = struct.pack("<HH", len(note_entries), len(note_entries))
        for r, c in note_entries:
            t += struct.pack("<II", r, c)
        body = pad(body + t)
    bookmark_page = len(body) // PAGE
    if section is not None:
        body = pad(body + bytes([len(section)]) + section)
        sprm_fc = len(body) - PAGE
    section_page = len(body) // PAGE
    if section is not None:
        t = struct.pack("<HH", 2, 2) + struct.pack("<IHI", main_len, 0, sprm_fc)
        t += struct.pack("<IHI", len(text) + 1, 0, 0xFFFFFFFF)
        body = pad(body + t)
    section_end = len(body) // PAGE
    header = bytearray(128)
    struct.pack_into("<HHH", header, 0, 0xBE31, 0, 0xAB00)
    struct.pack_into("<IHHHHHH", header, 14, text_end, para_page, note_page, bookmark_page, section_page,
                     section_end, section_end)
    struct.pack_into("<HH", header, 106, len(body) // PAGE, 0)
    struct.pack_into("<H", header, 112, 720)
    del char_page
    return bytes(header) + body[128:]


def main(out):
    os.makedirs(out, exist_ok=True)
    files = {
        "runs.doc": document([
            (b"Plain words, ", None, False),
            (b"bold words", chp(bold=True), False),
            (b" and ", None, False),
            (b"italic ones", chp(italic=True), False),
            (b", then underlined.\r\n", chp(underline=True), pap()),
            (b"A centred paragraph.\r\n", None, pap(align=1)),
            (b"A right paragraph.\r\n", None, pap(align=2)),
            (b"A justified paragraph with a hyphen-ated word.\r\n", None, pap(align=3)),
        ]),
        "footnote.doc": document([
            (b"The text with a note", None, False),
            (b"\x05", chp(special=True, pos=12, hp=20), False),
            (b" after it.\r\n", None, pap()),
            (b"The second paragraph.\r\n", None, pap()),
        ], notes=[(20, b" The footnote text.")]),
        "heads.doc": document([
            (b"Header line of every page\r\n", None, pap(head=6)),
            (b"Second header line\r\n", None, pap(head=6)),
            (b"Footer line of every page\r\n", None, pap(head=7)),
            (b"Body text of the document.\r\n", None, pap()),
            (b"More body text.\r\n", None, pap()),
        ]),
        "firstpage.doc": document([
            (b"Header of the first page only\r\n", None, pap(head=8)),
            (b"Body text under it.\r\n", None, pap()),
            (b"Another body paragraph.\r\n", None, pap()),
            (b"\x0cThe second page.\r\n", None, pap()),
        ]),
        "frame.doc": document([
            (b"Text before the frame.\r\n", None, pap()),
            (b"Framed text inside a border.\r\n", None, pap(border=0x20 | 0x40 | 0xF00)),
            (b"Text after the frame.\r\n", None, pap()),
        ]),
        "indent.doc": document([
            (b"A first line indented by an inch.\r\n", None, pap(first=1440)),
            (b"A hanging paragraph.\r\n", None, pap(left=720, first=-720)),
        ]),
        "columns.doc": document([
            (b"Text set in two newspaper columns on the page.\r\n", None, pap()),
            (b"Another paragraph in the columns.\r\n", None, pap()),
        ], section=sep(columns=2, col_width=4000, space=640)),
        "side.doc": document([
            (b"Left side paragraph.\r\n", None, pap(side=True, right=4320)),
            (b"Right side paragraph.\r\n", None, pap(side=True, left=4320)),
            (b"Ordinary paragraph after them.\r\n", None, pap()),
        ]),
        "hidden.doc": document([
            (b".c.", chp(hidden=True), False),
            (b"Contents entry", None, False),
            (b";", chp(hidden=True), False),
            (b"\r\n", None, pap()),
            (b"Body with ", None, False),
            (b".i.Heading:Sub;", chp(hidden=True), False),
            (b"an index entry.\r\n", None, pap()),
            (b"Visible text ", None, False),
            (b"secret note", chp(hidden=True), False),
            (b" and more.\r\n", None, pap()),
        ]),
        # Hidden codes: two this reader does not know, a contents entry written inside its code
        # and an include whose name has an extension.
        "codes.doc": document([
            (b"Before ", None, False),
            (b".q.secret words;", chp(hidden=True), False),
            (b" middle ", None, False),
            (b".t.Short;Long citation", chp(hidden=True), False),
            (b" after. ", None, False),
            (b".c.:Chapter One;", chp(hidden=True), False),
            (b" more.\r\n", None, pap()),
            (b".D.C:\\DOCS\\PART.DOC.", chp(hidden=True), False),
            (b"\r\n", None, pap()),
            (b"End.\r\n", None, pap()),
        ]),
        # Runs of 10, 12 and 18 points.
        "sizes.doc": document([
            (b"Ten points, ", chp(hp=20), False),
            (b"twelve points, ", chp(hp=24), False),
            (b"eighteen points.\r\n", chp(hp=36), pap()),
        ]),
        # Kept together (0x04), kept with the next (0x08): each block ends after the paragraph
        # that is no longer kept with the next.
        "keep.doc": document([
            (b"Kept together.\r\n", None, pap(keep=0x04)),
            (b"Kept with next.\r\n", None, pap(keep=0x08)),
            (b"Plain.\r\n", None, pap()),
            (b"Also plain.\r\n", None, pap()),
            (b"Last kept with next.\r\n", None, pap(keep=0x08)),
        ]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data"))
