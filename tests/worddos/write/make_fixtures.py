#!/usr/bin/env python3
# make_fixtures.py - writes the Windows Write fixtures of the write tests into data/: a font table
# whose second entry continues on the next page, a bitmap picture paragraph, double-byte text,
# running heads, and the OLE-capable header form without pictures.
import os
import struct
import sys

PAGE = 128


def pad(b):
    return b + b"\0" * (-len(b) % PAGE)


def prop_pages(runs):
    pages, first, i = [], 128, 0
    while True:
        page = bytearray(PAGE)
        struct.pack_into("<I", page, 0, first)
        n, top = 0, 126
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
            last = limit
            i += 1
        page[127] = n
        pages.append(bytes(page))
        if i >= len(runs):
            return b"".join(pages)
        first = last


def chp(bold=False, italic=False, underline=False, hp=24, font=0):
    b = bytearray(6)
    b[1] = (1 if bold else 0) | (2 if italic else 0) | ((font & 63) << 2)
    b[2] = hp
    b[3] = 1 if underline else 0
    b[4] = font >> 6
    return bytes(b).rstrip(b"\0")


def pap(align=0, head=0, picture=False):
    b = bytearray(17)
    b[1] = align
    struct.pack_into("<h", b, 10, 240)
    b[16] = head | (0x10 if picture else 0)
    return bytes(b).rstrip(b"\0")


def document(spans, fonts=None, ident=0xBE31, cross_font=False, word106=0):
    text = b""
    chars, paras = [], []
    for t, c, p in spans:
        text += t
        chars.append((128 + len(text), c or None))
        if p is not False:
            paras.append((128 + len(text), p or None))
    text_end = 128 + len(text)
    body = pad(b"\0" * 128 + text)
    body += prop_pages(chars)
    para_page = len(body) // PAGE
    body += prop_pages(paras)
    para_end = len(body) // PAGE
    section_page = para_end
    font_page = len(body) // PAGE
    if fonts:
        t = struct.pack("<H", len(fonts))
        for k, (family, name) in enumerate(fonts):
            entry = bytes([family]) + name + b"\0"
            if cross_font and k == 1:
                # This entry would cross the page end: it continues on the next page.
                t += struct.pack("<H", 0xFFFF)
                t = pad(t)
            t += struct.pack("<H", len(entry)) + entry
        t += struct.pack("<H", 0)
        body = pad(body + t)
    pages = len(body) // PAGE
    header = bytearray(128)
    struct.pack_into("<HHH", header, 0, ident, 0, 0xAB00)
    struct.pack_into("<IHHHHHH", header, 14, text_end, para_page, para_end, para_end, section_page, section_page,
                     font_page if fonts else pages)
    struct.pack_into("<H", header, 96, pages)
    # Write leaves the word at +106 (the Word for DOS page count) to its own use; some files set it.
    struct.pack_into("<H", header, 106, word106)
    return bytes(header) + body[128:]


def picture_paragraph():
    rows = [b"\xF0\x0F", b"\x0F\xF0", b"\xAA\x55", b"\x55\xAA"]
    h = bytearray(40)
    struct.pack_into("<H", h, 0, 0xE3)
    struct.pack_into("<hHH", h, 8, 0, 0, 0)
    struct.pack_into("<HHHHBB", h, 16, 0, 16, 4, 2, 1, 1)
    struct.pack_into("<I", h, 32, 8)
    struct.pack_into("<HH", h, 36, 1000, 1000)
    return bytes(h) + b"".join(rows)


def object_paragraph(data=b"OLE1objectdata" * 3):
    h = bytearray(40)
    struct.pack_into("<H", h, 0, 0xE4)
    struct.pack_into("<hHH", h, 8, 100, 1440, 720)
    struct.pack_into("<I", h, 16, len(data))
    struct.pack_into("<HH", h, 36, 1000, 1000)
    return bytes(h) + data


def metafile_paragraph(data=bytes(range(30))):
    h = bytearray(40)
    struct.pack_into("<H", h, 0, 0x08)
    struct.pack_into("<hHH", h, 8, 0, 2880, 1440)
    struct.pack_into("<I", h, 32, len(data))
    struct.pack_into("<HH", h, 36, 500, 1000)
    return bytes(h) + data


def main(out):
    os.makedirs(out, exist_ok=True)
    fonts = [(0x10, b"Times New Roman"), (0x20, b"Arial"), (0x30, b"Courier New")]
    # A long run of padding text pushes the font table's second entry over its page end.
    files = {
        "fonts.wri": document([
            (b"Roman words ", chp(font=0), False),
            (b"sans words ", chp(font=1, bold=True), False),
            (b"fixed words.\r\n", chp(font=2, hp=20), pap()),
        ], fonts=[(0x10, b"Times New Roman" + b" " * 40), (0x20, b"Arial"), (0x30, b"Courier New")],
            cross_font=True),
        "picture.wri": document([
            (b"Before the picture.\r\n", chp(), pap()),
            (picture_paragraph(), chp(), pap(picture=True)),
            (b"After the picture.\r\n", chp(), pap()),
        ], fonts=fonts, ident=0xBE32),
        # An embedded object, then a metafile: the object's stream is read by the export at its box.
        "object.wri": document([
            (b"Before.\r\n", chp(), pap()),
            (object_paragraph(), chp(), pap(picture=True)),
            (metafile_paragraph(), chp(), pap(picture=True)),
            (b"After.\r\n", chp(), pap()),
        ], fonts=[(0x10, b"Times New Roman")], ident=0xBE32),
        "dbcs.wri": document([(b"Kana \x82\xa0 here.\r\n", chp(), pap())], fonts=fonts),
        "heads.wri": document([
            (b"Write header text\r\n", chp(), pap(head=0x06)),
            (b"Write footer text\r\n", chp(), pap(head=0x07)),
            (b"Body of the Write document.\r\n", chp(), pap(align=1)),
        ], fonts=fonts),
        "heads_first.wri": document([
            (b"Header on every page\r\n", chp(), pap(head=0x0E)),
            (b"Body after the head.\r\n", chp(), pap()),
        ], fonts=fonts),
        # Windows quotes (code page 1252) in a file whose +106 word is set.
        "quotes106.wri": document([(b"It\x92s \x93quoted\x94.\r\n", chp(), pap())], fonts=fonts, word106=3),
        "ole_plain.wri": document([(b"An OLE-capable file with plain text only.\r\n", chp(italic=True), pap())],
                                  fonts=fonts, ident=0xBE32),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "data"))
