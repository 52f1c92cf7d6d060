#!/usr/bin/python3
# make_fixtures.py - writes the Word 6 fixture documents of tests/word6/data: a WordDocument
# stream built from the file's own layouts, inside a compound file written here too.
import os
import struct
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'data')
END, FREE, FATSECT, DIFSECT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFC


def u16(v): return struct.pack('<H', v & 0xFFFF)
def u32(v): return struct.pack('<I', v & 0xFFFFFFFF)


def compound(streams, fat_sectors_min=0, shuffle=False):
    """streams: list of (name, bytes). Streams under 4096 bytes go to the mini stream."""
    sectors = []  # 512-byte payloads, in file order
    fat = []

    def place(data, reverse=False):
        n = max(1, (len(data) + 511) // 512)
        first = len(sectors)
        order = list(range(n))
        if reverse and n > 1:
            order = order[::-1]  # sectors stored back to front: the chain jumps
        slots = [first + i for i in range(n)]
        place_of = {part: k for k, part in enumerate(order)}
        chain = [slots[place_of[i]] for i in range(n)]
        for i in range(n):
            sectors.append(None)
            fat.append(FREE)
        for i, s in enumerate(chain):
            sectors[s] = data[i * 512:(i + 1) * 512].ljust(512, b'\0')
            fat[s] = chain[i + 1] if i + 1 < n else END
        return chain[0]

    mini = b''
    minifat = []
    entries = []
    for name, data in streams:
        if len(data) < 4096:
            n = max(1, (len(data) + 63) // 64)
            start = len(mini) // 64
            units = list(range(start, start + n))
            if shuffle and n > 2:
                units = [units[0]] + units[1:][::-1]  # later units out of order
            block = [b''] * n
            for i, u in enumerate(units):
                block[u - start] = data[i * 64:(i + 1) * 64].ljust(64, b'\0')
            mini += b''.join(block)
            for i, u in enumerate(units):
                while len(minifat) <= u:
                    minifat.append(FREE)
                minifat[u] = units[i + 1] if i + 1 < n else END
            entries.append((name, units[0], len(data)))
        else:
            entries.append((name, place(data, reverse=shuffle), len(data)))
    root_start = place(mini) if mini else END
    minifat_start = place(b''.join(u32(v) for v in minifat)) if minifat else END

    def entry(name, typ, start, size, child=FREE, right=FREE):
        n = name.encode('utf-16-le') + b'\0\0'
        return (n.ljust(64, b'\0') + u16(len(n)) + bytes([typ, 1]) + u32(FREE) + u32(right) + u32(child) +
                b'\0' * 36 + u32(start) + u32(size) + u32(0))
    # The tree: storages named by the paths of their streams, each one's children chained by
    # their right links.
    nodes = [('Root Entry', 5, root_start, len(mini), None)]
    index = {(): 0}
    for name, start, size in entries:
        parts = tuple(name.split('/'))
        for k in range(1, len(parts)):
            if parts[:k] not in index:
                index[parts[:k]] = len(nodes)
                nodes.append((parts[k - 1], 1, 0, 0, index[parts[:k - 1]]))
        index[parts] = len(nodes)
        nodes.append((parts[-1], 2, start, size, index[parts[:-1]]))
    d = b''
    for i, (name, typ, start, size, parent) in enumerate(nodes):
        child = next((j for j in range(1, len(nodes)) if nodes[j][4] == i), FREE)
        right = next((j for j in range(i + 1, len(nodes)) if i and nodes[j][4] == parent), FREE)
        d += entry(name, typ, start, size, child=child, right=right)
    while len(d) % 512:
        d += entry('', 0, 0, 0)[:0] + b'\0' * 64 + u16(0) + b'\0' * 62
        d = d[:len(d) - len(d) % 128] if len(d) % 128 else d
    dir_start = place(d)

    # FAT sectors (and DIFAT sectors past 109) at the end.
    nfat = max(fat_sectors_min, 1)
    while True:
        ndif = 0 if nfat <= 109 else (nfat - 109 + 126) // 127
        total = len(sectors) + nfat + ndif
        if nfat * 128 >= total:
            break
        nfat += 1
    fat_pos = list(range(len(sectors), len(sectors) + nfat))
    dif_pos = list(range(len(sectors) + nfat, len(sectors) + nfat + ndif))
    fat += [FATSECT] * nfat + [DIFSECT] * ndif
    fat += [FREE] * (nfat * 128 - len(fat))
    for i in range(nfat):
        sectors.append(b''.join(u32(v) for v in fat[i * 128:(i + 1) * 128]))
    rest = fat_pos[109:]
    for k in range(ndif):
        part = rest[k * 127:(k + 1) * 127]
        nxt = dif_pos[k + 1] if k + 1 < ndif else END
        sectors.append(b''.join(u32(v) for v in part) + u32(FREE) * (127 - len(part)) + u32(nxt))
    head_fat = fat_pos[:109] + [FREE] * (109 - min(109, nfat))
    header = (b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + b'\0' * 16 + u16(0x3E) + u16(3) + u16(0xFFFE) + u16(9) +
              u16(6) + b'\0' * 10 + u32(nfat) + u32(dir_start) + u32(0) + u32(4096) + u32(minifat_start) +
              u32(1 if minifat else 0) + u32(dif_pos[0] if ndif else END) + u32(ndif) +
              b''.join(u32(v) for v in head_fat))
    assert len(header) == 512
    return header + b''.join(sectors)


class Doc:
    """A Word 6 document: stories of text with character runs and paragraph properties."""

    def __init__(self):
        self.main = []      # list of (text bytes, char sprms, para sprms for a paragraph ending here)
        self.footnotes = []  # stories: list of runs like main
        self.headers = []    # header stories in table order
        self.annotations = []
        self.fonts = [(0x12, 0, 'Times New Roman'), (0x22, 2, 'Symbol'), (0x32, 128, 'MS Mincho')]
        self.section_sprms = b''
        self.flags = 0
        self.version = 101
        self.ident = 0xA5DC
        self.footnote_refs = []   # (cp, automatic)
        self.annotation_refs = []
        self.fast_saved = False
        self.extra_streams = []
        self.fields = []  # (cp, type) of field begin marks in the main text
        self.blob = b''   # data at stream offset 768 (pictures, objects), before the text
        self.bookmarks = []  # (name, start cp, end cp), in start order
        self.styles = []  # styles 1..: (built-in id, kind 1 paragraph / 2 character, base, name, para, chars)
        self.tab_width = 720
        self.footnote_start = 0
        self.dop = {}  # further document properties: offset -> bytes
        self.subdocs = []  # (cp, file name) of the subdocuments in the main text
        self.reverse_bins = False  # list the property pages in the bin tables last first

    @staticmethod
    def story_text(runs):
        return b''.join(r[0] for r in runs)


def build_word(doc):
    stories = [doc.main, [r for s in doc.footnotes for r in s], [r for s in doc.headers for r in s], [],
               [r for s in doc.annotations for r in s]]
    ccp = [len(Doc.story_text(s)) for s in stories]
    all_runs = [r for s in stories for r in s]
    text = b''.join(r[0] for r in all_runs)
    n_text = len(text)
    first = 768 + (len(doc.blob) + 511) // 512 * 512 if doc.blob else 768
    if doc.fast_saved:
        # Two pieces stored in reverse order: the second half of the text first.
        half = n_text // 2
        stored = text[half:] + text[:half]
        fc_of = lambda cp: first + (cp - half if cp >= half else n_text - half + cp)
    else:
        stored = text
        fc_of = lambda cp: first + cp
    body = bytearray((b'\0' * 768 + doc.blob).ljust(first, b'\0') + stored)
    while len(body) % 512:
        body.append(0)

    # Character runs in stream order.
    cruns = []
    cp = 0
    for t, csprm, _ in all_runs:
        parts = [(cp, cp + len(t))]
        if doc.fast_saved:
            half = n_text // 2
            if cp < half < cp + len(t):
                parts = [(cp, half), (half, cp + len(t))]
        for a, b in parts:
            if b > a:
                cruns.append((fc_of(a), fc_of(b - 1) + 1, csprm))
        cp += len(t)
    cruns.sort(key=lambda r: r[0])
    merged = []
    for a, b, s in cruns:
        if merged and merged[-1][1] == a and merged[-1][2] == s:
            merged[-1][1] = b
        else:
            merged.append([a, b, s])

    def fkp(entries, para):
        page = bytearray(512)
        n = len(entries)
        assert n < (46 if para else 100), n
        for i, (a, b, _) in enumerate(entries):
            page[4 * i:4 * i + 4] = u32(a)
        page[4 * n:4 * n + 4] = u32(entries[-1][1])
        top = 511
        base = 4 * (n + 1)
        for i, (_, _, s) in enumerate(entries):
            if para:
                istd, sprms = s
                data = u16(istd) + sprms
                if len(data) % 2:
                    data += b'\0'
                blob = bytes([len(data) // 2]) + data
            else:
                if not s:
                    page[base + i] = 0
                    continue
                blob = bytes([len(s)]) + s
            top -= len(blob)
            top -= top % 2
            page[top:top + len(blob)] = blob
            if para:
                page[base + 7 * i] = top // 2
            else:
                page[base + i] = top // 2
        page[511] = n
        return bytes(page)

    def pages(entries, para):
        # As many property pages as the runs need; the bin table lists each page's first and
        # last offsets and its number.
        def cost(s):
            if para:
                n = 2 + len(s[1])
                return 7 + 4 + (n + n % 2 + 1) + 1
            return 1 + 4 + (len(s) + 1 if s else 0) + 1
        bins = []
        k = 0
        while k < len(entries):
            used, j = 8, k
            while j < len(entries) and j - k < (45 if para else 99) and used + cost(entries[j][2]) <= 500:
                used += cost(entries[j][2])
                j += 1
            j = max(j, k + 1)
            chunk = entries[k:j]
            bins.append((chunk[0][0], len(body) // 512))
            body.extend(fkp(chunk, para))
            k = j
        return bins

    chpx_pages = pages(merged, False)
    # Paragraphs: each run that ends with a paragraph mark ends a paragraph.
    pruns = []
    cp = 0
    start = 0
    for t, _, psprm in all_runs:
        cp += len(t)
        if psprm is not None:
            pruns.append((start, cp, psprm))
            start = cp
    if start < n_text:
        pruns.append((start, n_text, (0, b'')))
    pentries = []
    for a, b, s in pruns:
        pieces = [(a, b)]
        if doc.fast_saved:
            half = n_text // 2
            if a < half < b:
                pieces = [(a, half), (half, b)]
        for pa, pb in pieces:
            pentries.append((fc_of(pa), fc_of(pb - 1) + 1, s))
    pentries.sort()
    papx_pages = pages(pentries, True)

    tables = bytearray()
    def table(data):
        off = len(body) + len(tables)
        tables.extend(data)
        if len(tables) % 2:
            tables.append(0)
        return off, len(data)

    # Style sheet: Normal (paragraph), then the document's own styles.
    def style(sti, kind, base, name, para, chars, istd):
        std = u16(sti) + u16(kind | base << 4) + u16((2 if kind == 1 else 1) | istd << 4) + u16(0)
        std += bytes([len(name)]) + name.encode('latin-1') + b'\0'
        if len(std) % 2:
            std += b'\0'
        if kind == 1:
            std += u16(2 + len(para)) + u16(istd) + para
            if len(std) % 2:
                std += b'\0'
        std += u16(len(chars)) + chars
        if len(std) % 2:
            std += b'\0'
        return u16(len(std)) + std
    stds = style(0, 1, 0xFFF, 'Normal', b'', b'', 0)
    for i, (sti, kind, base, name, para, chars) in enumerate(doc.styles):
        stds += style(sti, kind, base, name, para, chars, i + 1)
    stsh = u16(14) + u16(1 + len(doc.styles)) + u16(8) + u16(1) + u16(0) + u16(0) + u16(0) + u16(0) + stds
    stsh_off = table(stsh)
    ffn = b''
    for ff, chs, name in doc.fonts:
        e = bytes([ff]) + u16(400) + bytes([chs, 0]) + name.encode('latin-1') + b'\0'
        ffn += bytes([len(e)]) + e
    font_off = table(u16(len(ffn) + 2) + ffn)
    sepx_off = table(u16(len(doc.section_sprms)) + doc.section_sprms)[0] if doc.section_sprms else 0xFFFFFFFF
    sed = u32(0) + u32(ccp[0] + 1) + u16(0) + u32(sepx_off) + u16(0) + u32(0xFFFFFFFF)
    sed_off = table(sed)
    def bin_table(bins, last):
        if doc.reverse_bins:
            bins = bins[::-1]
        return b''.join(u32(fc) for fc, _ in bins) + u32(last) + b''.join(u16(pg) for _, pg in bins)
    chp_bin = table(bin_table(chpx_pages, merged[-1][1]))
    pap_bin = table(bin_table(papx_pages, pentries[-1][1]))
    dop = bytearray(84)
    dop[10:12] = u16(doc.tab_width)
    dop[2:4] = u16(doc.footnote_start << 2)
    for at, v in doc.dop.items():
        dop[at:at + len(v)] = v
    dop_off = table(bytes(dop))

    def plc(cps, entries=b''):
        return b''.join(u32(c) for c in cps) + entries
    fnd_ref = fnd_txt = (0, 0)
    if doc.footnotes:
        fnd_ref = table(plc([c for c, _ in doc.footnote_refs] + [ccp[0] + 1],
                            b''.join(u16(1 if a else 0) for _, a in doc.footnote_refs)))
        starts, at = [], 0
        for s in doc.footnotes:
            starts.append(at)
            at += len(Doc.story_text(s))
        fnd_txt = table(plc(starts + [at, at]))
    hdd = (0, 0)
    if doc.headers:
        starts, at = [], 0
        for s in doc.headers:
            starts.append(at)
            at += len(Doc.story_text(s))
        hdd = table(plc(starts + [at, at]))
    and_ref = and_txt = (0, 0)
    if doc.annotations:
        atrd = b'\0' * 10 + u16(0) + u16(0) + u16(0) + u32(0)
        and_ref = table(plc([c for c in doc.annotation_refs] + [ccp[0] + 1], atrd * len(doc.annotation_refs)))
        starts, at = [], 0
        for s in doc.annotations:
            starts.append(at)
            at += len(Doc.story_text(s))
        and_txt = table(plc(starts + [at, at]))
    fld = (0, 0)
    if doc.fields:
        fld = table(plc([c for c, _, _ in doc.fields] + [ccp[0] + 1], b''.join(bytes([ch, t]) for _, ch, t in doc.fields)))
    bkmk = bkf = bkl = (0, 0)
    if doc.bookmarks:
        names = b''.join(bytes([len(n)]) + n.encode() for n, _, _ in doc.bookmarks)
        bkmk = table(u16(len(doc.bookmarks)) + names)
        ends = sorted(range(len(doc.bookmarks)), key=lambda i: doc.bookmarks[i][2])
        bkf = table(plc([b[1] for b in doc.bookmarks] + [ccp[0] + 1], b''.join(u16(ends.index(i)) for i in range(len(doc.bookmarks)))))
        bkl = table(plc([doc.bookmarks[i][2] for i in ends] + [ccp[0] + 1]))
    sbd = (0, 0)
    if doc.subdocs:
        sbd = table(plc([c for c, _ in doc.subdocs] + [ccp[0] + 1],
                        b''.join(bytes([len(n)]) + n.encode('latin-1') + b'\0' * 8 for _, n in doc.subdocs)))
    clx = (0, 0)
    if doc.fast_saved:
        half = n_text // 2
        pcd = lambda fc: u16(0) + u32(fc) + u16(0)
        clx = table(b'\x02' + u32(4 * 3 + 8 * 2) + plc([0, half, n_text]) + pcd(first + n_text - half) + pcd(first))
    body += tables

    fib = bytearray(682)
    fib[0:2] = u16(doc.ident)
    fib[2:4] = u16(doc.version)
    fib[4:6] = u16(0x65)
    fib[6:8] = u16(0x409)
    fib[10:12] = u16(doc.flags | (0x0004 if doc.fast_saved else 0))
    fib[24:28] = u32(first)
    fib[28:32] = u32(first + n_text)
    for i, c in enumerate(ccp):
        fib[52 + 4 * i:56 + 4 * i] = u32(c)
    def put(off, v): fib[off:off + 8] = u32(v[0]) + u32(v[1])
    put(96, stsh_off)
    put(104, fnd_ref)
    put(112, fnd_txt)
    put(120, and_ref)
    put(128, and_txt)
    put(136, sed_off)
    put(176, hdd)
    put(184, chp_bin)
    put(192, pap_bin)
    put(208, font_off)
    put(216, fld)
    put(256, bkmk)
    put(264, bkf)
    put(272, bkl)
    put(336, dop_off)
    put(352, clx)
    put(530, sbd)
    fib[398:400] = u16(len(chpx_pages))
    fib[400:402] = u16(len(papx_pages))
    body[0:682] = fib
    return bytes(body)


def document(doc, mini=False, **kw):
    word = build_word(doc)
    if not mini:
        word = word.ljust(max(len(word), 5120), b'\0')  # readers want a stream of full sectors
    return compound([('WordDocument', word)] + doc.extra_streams, **kw)


B = lambda *codes: bytes(codes)
P = (0, b'')  # a paragraph in Normal


def fixtures():
    out = {}
    d = Doc()
    d.main = [(b'Plain text in ', b'', None), (b'bold', B(85, 1), None), (b' and ', b'', None),
              (b'italic', B(86, 1), None), (b'.\r', b'', P),
              (b'Second\tparagraph, centred.\r', b'', (0, B(5, 1)))]
    out['plain.doc'] = document(d)

    d = Doc()
    d.main = [(b'The first half of a fast-saved document ', b'', None),
              (b'and its second half, stored before it.\r', B(85, 1), P)]
    d.fast_saved = True
    out['fastsaved.doc'] = document(d, shuffle=True)
    out['fastsaved_mini.doc'] = document(d, mini=True, shuffle=True)
    # A fast-saved Word 95 file of another ident: its version says what it is.
    d.version, d.ident = 104, 0xA699
    out['fastsaved95.doc'] = document(d, shuffle=True)
    d.version, d.ident = 101, 0xA5DC

    d = Doc()
    d.main = [(b'Alpha ', b'', None), (b'a\xb7', B(93, 1, 0), None), (b' sym ', b'', None),
              (b'(', B(74, 3, 1, 0, 0xB7), None), (b' caf\xe9\r', b'', P)]
    out['symbols.doc'] = document(d)

    d = Doc()
    d.main = [(b'Kana ', b'', None), (b'\x82\xa0\x82\xa2', B(93, 2, 0), None), (b' end\r', b'', P)]
    out['cp932.doc'] = document(d)

    d = Doc()
    d.main = [(b'Line one\x0bline two\r', b'', P), (b'After a page break\x0c', b'', None),
              (b'next page\r', b'', P), (b'non\x1ebreaking and op\x1ftional\r', b'', P)]
    out['breaks.doc'] = document(d)

    d = Doc()
    d.main = [(b'Body text', b'', None), (b'\x02', B(117, 1), None), (b' after the note.\r', b'', P)]
    d.footnote_refs = [(9, True)]
    d.footnotes = [[(b'\x02', B(117, 1), None), (b' The footnote text.\r', b'', P)]]
    out['footnote.doc'] = document(d)

    # Automatic numbers from the document's starting number, a custom mark between them.
    d = Doc()
    d.main = [(b'One', b'', None), (b'\x02', B(117, 1), None), (b' two', b'', None), (b'\x02', B(117, 1), None),
              (b' mark*', b'', None), (b' three', b'', None), (b'\x02', B(117, 1), None), (b'.\r', b'', P)]
    d.footnote_refs = [(3, True), (8, True), (14, False), (21, True)]
    d.footnotes = [[(b'\x02', B(117, 1), None), (b' First.\r', b'', P)],
                   [(b'\x02', B(117, 1), None), (b' Second.\r', b'', P)],
                   [(b'*', b'', None), (b' Marked.\r', b'', P)],
                   [(b'\x02', B(117, 1), None), (b' Third.\r', b'', P)]]
    d.footnote_start = 5
    out['footnote_marks.doc'] = document(d)

    d = Doc()
    d.main = [(b'Body of a page with headers.\r', b'', P)]
    d.section_sprms = B(143, 1, 153, 0x12)
    d.headers = [[(b'Ordinary header\r', b'', P)], [(b'First page header\r', b'', P)]]
    out['headers.doc'] = document(d)

    d = Doc()
    d.main = [(b'Commented word', b'', None), (b'\x05', B(117, 1), None), (b' here.\r', b'', P)]
    d.annotation_refs = [14]
    d.annotations = [[(b'\x05', B(117, 1), None), (b'An annotation.\r', b'', P)]]
    out['annotation.doc'] = document(d)

    d = Doc()
    cell = (0, B(24, 1))
    # The row end carries the row's definition: cell count, cell edges, ten bytes per cell.
    tdef = bytes([2]) + u16(0) + u16(2880) + u16(5760) + b'\0' * 20
    row = (0, B(24, 1, 25, 1, 190) + u16(len(tdef) + 1) + tdef)
    d.main = [(b'Before the table.\r', b'', P), (b'Cell one\x07', b'', cell), (b'Cell two\x07', b'', cell),
              (b'\x07', b'', row), (b'After the table.\r', b'', P)]
    out['table.doc'] = document(d)

    d = Doc()
    d.main = [(b'Text set in two columns.\r', b'', P)]
    d.section_sprms = B(144, 1, 0, 145, 0xD0, 0x02)
    out['columns.doc'] = document(d)

    d = Doc()
    d.main = [(b'Page ', b'', None), (b'\x13', B(117, 1), None), (b' PAGE ', b'', None), (b'\x14', B(117, 1), None),
              (b'1', b'', None), (b'\x15', B(117, 1), None), (b' and ', b'', None),
              (b'\x13', B(117, 1), None), (b' UNKNOWNFIELD x ', b'', None), (b'\x14', B(117, 1), None),
              (b'Result', b'', None), (b'\x15', B(117, 1), None), (b' kept.\r', b'', P)]
    d.fields = [(5, 0x13, 33), (11, 0x14, 33), (13, 0x15, 33)]
    out['fields.doc'] = document(d)

    # Fields whose results are generated or linked text: a table of contents (with a page
    # reference nested in its result), its entry, an authority, an included file, a link to
    # another program's data and a move of the print position.
    F = lambda code: (code, B(117, 1), None)
    d = Doc()
    d.main = [F(b'\x13'), (b' TOC \\o "1-3" ', b'', None), F(b'\x14'), (b'Intro\t', b'', None), F(b'\x13'),
              (b' PAGEREF _Toc1 ', b'', None), F(b'\x14'), (b'1', b'', None), F(b'\x15'), (b'\r', b'', P), F(b'\x15'),
              (b'Intro text', b'', None), F(b'\x13'), (b' TC "Entry text" \\l 7 ', b'', None), F(b'\x15'),
              (b' cites', b'', None), F(b'\x13'), (b' TA \\s "Short" \\l "Long citation" \\c 1 ', b'', None), F(b'\x15'),
              (b'.\r', b'', P), F(b'\x13'), (b' INCLUDE c:\\docs\\part.doc ', b'', None), F(b'\x14'),
              (b'Included words', b'', None), F(b'\x15'), (b' and ', b'', None), F(b'\x13'),
              (b' DDE Excel Sheet1 R1C1 ', b'', None), F(b'\x14'), (b'42', b'', None), F(b'\x15'), (b' moved', b'', None),
              F(b'\x13'), (b' ADVANCE \\r 12 ', b'', None), F(b'\x15'), (b' here.\r', b'', P)]
    # The field table: each mark's position, with the kind of the field it belongs to.
    kinds = {b' TOC': 13, b' PAGEREF': 37, b' TC': 9, b' TA': 74, b' INCLUDE': 36, b' DDE': 45, b' ADVANCE': 84}
    cp, stack = 0, []
    for i, (t, _, _) in enumerate(d.main):
        if t in (b'\x13', b'\x14', b'\x15'):
            if t == b'\x13':
                stack.append(next(v for k, v in kinds.items() if d.main[i + 1][0].startswith(k + b' ')))
            d.fields.append((cp, t[0], stack[-1]))
            if t == b'\x15':
                stack.pop()
        cp += len(t)
    out['fields_generated.doc'] = document(d)

    # A German Word's fields: the instruction's words are German, the field table's kinds are a
    # page number, a date and an index.
    d = Doc()
    d.main = [(b'Seite ', b'', None), F(b'\x13'), (b' SEITE ', b'', None), F(b'\x14'), (b'7', b'', None), F(b'\x15'),
              (b' Datum ', b'', None), F(b'\x13'), (b' DATUM \\@ "d.M.yy" ', b'', None), F(b'\x14'), (b'1.2.95', b'', None),
              F(b'\x15'), (b' Index ', b'', None), F(b'\x13'), (b' INDEX \\c "2" ', b'', None), F(b'\x14'),
              (b'entries', b'', None), F(b'\x15'), (b'.\r', b'', P)]
    kinds = {b' SEITE': 33, b' DATUM': 31, b' INDEX': 8}
    cp, stack = 0, []
    for i, (t, _, _) in enumerate(d.main):
        if t in (b'\x13', b'\x14', b'\x15'):
            if t == b'\x13':
                stack.append(next(v for k, v in kinds.items() if d.main[i + 1][0].startswith(k + b' ')))
            d.fields.append((cp, t[0], stack[-1]))
            if t == b'\x15':
                stack.pop()
        cp += len(t)
    out['fields_german.doc'] = document(d)

    # A metafile picture record (mapping mode 8): 68-byte header, then the metafile's bytes.
    wmf = bytes(range(1, 41))
    pic = u32(68 + len(wmf)) + u16(68) + u16(8) + b'\0' * 20 + u16(1440) + u16(720) + u16(500) + u16(1000)
    pic = pic.ljust(68, b'\0') + wmf
    d = Doc()
    d.blob = pic
    d.main = [(b'A picture ', b'', None), (b'\x01', B(117, 1, 68, 4) + u32(768), None), (b' in the text.\r', b'', P)]
    out['picture.doc'] = document(d)

    # An OLE 2 object in ObjectPool/_7, named by the separator's and the picture's properties.
    compobj = (b'\x01\x00\xfe\xff\x03\x0a\x00\x00\xff\xff\xff\xff' + bytes(16) + u32(12) + b'Test Object\0' +
               u32(0) + u32(12) + b'Test.Object\0' + u32(0x71B239F4) + bytes(12))
    picinfo = bytes(20) + u32(2880) + u32(1440) + bytes(16) + u16(1000) + u16(0) + u16(1000) + bytes(14)
    meta = bytes(12) + bytes(range(100, 140))
    ole2 = B(117, 1, 75, 1, 68, 4) + u32(7)
    d = Doc()
    d.main = [(b'Object ', b'', None), (b'\x13', B(117, 1), None), (b' EMBED Test.Object ', b'', None),
              (b'\x14', ole2, None), (b'\x01', ole2, None), (b'\x15', B(117, 1), None), (b' done.\r', b'', P)]
    d.extra_streams = [('ObjectPool/_7/\x01CompObj', compobj), ('ObjectPool/_7/\x03PIC', picinfo),
                       ('ObjectPool/_7/\x03META', meta), ('ObjectPool/_7/CONTENTS', b'object contents ' * 20)]
    out['object.doc'] = document(d)
    # The same with no storage for the object: the rest converts, the import reports 67.
    d.extra_streams = [('ObjectPool/_8/CONTENTS', b'another object')]
    out['object_missing.doc'] = document(d)
    # The same object linked: it stands in a user box that the field's end closes.
    d = Doc()
    d.main = [(b'Linked ', b'', None), (b'\x13', B(117, 1), None), (b' LINK Test.Object "c:\\data.tst" ', b'', None),
              (b'\x14', ole2, None), (b'\x01', ole2, None), (b'\x15', B(117, 1), None), (b' done.\r', b'', P)]
    d.extra_streams = [('ObjectPool/_7/\x01CompObj', compobj), ('ObjectPool/_7/\x03PIC', picinfo),
                       ('ObjectPool/_7/\x03META', meta), ('ObjectPool/_7/CONTENTS', b'object contents ' * 20)]
    out['link.doc'] = document(d)

    d = Doc()
    d.main = [(b'One two three four.\r', b'', P)]
    d.bookmarks = [('outer', 0, 13), ('inner', 4, 7), ('same', 4, 4)]
    out['bookmarks.doc'] = document(d)

    # Paragraphs take their style's properties: a heading (centred, indented, bold, 24 points), a
    # style based on it that adds italic (its name carries an alias), and tab stops of a paragraph's
    # own (a right stop with a dot leader, and a deleted one that stays) on a 1-inch default grid.
    d = Doc()
    d.styles = [(1, 1, 0, 'heading 1', B(5, 1, 17) + u16(720), B(85, 1, 99) + u16(48)),
                (0xFFE, 1, 1, 'Quote,Q', B(), B(86, 1))]
    d.tab_width = 1440
    d.main = [(b'Heading text\r', b'', (1, b'')), (b'Quoted line\r', b'', (2, b'')),
              (b'Body\ttabbed\r', b'', (0, B(15, 7, 1) + u16(360) + bytes([1]) + u16(2880) + bytes([2 | 1 << 3]))),
              (b'Plain again.\r', b'', P)]
    out['styles.doc'] = document(d)

    # Text in the code page of its font's character set: Cyrillic (1251) and Central European (1250).
    d = Doc()
    d.fonts = d.fonts + [(0x22, 204, 'Arial Cyr'), (0x22, 238, 'Arial CE')]
    d.main = [(b'Russian: ', b'', None), ('Привет мир'.encode('cp1251'), B(93, 3, 0), None), (b'; Czech: ', b'', None),
              ('Příliš žluťoučký kůň'.encode('cp1250'), B(93, 4, 0), None), (b'.\r', b'', P)]
    out['charsets.doc'] = document(d)

    # Page numbers that restart at 5, in lower-case roman.
    d = Doc()
    d.main = [(b'Numbered from five.\r', b'', P)]
    d.section_sprms = B(150, 1, 161) + u16(5) + B(147, 2)
    out['pagenumbers.doc'] = document(d)

    # Borders: a single red line above (1 point from the text), a double one below, shading of
    # 20 per cent; the next paragraph has none.
    d = Doc()
    d.main = [(b'Boxed paragraph.\r', b'', (0, B(38) + u16(1 << 11 | 6 << 6 | 1 << 3 | 1) + B(40) + u16(3 << 3 | 1) +
                                            B(47) + u16(4 << 10))),
              (b'Open paragraph.\r', b'', P)]
    out['borders.doc'] = document(d)

    d = Doc()
    d.main = [(b'Shown ', b'', None), (b'hidden', B(92, 1), None), (b' shown.\r', b'', P)]
    out['hidden.doc'] = document(d)

    # Two framed paragraphs 2 inches from the margin, 2 inches wide, 1 inch down the page, with
    # a footnote in the second; paragraphs before and after outside the frame.
    frame = B(26) + u16(2880) + B(27) + u16(1440) + B(28) + u16(2880) + B(29, 0x10)
    d = Doc()
    d.main = [(b'Before the frame.\r', b'', P), (b'Framed one.\r', b'', (0, frame)), (b'Framed two', b'', None),
              (b'\x02', B(117, 1), None), (b'.\r', b'', (0, frame)), (b'After the frame.\r', b'', P)]
    d.footnote_refs = [(40, True)]
    d.footnotes = [[(b'\x02', B(117, 1), None), (b' Note in a frame.\r', b'', P)]]
    out['frames.doc'] = document(d)

    # A bordered frame: the box has the lines, the paragraph none of its own.
    d = Doc()
    d.main = [(b'Boxed in lines.\r', b'', (0, frame + B(38) + u16(3 << 3 | 1) + B(40) + u16(1 << 3 | 1))),
              (b'Plain after.\r', b'', P)]
    out['frame_border.doc'] = document(d)

    # A frame whose first paragraph is text and whose second holds a picture: the picture's own
    # box stands outside the text box.
    d = Doc()
    d.blob = pic
    d.main = [(b'Framed caption.\r', b'', (0, frame)), (b'Picture ', b'', None),
              (b'\x01', B(117, 1, 68, 4) + u32(768), None), (b' framed.\r', b'', (0, frame)),
              (b'After the frame.\r', b'', P)]
    out['frame_picture.doc'] = document(d)

    # Page layout: the page number at the bottom right, line numbers every 5 lines restarting
    # on each page, a half-inch gutter, widow control and a half-inch hyphenation zone; kept
    # paragraphs, spaced, raised and lowered text, a drop capital.
    d = Doc()
    d.section_sprms = (B(148) + u16(15000) + B(149) + u16(10000) + B(152, 0, 154) + u16(5) + B(155) + u16(360) +
                       B(160) + u16(0) + B(170) + u16(720))
    d.dop = {0: B(0x02), 14: u16(720)}
    d.main = [(b'Kept together.\r', b'', (0, B(7, 1))), (b'Kept with the next.\r', b'', (0, B(8, 1))),
              (b'Spaced', B(96) + u16(40), None), (b' and ', b'', None), (b'raised', B(101) + u16(12), None),
              (b' or ', b'', None), (b'lowered', B(101) + u16(0xFFF4), None), (b' or ', b'', None),
              (b'barely', B(101) + u16(2), None), (b' moved.\r', b'', P),
              (b'D', B(99) + u16(60), None), (b'\r', b'', (0, B(46) + u16(3 << 3 | 1) + frame)),
              (b'rop capital.\r', b'', P)]
    out['layout.doc'] = document(d)

    # Automatic numbers: a bulleted paragraph, two of a one-level list, and fields: a button
    # that shows its text, a button around a page number, a numbering field and a field known
    # only by its kind in the field table, whose result is a note on the document.
    def anld(nfc, before, after, text):
        return bytes([nfc, before, after, 0x08, 0, 0, 1, 0x80, 0, 0]) + u16(1) + u16(360) + bytes(6) + \
            text.ljust(32, b'\0')
    bullet = anld(23, 1, 0, b'\xb7')
    arabic = anld(0, 0, 1, b'.')
    F = lambda code: (code, B(117, 1), None)
    d = Doc()
    d.main = [(b'Bulleted item\r', b'', (0, B(13, 11, 12, len(bullet)) + bullet)),
              (b'Numbered one\r', b'', (0, B(13, 10, 12, len(arabic)) + arabic)),
              (b'Numbered two\r', b'', (0, B(13, 10, 12, len(arabic)) + arabic)),
              F(b'\x13'), (b' GOTOBUTTON Target Press here ', b'', None), F(b'\x15'), (b' then ', b'', None),
              F(b'\x13'), (b' GOTOBUTTON Dest ', b'', None), F(b'\x13'), (b' PAGE ', b'', None), F(b'\x14'),
              (b'7', b'', None), F(b'\x15'), (b' page ', b'', None), F(b'\x15'), (b'.\r', b'', P),
              F(b'\x13'), (b' AUTONUM ', b'', None), F(b'\x15'), (b' First by number, by ', b'', None),
              F(b'\x13'), (b' INFO Author ', b'', None), F(b'\x14'), (b'Jane Writer', b'', None), F(b'\x15'),
              (b'.\r', b'', P)]
    # The field table gives the kind of the field known only by it.
    text = b''.join(r[0] for r in d.main)
    info = text.index(b'\x13 INFO')
    sep = text.index(b'\x14', info)
    end = text.index(b'\x15', sep)
    d.fields = [(info, 0x13, 14), (sep, 0x14, 14), (end, 0x15, 14)]
    out['numbering.doc'] = document(d)

    # Headings numbered by the section's outline list: level 1 "1.", level 2 with the number
    # above it, "1.1"; a paragraph without a level between them leaves the count alone.
    def anlv(nfc, before, after, prev):
        return bytes([nfc, before, after, 0x04 if prev else 0, 0, 0]) + u16(0) + u16(0) + u16(1) + u16(0) + u16(0)
    olst = anlv(0, 0, 1, False) + anlv(0, 0, 0, True) + b''.join(anlv(0, 0, 0, False) for _ in range(7))
    olst += bytes(4) + b'.'.ljust(64, b'\0')
    d = Doc()
    d.section_sprms = B(133, len(olst)) + olst
    d.main = [(b'Heading one\r', b'', (0, B(13, 1))), (b'Sub one\r', b'', (0, B(13, 2))), (b'Body text.\r', b'', P),
              (b'Sub two\r', b'', (0, B(13, 2))), (b'Heading two\r', b'', (0, B(13, 1))),
              (b'Sub three\r', b'', (0, B(13, 2)))]
    out['outline.doc'] = document(d)

    d = Doc()
    d.main = [(b'Secret text.\r', b'', P)]
    d.flags = 0x0100
    out['encrypted.doc'] = document(d)

    # Fields inside instructions: a condition whose instruction holds a merge field (the
    # condition's words and the field inside, in braces, go into one comment; the result shows),
    # and a quotation of a field holding another, whose last result shows once more.
    F = lambda code: (code, B(117, 1), None)
    d = Doc()
    d.main = [(b'Pick ', b'', None), F(b'\x13'), (b' IF ', b'', None), F(b'\x13'), (b' MERGEFIELD Name ', b'', None),
              F(b'\x14'), (b'Jane', b'', None), F(b'\x15'), (b' = "Jane" "hi" "bye" ', b'', None), F(b'\x14'),
              (b'hi', b'', None), F(b'\x15'), (b'.\r', b'', P),
              (b'Said ', b'', None), F(b'\x13'), (b' QUOTE ', b'', None), F(b'\x13'), (b' REF a ', b'', None),
              F(b'\x14'), (b'one', b'', None), F(b'\x13'), (b' REF b ', b'', None), F(b'\x14'),
              (b'two', b'', None), F(b'\x15'), F(b'\x15'), F(b'\x15'), (b' end.\r', b'', P)]
    out['nested.doc'] = document(d)

    # Fields inside instructions of fields with results of their own: a quotation shows its
    # result once (not the field inside, nor its switch); a condition with two fields inside
    # keeps its whole instruction in one comment.
    d = Doc()
    d.main = [(b'Title: ', b'', None), F(b'\x13'), (b' QUOTE ', b'', None), F(b'\x13'), (b' REF name ', b'', None),
              F(b'\x14'), (b'Jane', b'', None), F(b'\x15'), (b' \\* MERGEFORMAT ', b'', None), F(b'\x14'),
              (b'Jane', b'', None), F(b'\x15'), (b'.\r', b'', P),
              (b'Check ', b'', None), F(b'\x13'), (b' IF ', b'', None), F(b'\x13'), (b' REF a ', b'', None), F(b'\x14'),
              (b'1', b'', None), F(b'\x15'), (b' = ', b'', None), F(b'\x13'), (b' REF b ', b'', None), F(b'\x14'),
              (b'1', b'', None), F(b'\x15'), (b' "same" "other" ', b'', None), F(b'\x14'), (b'same', b'', None),
              F(b'\x15'), (b'.\r', b'', P)]
    out['nested_result.doc'] = document(d)

    # A master document: two subdocuments, the second one at the same place as a bookmark.
    d = Doc()
    d.main = [(b'Master text.\r', b'', P), (b'Between the parts.\r', b'', P), (b'End.\r', b'', P)]
    d.subdocs = [(13, 'C:\\DOCS\\PART1.DOC'), (32, 'PART2.DOC')]
    d.bookmarks = [('second', 32, 36)]
    out['subdocs.doc'] = document(d)

    # Property pages listed out of order in the bin tables (as past the format's page numbers):
    # read as when they are listed in order.
    for name, reverse in (('pages_in_order.doc', False), ('pages_reversed.doc', True)):
        d = Doc()
        d.main = []
        for i in range(400):
            d.main.append((b'Run %d ' % i, B(85, i % 2), None))
            d.main.append((b'ends paragraph %d.\r' % i, B(86, i % 3 == 0), (0, B(5, i % 3))))
        d.reverse_bins = reverse
        out[name] = document(d)

    # A footnote and an annotation whose references lie in a table cell: the note keeps its own
    # table state, the row goes on after it.
    tdef = bytes([2]) + u16(0) + u16(2880) + u16(5760) + b'\0' * 20
    row = (0, B(24, 1, 25, 1, 190) + u16(len(tdef) + 1) + tdef)
    cell = (0, B(24, 1))
    d = Doc()
    d.main = [(b'Before.\r', b'', P), (b'Cell', b'', None), (b'\x02', B(117, 1), None), (b' one\x07', b'', cell),
              (b'Two\x07', b'', cell), (b'\x07', b'', row), (b'After.\r', b'', P)]
    d.footnote_refs = [(12, True)]
    d.footnotes = [[(b'\x02', B(117, 1), None), (b' Note in a cell.\r', b'', P)]]
    out['notecell.doc'] = document(d)
    d = Doc()
    d.main = [(b'Before.\r', b'', P), (b'Cell', b'', None), (b'\x05', B(117, 1), None), (b' one\x07', b'', cell),
              (b'Two\x07', b'', cell), (b'\x07', b'', row), (b'After.\r', b'', P)]
    d.annotation_refs = [12]
    d.annotations = [[(b'\x05', B(117, 1), None), (b'Comment in a cell.\r', b'', P)]]
    out['annotcell.doc'] = document(d)

    # Hidden text on both sides of a footnote reference, the reference hidden too.
    d = Doc()
    d.main = [(b'Shown ', b'', None), (b'secret ', B(92, 1), None), (b'\x02', B(92, 1, 117, 1), None),
              (b' more', B(92, 1), None), (b' shown.\r', b'', P)]
    d.footnote_refs = [(13, True)]
    d.footnotes = [[(b'\x02', B(117, 1), None), (b' The note.\r', b'', P)]]
    out['hidden_noteref.doc'] = document(d)

    # Cells whose paragraphs are centred or right-aligned.
    d = Doc()
    d.main = [(b'Before.\r', b'', P), (b'Left cell\x07', b'', cell), (b'Centred cell\x07', b'', (0, B(24, 1, 5, 1))),
              (b'\x07', b'', row), (b'Centred again\x07', b'', (0, B(24, 1, 5, 1))),
              (b'Right cell\x07', b'', (0, B(24, 1, 5, 2))), (b'\x07', b'', row), (b'After.\r', b'', P)]
    out['cellalign.doc'] = document(d)

    d = Doc()
    d.main = [(b'A container whose FAT needs a DIFAT sector.\r', b'', P)]
    out['difat.doc'] = document(d, fat_sectors_min=110)
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in fixtures().items():
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
