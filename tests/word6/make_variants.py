#!/usr/bin/python3
# make_variants.py - writes Word 6/95 documents the way real saves lay them out, into the folder
# given: fast saves of many pieces out of file order, several property pages, other code pages,
# sub-stories of every kind, and containers of 4096-byte sectors, DIFAT chains and large directories.
import os
import random
import struct
import sys

END, FREE, FATSECT, DIFSECT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFC


def u16(v): return struct.pack('<H', v & 0xFFFF)
def u32(v): return struct.pack('<I', v & 0xFFFFFFFF)


def cfb_key(name):
    return (len(name), name.upper())


def container(streams, shift=9, order_seed=None, extra_entries=0, min_fat=0, truncate=False):
    """streams: list of (path, bytes); paths with '/' make storages. Streams under 4096 bytes go
    to the mini stream. The directory is a binary tree of each storage's children by the
    container's name order, with the entries themselves stored in a shuffled order. The FAT
    comes first, the streams after the directory, the last stream given last in the file; with
    `truncate` the file ends where that stream's data ends, inside its last sector."""
    ss = 1 << shift
    per = ss // 4
    names = [p for p, _ in streams[:-1]] + ['Filler%03d' % i for i in range(extra_entries)] + [streams[-1][0]]
    datas = dict(streams)
    mini, minifat, big = b'', [], []
    placed = {}
    for p in names:
        data = datas.get(p, b'x' * 10)
        if len(data) < 4096:
            n = max(1, (len(data) + 63) // 64)
            start = len(mini) // 64
            mini += data.ljust(n * 64, b'\0')
            minifat += [start + i + 1 if i + 1 < n else END for i in range(n)]
            placed[p] = ('mini', start, len(data))
        else:
            big.append(p)
    count = lambda nbytes: (nbytes + ss - 1) // ss
    nodes_estimate = len(names) + 8
    dir_n = count(nodes_estimate * 128)
    data_n = count(len(mini)) + count(len(minifat) * 4) + dir_n + sum(count(len(datas[p])) for p in big)
    nfat = max(min_fat, 1)
    while True:
        ndif = 0 if nfat <= 109 else (nfat - 109 + per - 2) // (per - 1)
        if nfat * per >= data_n + nfat + ndif:
            break
        nfat += 1
    fat = [FATSECT] * nfat + [DIFSECT] * ndif
    sectors = [None] * (nfat + ndif)

    def place(data):
        n = max(1, count(len(data)))
        first = len(sectors)
        for i in range(n):
            sectors.append(data[i * ss:(i + 1) * ss].ljust(ss, b'\0'))
            fat.append(first + i + 1 if i + 1 < n else END)
        return first
    root_start = place(mini) if mini else END
    minifat_start = place(b''.join(u32(v) for v in minifat)) if minifat else END
    minifat_count = count(len(minifat) * 4)
    dir_first = len(sectors)
    for i in range(dir_n):
        sectors.append(None)
        fat.append(dir_first + i + 1 if i + 1 < dir_n else END)
    for p in big:
        placed[p] = ('big', place(datas[p]), len(datas[p]))

    nodes = [('Root Entry', 5, root_start, len(mini), None, ())]
    seen = {(): 0}
    for p in names:
        _, start, size = placed[p]
        parts = tuple(p.split('/'))
        for k in range(1, len(parts)):
            if parts[:k] not in seen:
                seen[parts[:k]] = len(nodes)
                nodes.append((parts[k - 1], 1, 0, 0, parts[:k - 1], parts[:k]))
        seen[parts] = len(nodes)
        nodes.append((parts[-1], 2, start, size, parts[:-1], parts))
    assert len(nodes) * 128 <= dir_n * ss
    perm = list(range(1, len(nodes)))
    if order_seed is not None:
        random.Random(order_seed).shuffle(perm)
    slot = {0: 0}
    for i, n in enumerate(perm):
        slot[n] = i + 1
    left, right, child = {}, {}, {}

    def tree(items):
        if not items:
            return FREE
        mid = len(items) // 2
        node = items[mid]
        left[node] = tree(items[:mid])
        right[node] = tree(items[mid + 1:])
        return slot[node]
    for path, idx in seen.items():
        kids = [j for j in range(1, len(nodes)) if nodes[j][4] == path]
        kids.sort(key=lambda j: cfb_key(nodes[j][0]))
        child[idx] = tree(kids)
    stored = [None] * len(nodes)
    for j in range(len(nodes)):
        name, typ, start, size, _, path = nodes[j]
        n = name.encode('utf-16-le') + b'\0\0'
        c = child.get(j, FREE) if typ != 2 else FREE
        stored[slot[j]] = (n.ljust(64, b'\0') + u16(len(n)) + bytes([typ, 1]) + u32(left.get(j, FREE)) +
                           u32(right.get(j, FREE)) + u32(c) + b'\0' * 36 + u32(start) + u32(size) + u32(0))
    d = b''.join(stored)
    while len(d) < dir_n * ss:
        d += b'\0' * 64 + u16(0) + bytes([0, 0]) + u32(FREE) * 3 + b'\0' * 48
    for i in range(dir_n):
        sectors[dir_first + i] = d[i * ss:(i + 1) * ss]

    fat += [FREE] * (nfat * per - len(fat))
    for i in range(nfat):
        sectors[i] = b''.join(u32(v) for v in fat[i * per:(i + 1) * per])
    fat_pos = list(range(nfat))
    dif_pos = list(range(nfat, nfat + ndif))
    rest = fat_pos[109:]
    for k in range(ndif):
        part = rest[k * (per - 1):(k + 1) * (per - 1)]
        nxt = dif_pos[k + 1] if k + 1 < ndif else END
        sectors[nfat + k] = b''.join(u32(v) for v in part) + u32(FREE) * (per - 1 - len(part)) + u32(nxt)
    head_fat = fat_pos[:109] + [FREE] * (109 - min(109, nfat))
    header = (b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + b'\0' * 16 + u16(0x3E) + u16(4 if shift == 12 else 3) +
              u16(0xFFFE) + u16(shift) + u16(6) + b'\0' * 6 + u32(dir_n if shift == 12 else 0) +
              u32(nfat) + u32(dir_first) + u32(0) + u32(4096) + u32(minifat_start) + u32(minifat_count) +
              u32(dif_pos[0] if ndif else END) + u32(ndif) + b''.join(u32(v) for v in head_fat))
    assert len(header) == 512
    out = header.ljust(ss, b'\0') + b''.join(sectors)
    last = streams[-1][0]
    if truncate and placed[last][0] == 'big':
        out = out[:ss + placed[last][1] * ss + placed[last][2]]
    return out


class Story:
    """Paragraphs of (runs, papx); a run is (text, chpx sprms); papx is (style, sprms)."""

    def __init__(self, paras=None):
        self.paras = paras or []

    def text(self):
        return b''.join(t for runs, _ in self.paras for t, _ in runs)


def para(text, chpx=b'', papx=(0, b''), mark=b'\r'):
    return ([(text + mark, chpx)], papx)


def fkp_pages(entries, paragraph, first_page):
    """entries: sorted (fc, fc_end, props) covering the text. Returns (pages, bin table)."""
    pages, bins = [], []
    i = 0
    while i < len(entries):
        page = bytearray(512)
        chosen, top, data = [], 511, []
        while i < len(entries):
            a, b, s = entries[i]
            if paragraph:
                istd, sprms = s
                body = u16(istd) + sprms
                if len(body) % 2:
                    body += b'\0'
                blob = bytes([len(body) // 2]) + body
            else:
                blob = bytes([len(s)]) + s if s else b''
            n = len(chosen) + 1
            need_top = top - len(blob)
            need_top -= need_top % 2
            table_end = 4 * (n + 1) + (7 if paragraph else 1) * n
            if blob and need_top < table_end or n > 100:
                break
            if not blob and table_end > top:
                break
            if blob:
                top = need_top
                page[top:top + len(blob)] = blob
                data.append(top // 2)
            else:
                data.append(0)
            chosen.append(entries[i])
            i += 1
        n = len(chosen)
        assert n, 'a property list does not fit a page'
        for k, (a, b, _) in enumerate(chosen):
            page[4 * k:4 * k + 4] = u32(a)
        page[4 * n:4 * n + 4] = u32(chosen[-1][1])
        base = 4 * (n + 1)
        for k, w in enumerate(data):
            page[base + (7 * k if paragraph else k)] = w
        page[511] = n
        pages.append(bytes(page))
        bins.append((chosen[0][0], chosen[-1][1], first_page + len(pages) - 1))
    return pages, bins


class Word6:
    def __init__(self):
        self.main = Story()
        self.footnotes = []    # (reference cp in main, automatic, Story)
        self.endnotes = []
        self.annotations = []  # (reference cp, Story)
        self.headers = []      # Story per header story, in table order
        self.separators = 0    # DOP bits of separator stories before the headers
        self.sections = [b'']  # section sprms; sections end at the 12s in the main text
        self.fonts = [(0x12, 0, b'Times New Roman'), (0x22, 2, b'Symbol'), (0x22, 0, b'Arial')]
        self.styles = []       # (sti, name, para sprms, char sprms)
        self.version = 104
        self.lid = 0x409
        self.pieces = None     # None: saved in full; else a list of cut positions (cps)
        self.piece_order = None
        self.piece_prms = {}   # piece index -> modifier word
        self.grpprls = []      # property lists of the complex part
        self.flags = 0
        self.extra_streams = []
        self.fields = []
        self.dot = False
        self.macros = Story()
        self.empty_pieces = []
        self.wide = False

    def stories(self):
        return [self.main, Story([p for _, _, s in self.footnotes for p in s.paras]),
                Story([p for s in self.headers for p in s.paras]), self.macros,
                Story([p for _, s in self.annotations for p in s.paras]),
                Story([p for _, _, s in self.endnotes for p in s.paras])]


def B(*codes): return bytes(codes)


def units(data, wide):
    """The characters of 8-bit text: bytes, or in wide text (Far-East editions) double-byte codes
    of code page 932 and single bytes, each stored in two bytes."""
    if not wide:
        return list(data)
    out, i = [], 0
    while i < len(data):
        b = data[i]
        if (0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC) and i + 1 < len(data):
            out.append(b << 8 | data[i + 1])
            i += 2
        else:
            out.append(b)
            i += 1
    return out


def build(doc):
    stories = doc.stories()
    ccp = [len(units(s.text(), doc.wide)) for s in stories]
    paras = [p for s in stories for p in s.paras]
    if any(ccp[1:]):
        paras = paras + [([(b'\r', b'')], (0, b''))]  # the closing mark after the sub-stories
    # Character and paragraph properties of every character position.
    text = []
    cprops, pmarks = [], []  # per cp: chpx; paragraph (start, end, papx)
    for runs, papx in paras:
        start = len(text)
        for t, c in runs:
            u = units(t, doc.wide)
            text += u
            cprops += [c] * len(u)
        pmarks.append((start, len(text), papx))
    width = 2 if doc.wide else 1
    n = len(text)
    FIRST = 768
    cuts = [0] + sorted(c for c in set(doc.pieces or []) if 0 < c < n) + [n]
    cuts = sorted(cuts + [c for c in doc.empty_pieces if 0 < c < n])  # a piece of no characters
    spans = [(cuts[i], cuts[i + 1]) for i in range(len(cuts) - 1)]
    order = doc.piece_order if doc.pieces is not None and doc.piece_order else list(range(len(spans)))
    stream = bytearray(b'\0' * FIRST)
    fc_of_piece = {}
    for k, i in enumerate(order):
        if doc.pieces is not None and k:
            stream += b' deleted words of an earlier save \r'  # text no piece refers to
        fc_of_piece[i] = len(stream)
        a, b = spans[i]
        stream += b''.join(u16(c) for c in text[a:b]) if doc.wide else bytes(text[a:b])
    text_end = len(stream)
    while len(stream) % 512:
        stream.append(0)

    def fc(cp):
        for i, (a, b) in enumerate(spans):
            if a <= cp < b:
                return fc_of_piece[i] + (cp - a) * width
        raise ValueError(cp)
    # Runs in stream order; the bytes between pieces keep plain properties.
    per_fc = {}
    para_fc = {}
    for cp in range(n):
        for k in range(width):
            per_fc[fc(cp) + k] = cprops[cp]
    for a, b, papx in pmarks:
        for cp in range(a, b):
            for k in range(width):
                para_fc[fc(cp) + k] = (papx, cp == b - 1 and k == width - 1)

    def runs_of(table, default):
        out = []
        for f in range(FIRST, text_end):
            v = table.get(f, default)
            if out and out[-1][1] == f and out[-1][2] == v:
                out[-1][1] = f + 1
            else:
                out.append([f, f + 1, v])
        return [tuple(r) for r in out]
    chp_runs = runs_of(per_fc, b'')
    # A paragraph run in stream order ends at a mark or at a piece's end: where the mark lies in
    # another piece, the run keeps the properties an earlier save gave it (centred here).
    pruns, cur = [], None
    piece_ends = set(fc_of_piece[i] + (spans[i][1] - spans[i][0]) * width for i in range(len(spans)))
    for f in range(FIRST, text_end):
        v = para_fc.get(f)
        if cur is None:
            cur = [f, f]
        cur[1] = f + 1
        nxt = para_fc.get(f + 1)
        if (v and v[1]) or f + 1 in piece_ends or f + 1 == text_end or (v is None) != (nxt is None):
            if v and v[1]:
                props = v[0]
            elif v:
                props = (v[0][0], v[0][1] + B(5, 2))  # the paragraph's as an earlier save left them
            else:
                props = (0, b'')
            pruns.append((cur[0], cur[1], props))
            cur = None
    chp_pages, chp_bins = fkp_pages(chp_runs, False, len(stream) // 512)
    stream += b''.join(chp_pages)
    pap_pages, pap_bins = fkp_pages(pruns, True, len(stream) // 512)
    stream += b''.join(pap_pages)

    tables = bytearray()

    def table(data):
        off = len(stream) + len(tables)
        tables.extend(data)
        if len(tables) % 2:
            tables.append(0)
        return off, len(data)

    def plc(cps, entries=b''):
        return b''.join(u32(c) for c in cps) + entries

    def std(sti, kind, base, name, para_sprms, chars, istd):
        s = u16(sti) + u16(kind | base << 4) + u16((2 if kind == 1 else 1) | istd << 4) + u16(0)
        s += bytes([len(name)]) + name.encode('latin-1') + b'\0'
        if len(s) % 2:
            s += b'\0'
        if kind == 1:
            s += u16(2 + len(para_sprms)) + u16(istd) + para_sprms
            if len(s) % 2:
                s += b'\0'
        s += u16(len(chars)) + chars
        if len(s) % 2:
            s += b'\0'
        return u16(len(s)) + s
    stds = std(0, 1, 0xFFF, 'Normal', b'', b'', 0)
    for i, (sti, name, ps, cs) in enumerate(doc.styles):
        stds += std(sti, 1, 0, name, ps, cs, i + 1)
    stsh = table(u16(14) + u16(1 + len(doc.styles)) + u16(8) + u16(1) + u16(0) * 4 + stds)
    ffn = b''
    for ff, chs, name in doc.fonts:
        e = bytes([ff]) + u16(400) + bytes([chs, 0]) + name + b'\0'
        ffn += bytes([len(e)]) + e
    fonts = table(u16(len(ffn) + 2) + ffn)
    # Sections end after each 12 of the main text that the document marks as a section end.
    main = units(stories[0].text(), doc.wide)
    ends = [i + 1 for i, ch in enumerate(main) if ch == 12][:len(doc.sections) - 1]
    starts = [0] + ends
    seds = b''
    for sp in doc.sections:
        off = table(u16(len(sp)) + sp)[0] if sp else 0xFFFFFFFF
        seds += u16(0) + u32(off) + u16(0) + u32(0xFFFFFFFF)
    sed = table(plc(starts + [ccp[0] + 1], seds))
    chp_bin = table(plc([b[0] for b in chp_bins] + [chp_bins[-1][1]], b''.join(u16(b[2]) for b in chp_bins)))
    pap_bin = table(plc([b[0] for b in pap_bins] + [pap_bins[-1][1]], b''.join(u16(b[2]) for b in pap_bins)))
    dop = bytearray(84)
    dop[1] = doc.separators
    dop[10:12] = u16(720)
    dop[2:4] = u16(1 << 2)
    dop[52:54] = u16(1 << 2)
    dop_t = table(bytes(dop))

    def story_starts(stories_list):
        out, at = [], 0
        for s in stories_list:
            out.append(at)
            at += len(s.text())
        return out + [at, at]
    fnd_ref = fnd_txt = edn_ref = edn_txt = atn_ref = atn_txt = hdd = (0, 0)
    if doc.footnotes:
        fnd_ref = table(plc([c for c, _, _ in doc.footnotes] + [ccp[0] + 1], b''.join(u16(a) for _, a, _ in doc.footnotes)))
        fnd_txt = table(plc(story_starts([s for _, _, s in doc.footnotes])))
    if doc.endnotes:
        edn_ref = table(plc([c for c, _, _ in doc.endnotes] + [ccp[0] + 1], b''.join(u16(a) for _, a, _ in doc.endnotes)))
        edn_txt = table(plc(story_starts([s for _, _, s in doc.endnotes])))
    if doc.annotations:
        atrd = b'\x02\0' + b'AB'.ljust(18, b'\0') + u16(0) + u16(0) + u16(0) + u32(0xFFFFFFFF)
        atrd = atrd[:30]
        atn_ref = table(plc([c for c, _ in doc.annotations] + [ccp[0] + 1], atrd * len(doc.annotations)))
        atn_txt = table(plc(story_starts([s for _, s in doc.annotations])))
    if doc.headers:
        hdd = table(plc(story_starts(doc.headers)))
    fld = (0, 0)
    if doc.fields:
        fld = table(plc([c for c, _, _ in doc.fields] + [ccp[0] + 1], b''.join(bytes([ch, t]) for _, ch, t in doc.fields)))
    clx = (0, 0)
    if doc.pieces is not None:
        c = b''.join(b'\x01' + u16(len(g)) + g for g in doc.grpprls)
        pcds = b''.join(u16(0 if spans[i][1] > spans[i][0] and text[spans[i][1] - 1] in (13, 7) else 1) + u32(fc_of_piece[i]) +
                        u16(doc.piece_prms.get(i, 0)) for i in range(len(spans)))
        plcpcd = plc(cuts, pcds)
        clx = table(c + b'\x02' + u32(len(plcpcd)) + plcpcd)
    assoc = table(u16(0) + b'\0' + b'\x06Normal' + b'\x0cA test title' + b'\0' + b'\0' + b'\0' + b'\x06Tester')
    stream += tables

    fib = bytearray(682)
    fib[0:2] = u16(0xA5DC)
    fib[2:4] = u16(doc.version)
    fib[4:6] = u16(0x65 if doc.version == 101 else 0xE057)
    fib[6:8] = u16(doc.lid)
    fib[10:12] = u16(doc.flags | (0x0034 if doc.pieces is not None else 0) | (1 if doc.dot else 0) |
                     (0x1000 if doc.wide else 0))
    fib[12:14] = u16(101)
    fib[24:28] = u32(FIRST)
    fib[28:32] = u32(text_end)
    fib[32:36] = u32(len(stream))
    for i, c in enumerate(ccp):
        fib[52 + 4 * i:56 + 4 * i] = u32(c)

    def put(off, v): fib[off:off + 8] = u32(v[0]) + u32(v[1])
    put(96, stsh)
    put(104, fnd_ref)
    put(112, fnd_txt)
    put(120, atn_ref)
    put(128, atn_txt)
    put(136, sed)
    put(176, hdd)
    put(184, chp_bin)
    put(192, pap_bin)
    put(208, fonts)
    put(216, fld)
    put(336, dop_t)
    fib[344:348] = u32(assoc[0])
    fib[348:350] = u16(assoc[1])
    put(352, clx)
    fib[398:400] = u16(len(chp_pages))
    fib[400:402] = u16(len(pap_pages))
    put(466, edn_ref)
    put(474, edn_txt)
    stream[0:682] = fib
    return bytes(stream)


def words(k, seed):
    r = random.Random(seed)
    vocab = ('alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa '
             'quebec romeo sierra tango uniform victor whiskey xray yankee zulu').split()
    return ' '.join(r.choice(vocab) + str(r.randrange(100)) for _ in range(k)).encode()


def doc_file(doc, **kw):
    word = build(doc)
    word = word.ljust(max(len(word), 4096), b'\0')
    return container([('\x01CompObj', b'\x01\x00\xfe\xff' + bytes(100))] + doc.extra_streams + [('WordDocument', word)], **kw)


def variants():
    out = {}
    # A long fast save: many pieces cut mid-word, mid-run and mid-paragraph, stored in a shuffled
    # order, with modifiers on some pieces, runs crossing pieces, several property pages.
    d = Word6()
    d.main = Story([([(words(6, i) + b' ', b''), (words(5, i + 50) + b' ', B(85, 1)),
                      (words(4, i + 90) + b'\r', B(86, 1) if i % 3 else b'')], (0, B(5, i % 3)))
                    for i in range(60)])
    n = len(d.main.text())
    r = random.Random(7)
    d.pieces = sorted(r.sample(range(1, n), 40))
    d.piece_order = list(range(41))
    r.shuffle(d.piece_order)
    d.grpprls = [B(85, 1), B(86, 1, 93, 2, 0), B(5, 1)]
    d.piece_prms = {i: ((i % 3) << 1 | 1) if i % 2 else (85 << 1 | 1 << 8) for i in range(0, 41, 3)}
    out['v_fastsave_many.doc'] = doc_file(d)
    modifiers = d.piece_prms
    d.piece_prms = {}
    out['v_fastsave_plain.doc'] = doc_file(d)  # the same pieces without modifiers
    d.piece_prms = modifiers

    # The same text saved in full, as a reference of the same words.
    d.pieces = None
    d.piece_order = None
    out['v_full_many.doc'] = doc_file(d)

    # A fast save of one piece only (the complex flag on a simple layout), as a template.
    d = Word6()
    d.main = Story([para(b'A template saved with the complex flag and one piece.'), para(b'Second line of it.')])
    d.pieces = []
    d.dot = True
    out['v_complex_one.dot'] = doc_file(d)

    # Cyrillic and Czech in fonts of their character sets, and in a default font under the
    # document's language.
    d = Word6()
    d.fonts += [(0x22, 204, b'Arial Cyr'), (0x22, 238, b'Arial CE')]
    d.main = Story([([('Съешь же ещё этих мягких французских булок'.encode('cp1251') + b'\r', B(93, 3, 0))], (0, b'')),
                    ([('Příliš žluťoučký kůň úpěl ďábelské ódy'.encode('cp1250') + b'\r', B(93, 4, 0))], (0, b''))])
    out['v_charsets.doc'] = doc_file(d)
    d = Word6()
    d.lid = 0x419
    d.main = Story([para('Съешь же ещё этих мягких французских булок да выпей чаю'.encode('cp1251'))])
    out['v_russian_lid.doc'] = doc_file(d)
    d = Word6()
    d.lid = 0x405
    d.main = Story([para('Příliš žluťoučký kůň úpěl ďábelské ódy'.encode('cp1250'))])
    out['v_czech_lid.doc'] = doc_file(d)

    # Far-East: Shift-JIS text in a font of that character set, and under a Japanese language id.
    d = Word6()
    d.lid = 0x411
    d.fonts += [(0x11, 128, 'ＭＳ 明朝'.encode('cp932'))]
    d.main = Story([([(b'Japanese ', b''), ('日本語の文章です。表示'.encode('cp932') + b' ', B(93, 3, 0)),
                      (b'and more text\r', b'')], (0, b''))])
    out['v_japanese.doc'] = doc_file(d)
    d = Word6()
    d.lid = 0x411
    d.main = Story([para(b'Japanese ' + '日本語の文章です。表示'.encode('cp932') + b' end')])
    out['v_japanese_lid.doc'] = doc_file(d)

    # The Far-East editions' own form: two bytes a character, a Shift-JIS code or a single byte;
    # saved in full and fast-saved.
    d = Word6()
    d.lid = 0x411
    d.wide = True
    d.fonts += [(0x11, 128, 'ＭＳ 明朝'.encode('cp932'))]
    jp = '日本語の文章です。表示'.encode('cp932')
    d.main = Story([([(b'Wide ', b''), (jp + b' ', B(93, 3, 0)), (b'text in ', b''),
                      ('ｶﾀｶﾅ'.encode('cp932'), B(93, 3, 0)), (b' two\r', b'')], (0, b'')),
                    para(b'Second paragraph of wide text.')])
    out['v_wide.doc'] = doc_file(d)
    d.pieces = [3, 9, 20, 40]
    d.piece_order = [2, 0, 4, 1, 3]
    out['v_wide_fast.doc'] = doc_file(d)
    # The flag of two bytes a character on 8-bit text, saved in full and fast-saved.
    d = Word6()
    d.flags = 0x1000
    d.main = Story([para(b'Eight bit text under the flag of wide text.'), para(b'It reads as it is.')])
    out['v_flag_narrow.doc'] = doc_file(d)
    d.pieces = [10, 30]
    d.piece_order = [1, 2, 0]
    out['v_flag_narrow_fast.doc'] = doc_file(d)

    # Sub-stories of every kind: separators before the headers, headers and footers in two
    # sections, footnotes, endnotes and annotations.
    d = Word6()
    d.separators = 0x3F
    body = Story([([(b'First section with a note', b''), (b'\x02', B(117, 1)), (b' and an annotation', b''),
                    (b'\x05', B(117, 1)), (b' here.\r', b'')], (0, b'')),
                  ([(b'End of the first section\x0c', b'')], (0, b'')),
                  ([(b'Second section with an endnote', b''), (b'\x02', B(117, 1)), (b' done.\r', b'')], (0, b''))])
    d.main = body
    t = body.text()
    d.footnotes = [(t.index(b'\x02'), 1, Story([([(b'\x02', B(117, 1)), (b' Footnote words here.\r', b'')], (0, b''))]))]
    d.endnotes = [(t.rindex(b'\x02'), 1, Story([([(b'\x02', B(117, 1)), (b' Endnote words here.\r', b'')], (0, b''))]))]
    d.annotations = [(t.index(b'\x05'), Story([([(b'\x05', B(117, 1)), (b' Annotation words.\r', b'')], (0, b''))]))]
    seps = [Story([para(b'\x03', mark=b'\r')]), Story([para(b'\x04')]), Story([para(b'Continued notice')]),
            Story([para(b'\x03')]), Story([para(b'\x04')]), Story([para(b'Endnotes continued')])]
    d.headers = seps + [Story([para(b'Header one words')]), Story([para(b'Footer one words')]),
                        Story([para(b'Header two words')]), Story([para(b'Footer two words')])]
    d.sections = [B(153, 0x0A), B(153, 0x0A)]
    out['v_substories.doc'] = doc_file(d)
    d.pieces = [10, 40, len(t) + 5, len(t) + 30]
    d.piece_order = [4, 2, 0, 3, 1]
    out['v_substories_fast.doc'] = doc_file(d)

    # A template whose macro story lies between the headers and the annotations, with an endnote
    # after them, fast-saved with a piece of no characters.
    d = Word6()
    d.dot = True
    d.main = Story([([(b'Template text with an endnote', b''), (b'\x02', B(117, 1)), (b' and a comment', b''),
                      (b'\x05', B(117, 1)), (b' end.\r', b'')], (0, b''))])
    t = d.main.text()
    d.macros = Story([para(b'macro story bytes')])
    d.annotations = [(t.index(b'\x05'), Story([([(b'\x05', B(117, 1)), (b'Remark words.\r', b'')], (0, b''))]))]
    d.endnotes = [(t.index(b'\x02'), 1, Story([([(b'\x02', B(117, 1)), (b' Endnote after macros.\r', b'')], (0, b''))]))]
    out['v_macro_story.dot'] = doc_file(d)
    d.pieces = [8, 20, len(t) + 3]
    d.empty_pieces = [20]
    d.piece_order = [3, 1, 2, 0, 4]
    out['v_macro_story_fast.dot'] = doc_file(d)

    # A table of two rows, with the row marks in pieces of their own.
    d = Word6()
    cell = (0, B(24, 1))
    tdef = bytes([3]) + u16(0) + u16(2000) + u16(4000) + u16(6000) + b'\0' * 30
    row = (0, B(24, 1, 25, 1, 190) + u16(len(tdef) + 1) + tdef)
    cells = []
    for rnum in range(2):
        for c in range(3):
            cells.append(([(b'cell%d%d words' % (rnum, c) + b'\x07', b'')], cell))
        cells.append(([(b'\x07', b'')], row))
    d.main = Story([para(b'Before the table.')] + cells + [para(b'After the table.')])
    out['v_table.doc'] = doc_file(d)
    d.pieces = [5, 30, 45, 60, 75]
    d.piece_order = [5, 4, 3, 2, 1, 0]
    out['v_table_fast.doc'] = doc_file(d)
    # The same table in the wide text of the Far-East editions.
    d.pieces = None
    d.piece_order = None
    d.wide = True
    out['v_table_wide.doc'] = doc_file(d)
    # A row of more cell marks than its definition has cells.
    d = Word6()
    cells = [([(b'first cell\x07', b'')], cell), ([(b'second cell\x07', b'')], cell),
             ([(b'third cell\x07', b'')], cell), ([(b'fourth cell\x07', b'')], cell), ([(b'\x07', b'')], row)]
    d.main = Story([para(b'Before the table.')] + cells + [para(b'After the table.')])
    out['v_table_extra_cells.doc'] = doc_file(d)

    # Containers: 4096-byte sectors, a FAT beyond the header's 109 sectors, a large directory
    # stored out of name order, a short last sector, the WordDocument stream in the mini stream.
    d = Word6()
    d.main = Story([para(words(12, i)) for i in range(40)])
    extra = [('\x05SummaryInformation', bytes(300)), ('\x05DocumentSummaryInformation', bytes(5000)),
             ('ObjectPool/_123/CONTENTS', b'nested ' * 10), ('ObjectPool/_123/WordDocument', b'not this one' * 50)]
    d.extra_streams = extra
    out['v_sector4096.doc'] = doc_file(d, shift=12, order_seed=3)
    out['v_difat.doc'] = doc_file(d, min_fat=112, order_seed=5)
    out['v_directory.doc'] = doc_file(d, order_seed=11, extra_entries=60)
    out['v_short_tail.doc'] = doc_file(d, truncate=True)
    d.main = Story([para(b'A short document whose stream lies in the mini stream.')])
    d.extra_streams = []
    word = build(d)
    out['v_mini.doc'] = container([('\x01CompObj', bytes(90)), ('WordDocument', word)], order_seed=1)

    # An embedded object in a container of 4096-byte sectors: its storage holds a stream of the
    # mini stream and one of full sectors.
    compobj = (b'\x01\x00\xfe\xff\x03\x0a\x00\x00\xff\xff\xff\xff' + bytes(16) + u32(12) + b'Test Object\0' +
               u32(0) + u32(12) + b'Test.Object\0' + u32(0x71B239F4) + bytes(12))
    picinfo = bytes(20) + u32(2880) + u32(1440) + bytes(16) + u16(1000) + u16(0) + u16(1000) + bytes(14)
    ole2 = B(117, 1, 75, 1, 68, 4) + u32(7)
    d = Word6()
    d.main = Story([([(b'Object ', b''), (b'\x13', B(117, 1)), (b' EMBED Test.Object ', b''), (b'\x14', ole2),
                      (b'\x01', ole2), (b'\x15', B(117, 1)), (b' done.\r', b'')], (0, b''))])
    d.extra_streams = [('ObjectPool/_7/\x01CompObj', compobj), ('ObjectPool/_7/\x03PIC', picinfo),
                       ('ObjectPool/_7/\x03META', bytes(12) + bytes(range(100, 140))),
                       ('ObjectPool/_7/CONTENTS', b'large object contents ' * 400),
                       ('ObjectPool/_7/Small', b'small stream')]
    out['v_object4096.doc'] = doc_file(d, shift=12, order_seed=2)

    # An embedded Word document's own WordDocument stream, stored before the root's: the root's
    # is the document.
    inner = Word6()
    inner.main = Story([para(b'Embedded document text that is not the main one.')])
    d = Word6()
    d.main = Story([para(b'Main document text of the root.')])
    d.extra_streams = [('ObjectPool/_5/WordDocument', build(inner).ljust(4096, b'\0')),
                       ('ObjectPool/_5/\x01CompObj', bytes(90))]
    out['v_nested_word.doc'] = doc_file(d)

    # Word 6 as first released, and later editions.
    for v in (101, 103, 104, 105):
        d = Word6()
        d.version = v
        d.main = Story([para(b'Saved by an edition of version %d.' % v)])
        out['v_version%d.doc' % v] = doc_file(d)
    return out


def full_and_fast_saved(d, r):
    """The document saved in full, and fast-saved: its text cut into up to 30 pieces at random
    places and the pieces stored in a random order."""
    full = doc_file(d)
    n = sum(len(units(x.text(), d.wide)) for x in d.stories())
    k = r.randrange(1, min(30, n - 1))
    d.pieces = sorted(r.sample(range(1, n), k))
    d.piece_order = list(range(k + 1))
    r.shuffle(d.piece_order)
    return full, doc_file(d)


def random_pair(seed, wide=False):
    """A document of random paragraphs, table rows, footnotes and a header, saved in full and
    fast-saved with random cuts in a random order: both must give the same tokens. Wide: in
    the two-byte form of the Far-East editions, with Japanese runs."""
    r = random.Random(seed)
    d = Word6()
    if wide:
        d.wide = True
        d.lid = 0x411
        d.fonts += [(0x11, 128, 'ＭＳ 明朝'.encode('cp932'))]
    paras = []
    cell = (0, B(24, 1))
    for i in range(r.randrange(3, 25)):
        if r.random() < 0.15:
            n = r.randrange(1, 4)
            tdef = bytes([n]) + b''.join(u16(1000 * j) for j in range(n + 1)) + b'\0' * (10 * n)
            row = (0, B(24, 1, 25, 1, 190) + u16(len(tdef) + 1) + tdef)
            for j in range(n):
                paras.append(([(words(r.randrange(1, 4), seed * 100 + i * 7 + j) + b'\x07',
                                B(85, 1) if r.random() < .3 else b'')], cell))
            paras.append(([(b'\x07', b'')], row))
        else:
            runs = [(words(r.randrange(1, 6), seed * 100 + i * 3 + j) + b' ', r.choice([b'', B(85, 1), B(86, 1), B(85, 1, 86, 1)]))
                    for j in range(r.randrange(1, 4))]
            if wide:
                runs.insert(r.randrange(len(runs) + 1), ('日本語の文章%dです'.encode('cp932') % i, r.choice([B(93, 3, 0), B(93, 3, 0, 85, 1)])))
            runs[-1] = (runs[-1][0] + b'\r', runs[-1][1])
            if r.random() < 0.3:
                runs.insert(1, (b'\x02', B(117, 1)))
            paras.append((runs, (0, r.choice([b'', B(5, 1), B(5, 2)]))))
    d.main = Story(paras)
    t = d.main.text()
    marks = [i for i, ch in enumerate(units(t, d.wide)) if ch == 2]
    d.footnotes = [(p, 1, Story([([(b'\x02', B(117, 1)), (b' note %d words\r' % j, b'')], (0, b''))]))
                   for j, p in enumerate(marks)]
    if r.random() < 0.5:
        d.headers = [Story([para(b'Header words %d' % seed)])]
        d.sections = [B(153, 0x02)]
    return full_and_fast_saved(d, r)


def random_sections_pair(seed):
    """Random sections, each with its header, and annotations, saved in full and fast-saved;
    the odd seeds in wide text."""
    r = random.Random(seed)
    d = Word6()
    d.wide = seed % 2 == 1
    if d.wide:
        d.lid = 0x411
        d.fonts += [(0x11, 128, 'ＭＳ 明朝'.encode('cp932'))]
    paras = []
    sections = r.randrange(1, 4)
    for k in range(sections):
        for i in range(r.randrange(1, 6)):
            runs = [(words(r.randrange(1, 6), seed * 100 + i * 3 + j + k * 50) + b' ', r.choice([b'', B(85, 1)]))
                    for j in range(r.randrange(1, 3))]
            if d.wide and r.random() < .5:
                runs.append(('日本語%d'.encode('cp932') % i, B(93, 3, 0)))
            if r.random() < .3:
                runs.insert(1, (b'\x05', B(117, 1)))
            runs[-1] = (runs[-1][0] + b'\r', runs[-1][1])
            paras.append((runs, (0, r.choice([b'', B(5, 1)]))))
        if k < sections - 1:
            paras.append(([(b'end of section %d\x0c' % k, b'')], (0, b'')))
    d.main = Story(paras)
    marks = [i for i, ch in enumerate(units(d.main.text(), d.wide)) if ch == 5]
    d.annotations = [(p, Story([([(b'\x05', B(117, 1)), (b'remark %d\r' % j, b'')], (0, b''))]))
                     for j, p in enumerate(marks)]
    d.sections = [B(153, 0x02) for _ in range(sections)]
    d.headers = [Story([para(b'Header of section %d' % k)]) for k in range(sections)]
    return full_and_fast_saved(d, r)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else '.'
    os.makedirs(out, exist_ok=True)
    for name, data in variants().items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
    for seed in range(24):
        for kind, data in zip(('full', 'fast'), random_pair(seed, wide=seed >= 16)):
            with open(os.path.join(out, 'r%02d_%s.doc' % (seed, kind)), 'wb') as f:
                f.write(data)
        for kind, data in zip(('full', 'fast'), random_sections_pair(seed)):
            with open(os.path.join(out, 'q%02d_%s.doc' % (seed, kind)), 'wb') as f:
                f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
