#!/usr/bin/env python3
# gen_charmap.py - writes host/charmap_tables.cpp from iconv's code-page tables.
# Run once when a table changes: python3 tools/gen_charmap.py [output.cpp]; the output is committed.
# python3 tools/gen_charmap.py --check-reader [build/bin/xlat] compares sets 1..10 with what wpd2text
# reads of WordPerfect 5.1 characters and, given xlat, sets 1..14 with its reading of WordPerfect 6
# characters at the numbers wordperfect6_import passes them into.
#
# Sources: the system's iconv (glibc, called through libc) for every code page, and
# tools/neutral_sets.py for the Unicode of the neutral sets 1..14. The layout of the neutral
# double-byte sets is described in docs/character-sets.md; the arithmetic here and in
# host/charmap.cpp must stay in step (ORDER FAMILY).
import ctypes
import ctypes.util
import os
import struct
import subprocess
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from neutral_sets import LATER, NEUTRAL  # noqa: E402

BLANK = 0x0020

# ---------------------------------------------------------------------------------------------
# iconv through libc: one conversion per call, refused input gives None.

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                        ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                        ctypes.POINTER(ctypes.c_size_t)]
_FAIL = ctypes.c_size_t(-1).value


class Iconv:
    def __init__(self, to_code, from_code):
        self.cd = _libc.iconv_open(to_code.encode(), from_code.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            raise SystemExit("iconv has no conversion %s -> %s" % (from_code, to_code))

    def __call__(self, data):
        _libc.iconv(self.cd, None, None, None, None)
        src = ctypes.create_string_buffer(data, len(data))
        src_p, src_n = ctypes.c_char_p(ctypes.addressof(src)), ctypes.c_size_t(len(data))
        dst = ctypes.create_string_buffer(32)
        dst_p, dst_n = ctypes.c_char_p(ctypes.addressof(dst)), ctypes.c_size_t(32)
        r = _libc.iconv(self.cd, ctypes.byref(src_p), ctypes.byref(src_n),
                        ctypes.byref(dst_p), ctypes.byref(dst_n))
        if r == _FAIL or src_n.value:
            return None
        if _libc.iconv(self.cd, None, None, ctypes.byref(dst_p), ctypes.byref(dst_n)) == _FAIL:
            return None
        return dst.raw[:32 - dst_n.value]


def decoder(name):
    conv = Iconv("UTF-32LE", name)

    def decode(data):
        out = conv(data)
        if out is None or len(out) != 4:
            return None
        u = int.from_bytes(out, "little")
        return u if u >= 0xA0 else None  # C1 controls are not characters
    return decode


def encoder(name):
    conv = Iconv(name, "UTF-32LE")
    return lambda u: conv(u.to_bytes(4, "little"))


# ---------------------------------------------------------------------------------------------
# Double-byte families: grid index <-> code of the page <-> neutral character (ORDER FAMILY).

def jis_code(idx):                       # JIS X 0208 row/cell as Shift-JIS
    row, cell = idx // 94 + 1, idx % 94 + 1
    lead = (row + 1) // 2 + (0x80 if row <= 62 else 0xC0)
    trail = cell + 0x3F + (cell >= 64) if row % 2 else cell + 0x9E
    return lead << 8 | trail


def euc_code(idx):                       # KS X 1001 and GB 2312 row/cell in EUC form
    return (0xA1 + idx // 94) << 8 | (0xA1 + idx % 94)


def big5_code(idx):                      # Big5 from lead 0xA1, 157 trail bytes a lead
    t = idx % 157
    return (0xA1 + idx // 157) << 8 | (0x40 + t if t < 63 else 0xA1 + t - 63)


def packed(h, base):                     # index -> set << 8 | number, number 0 skipped after the first set
    return base + h + ((h + (h >> 8)) >> 8)


def jis_neutral(idx):
    r, k = divmod(idx, 94)
    return 0x0B00 | k if r == 0 else (36 + (r - 1) // 2) << 8 | (k + 94 * ((r - 1) & 1))


def ks_neutral(idx):
    r, k = divmod(idx, 94)
    return (83 + r // 2) << 8 | (k + 94 * (r & 1))


FAMILIES = {
    # name: (grid size, code of an index, neutral of an index)
    "JIS": (93 * 94, jis_code, jis_neutral),
    "KS": (94 * 94, euc_code, ks_neutral),
    "GB": (94 * 94, euc_code, lambda h: packed(h, 0x8200)),
    "BIG5": (89 * 157, big5_code, lambda h: packed(h, 0xA500)),
}

# code page: (iconv name, family or None, lead bytes)
PAGES = {
    437: ("CP437", None, None),
    850: ("CP850", None, None),
    1250: ("CP1250", None, None),
    1251: ("CP1251", None, None),
    1252: ("CP1252", None, None),
    1253: ("CP1253", None, None),
    1254: ("CP1254", None, None),
    1255: ("CP1255", None, None),
    1257: ("CP1257", None, None),
    10000: ("MACINTOSH", None, None),
    932: ("CP932", "JIS", list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))),
    934: ("CP949", "KS", list(range(0xA1, 0xFF))),
    936: ("CP936", "GB", list(range(0x80, 0x100))),
    938: ("CP950", "BIG5", list(range(0x81, 0xFF))),
    # The Windows numbers of the Korean and Traditional Chinese pages: the same grids; 949 also
    # takes the lead bytes of its extended hangul, whose pairs have no neutral character.
    949: ("CP949", "KS", list(range(0x81, 0xFF))),
    950: ("CP950", "BIG5", list(range(0x81, 0xFF))),
}
FAMILY_PAGE = {}
for _cp, (_, _fam, _) in PAGES.items():
    if _fam:
        FAMILY_PAGE.setdefault(_fam, _cp)

# The pseudo page of Unicode: a code is a UTF-16 code unit (the characters of the basic plane).
UNICODE_PAGE = 1200


def double_byte_codes(lead_bytes):
    for lead in lead_bytes:
        for trail in range(0x40, 0x100):
            yield lead << 8 | trail


# ---------------------------------------------------------------------------------------------
# The neutral space: neutral character -> Unicode.

def build_neutral():
    uni = {}
    for n in range(0x20, 0x7F):
        uni[n] = n
    uni[0x00A0] = 0x00A0                 # hard space and soft hyphen keep their Latin-1 numbers
    uni[0x00AD] = 0x00AD
    for s, numbers in NEUTRAL.items():
        for n, u in numbers.items():
            uni[s << 8 | n] = u
    family_grid = {}
    for fam, (size, code_of, neutral_of) in FAMILIES.items():
        decode = decoder(PAGES[FAMILY_PAGE[fam]][0])
        grid = {}
        for idx in range(size):
            c = code_of(idx)
            u = decode(bytes([c >> 8, c & 0xFF]))
            if u is not None:
                grid[idx] = u
                n = neutral_of(idx)
                assert n not in uni and n >> 8 not in (0, 12) and (n >> 8 != 11 or n & 0xFF < 94)
                uni[n] = u
        family_grid[fam] = grid
    decode = decoder("CP932")
    for b in range(0xA1, 0xE0):          # half-width katakana keep their byte as number in set 11
        uni[0x0B00 | b] = decode(bytes([b]))
    return uni, family_grid


def first_by_unicode(pairs):
    table = {}
    for n, u in sorted(pairs):
        table.setdefault(u, n)
    return table


def first_neutral_by_unicode(pairs):
    """first_by_unicode over neutral characters: the WordPerfect 6 numbers (LATER) come last."""
    table = {}
    for n, u in sorted(pairs, key=lambda p: (p[0] in LATER, p[0])):
        table.setdefault(u, n)
    return table


def check_packing():
    for base, size in ((0x8200, 94 * 94), (0xA500, 89 * 157)):
        seen = set()
        for h in range(size):
            v = packed(h, base) - base
            assert v - (v >> 8) == h and v not in seen and (h == 0 or v & 0xFF or v < 256)
            seen.add(v)


# ---------------------------------------------------------------------------------------------
# Per code page: the model of charmap_to_neutral / charmap_from_neutral and its tables.

def build_page(cp, uni, family_grid, wp_by_uni):
    name, fam, leads = PAGES[cp]
    decode, encode = decoder(name), encoder(name)
    to = {}                              # code >= 0x80 -> neutral (the full model)
    page = {"cp": cp, "family": fam}
    if fam is None:
        for b in range(0x80, 0x100):
            u = decode(bytes([b]))
            if u is not None and u in wp_by_uni:
                to[b] = wp_by_uni[u]
        page["single"] = [to.get(b, BLANK) for b in range(0x80, 0x100)]
        foreign = uni.keys()
    else:
        size, code_of, neutral_of = FAMILIES[fam]
        grid = family_grid[fam]
        own_by_uni = first_by_unicode((idx, u) for idx, u in grid.items())
        page["valid"] = sorted(grid)
        grid_codes = {code_of(idx) for idx in grid}
        for idx in grid:
            to[code_of(idx)] = neutral_of(idx)
        if fam == "JIS":
            for b in range(0xA1, 0xE0):
                to[b] = 0x0B00 | b
        extra = {}
        for c in double_byte_codes(leads):
            if c in grid_codes:
                continue
            u = decode(bytes([c >> 8, c & 0xFF]))
            if u is None:
                continue
            if u in own_by_uni:
                extra[c] = neutral_of(own_by_uni[u])
            elif u in wp_by_uni:
                extra[c] = wp_by_uni[u]
        to.update(extra)
        page["to_extra"] = sorted(extra.items())
        # Other double-byte families are not written into this page; sets 1..10 are.
        foreign = [n for n in uni if 0x100 <= n < 0x0B00 or n in (0x00A0, 0x00AD)]
    # neutral -> code beyond what the page maps by position: through Unicode, kept only where the
    # code maps back to a neutral character of the same Unicode.
    from_extra = {}
    for n in sorted(foreign):
        if n < 0x80:
            continue
        raw = encode(uni[n])
        if raw is None or len(raw) > (2 if fam else 1):
            continue
        c = int.from_bytes(raw, "big")
        if c < 0x80:
            if c == uni[n]:
                from_extra[n] = c
            continue
        if fam and (len(raw) == 2) != ((c >> 8 if len(raw) == 2 else c) in leads):
            continue                     # a pair starts with a lead byte, a single byte is none
        if c in to and uni.get(to[c]) == uni[n]:
            from_extra[n] = c
    page["from_extra"] = sorted(from_extra.items())
    page["model_to"] = to
    page["model_from"] = from_extra
    return page


# ---------------------------------------------------------------------------------------------
# Output.

def words(values, per_line=12):
    values = list(values)
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join("0x%04X" % v for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def bitmap(indices, size):
    bits = [0] * ((size + 31) // 32)
    for i in indices:
        bits[i >> 5] |= 1 << (i & 31)
    lines = []
    for i in range(0, len(bits), 8):
        lines.append("    " + ", ".join("0x%08Xu" % b for b in bits[i:i + 8]) + ",")
    return "\n".join(lines)


def emit(pages, unicode_tables, out):
    w = out.write
    w("// charmap_tables.cpp - code-page tables of the character mapping (generated, do not edit).\n")
    w("// Made by tools/gen_charmap.py from iconv's tables and tools/neutral_sets.py.\n")
    w('#include "charmap_tables.h"\n\n')
    for fam, (size, _, _) in FAMILIES.items():
        p = next(p for p in pages if p["cp"] == FAMILY_PAGE[fam])
        w("// Positions of the %s grid that code page %d has.\n" % (fam, p["cp"]))
        w("static const uint32_t valid_%d[%d] = {\n%s\n};\n\n" % (p["cp"], (size + 31) // 32,
                                                               bitmap(p["valid"], size)))
    for p in pages:
        cp = p["cp"]
        if p["family"] is None:
            w("// Code page %d: neutral character of each byte 0x80..0xFF.\n" % cp)
            w("static const uint16_t single_%d[128] = {\n%s\n};\n\n" % (cp, words(p["single"], 8)))
        else:
            w("// Code page %d: pairs outside its grid -> neutral character (code, neutral).\n" % cp)
            flat = [v for pair in p["to_extra"] for v in pair]
            w("static const uint16_t to_extra_%d[] = {\n%s\n};\n\n" % (cp, words(flat or [0, 0])))
        w("// Code page %d: neutral characters outside its own sets -> code (neutral, code).\n" % cp)
        flat = [v for pair in p["from_extra"] for v in pair]
        w("static const uint16_t from_extra_%d[] = {\n%s\n};\n\n" % (cp, words(flat or [0, 0])))
    w("const CharmapPage charmap_pages[] = {\n")
    for p in pages:
        cp = p["cp"]
        fam = {None: "FAMILY_SINGLE", "JIS": "FAMILY_JIS", "KS": "FAMILY_KS", "GB": "FAMILY_GB",
               "BIG5": "FAMILY_BIG5"}[p["family"]]
        single = "single_%d" % cp if p["family"] is None else "nullptr"
        valid = "valid_%d" % FAMILY_PAGE[p["family"]] if p["family"] else "nullptr"
        to_x = ("to_extra_%d" % cp, len(p["to_extra"])) if p["family"] else ("nullptr", 0)
        w("    {%d, %s, %s, %s, %s, %d, from_extra_%d, %d},\n"
          % (cp, fam, single, valid, to_x[0], to_x[1], cp, len(p["from_extra"])))
    w("};\n")
    w("const unsigned charmap_page_count = sizeof charmap_pages / sizeof charmap_pages[0];\n\n")
    to_uni, from_uni = unicode_tables
    w("// Code page %d (Unicode): code unit -> neutral character, the first neutral character of a\n"
      "// code point (sets 1..10 before the double-byte sets), by code unit (code, neutral).\n" % UNICODE_PAGE)
    w("const uint16_t charmap_unicode_to_neutral[] = {\n%s\n};\n" % words([v for pair in to_uni for v in pair]))
    w("const uint16_t charmap_unicode_to_neutral_count = %d;\n\n" % len(to_uni))
    w("// Neutral character -> code unit, by neutral character (neutral, code).\n")
    w("const uint16_t charmap_neutral_to_unicode[] = {\n%s\n};\n" % words([v for pair in from_uni for v in pair]))
    w("const uint16_t charmap_neutral_to_unicode_count = %d;\n" % len(from_uni))


def unicode_tables(uni):
    """The pairs of the Unicode page: every neutral character from 0x80 with a basic-plane code
    point, and for each code point its first neutral character."""
    pairs = sorted((n, u) for n, u in uni.items() if n >= 0x80 and u <= 0xFFFF)
    to_uni = sorted(first_neutral_by_unicode(pairs).items())
    to_uni = [(u, n) for u, n in to_uni if u >= 0x80]
    return to_uni, pairs


def self_check(pages, uni):
    """Every code maps back to itself or to a code of the same character, and every neutral
    character that a page can write comes back as a character of the same Unicode."""
    for p in pages:
        to, fam = p["model_to"], p["family"]
        size, code_of, neutral_of = FAMILIES[fam] if fam else (0, None, None)
        back = dict(p["model_from"])
        if fam:
            for idx in p["valid"]:
                back[neutral_of(idx)] = code_of(idx)
            if fam == "JIS":
                back.update({0x0B00 | b: b for b in range(0xA1, 0xE0)})
        else:
            for b, n in to.items():
                back.setdefault(n, b)
        for c, n in to.items():
            assert n in back, (p["cp"], hex(c), hex(n))
            assert uni[to.get(back[n], back[n])] == uni[n], (p["cp"], hex(c), hex(n))
        for n, c in back.items():
            assert c < 0x80 or uni[to[c]] == uni[n], (p["cp"], hex(n), hex(c))


# Where this table deliberately differs from the reader: spacing forms where it has combining
# marks without a spacing decomposition, the ring above, dotless i where it reads plain i, and the
# final sigma, which it reads as the look-alike stigma.
READER_DIFFERENCES = {0x0103, 0x010E, 0x0113, 0x0183, 0x0827}


def check_reader():
    """Write a WordPerfect 5.1 body holding the neutral characters that the single-byte pages
    reach and compare its text as wpd2text reads it with this table."""
    uni, family_grid = build_neutral()
    wp = first_neutral_by_unicode((n, u) for n, u in uni.items() if 0x100 <= n < 0x0B00)
    reached = sorted({n for cp in (cp for cp, (_, fam, _) in PAGES.items() if fam is None)
                      for n in build_page(cp, uni, family_grid, wp)["model_to"].values()
                      if 0x100 <= n < 0x0B00})
    body = b"".join(bytes([0xC0, n & 0xFF, n >> 8, 0xC0, 0x0A]) for n in reached)
    header = b"\xffWPC" + struct.pack("<I", 16) + bytes([1, 10, 0, 1, 0, 0, 0, 0])
    with tempfile.NamedTemporaryFile(suffix=".wp") as f:
        f.write(header + body)
        f.flush()
        text = subprocess.run(["wpd2text", f.name], capture_output=True, check=True).stdout
    lines = text.decode("utf-8").split("\n")
    fold = lambda t: unicodedata.normalize("NFKD", t).replace(" ", "")
    unexplained = 0
    for n, line in zip(reached, lines):
        if fold(line) != fold(chr(uni[n])):
            known = n in READER_DIFFERENCES
            unexplained += not known
            print("%d,%d: table U+%04X, reader %s%s" % (n >> 8, n & 0xFF, uni[n],
                  " ".join("U+%04X" % ord(ch) for ch in line), " (known)" if known else ""))
    print("%d characters checked, %d unexplained differences" % (len(reached), unexplained))
    return 1 if unexplained else 0


# The WordPerfect 6 sets whose characters the reader (wordperfect6_import) passes into these tables.
WP6_SETS = (2, 4, 5, 6, 8, 9, 10, 13, 14)


def wp6_file(body):
    """A WordPerfect 6 document: the header, an index of one entry, the body."""
    index = bytes([2, 0]) + struct.pack("<HHII", 1, 0, 14, 0)
    return b"\xffWPC" + struct.pack("<I", 30) + bytes([1, 10, 2, 0, 0, 0, 0, 0]) + index + body


def check_reader_wp6(xlat):
    """Write a WordPerfect 6 body holding every character of the sets above, one a line, and
    compare wpd2text's reading of each with this table at the number that wordperfect6_import
    gives it (read from the token trace of xlat)."""
    uni, _ = build_neutral()
    chars = [(s, k) for s in WP6_SETS for k in range(256)]
    body = b"".join(bytes([0xF0, k, s, 0xF0, 0xCC]) for s, k in chars)
    with tempfile.NamedTemporaryFile(suffix=".wpd") as f:
        f.write(wp6_file(body))
        f.flush()
        text = subprocess.run(["wpd2text", f.name], capture_output=True, check=True).stdout
        trace = subprocess.run([xlat, "trace", "--from", "wordperfect6_import", f.name],
                               capture_output=True, check=True).stdout.decode()
    neutral, cur = [], None
    for t in trace.split("\n"):
        if t.startswith("TK_EXT_CHAR"):
            f = dict(w.split("=") for w in t.split()[1:])
            cur = int(f.get("set", 0)) << 8 | int(f.get("number", 0))
        elif t.startswith("TK_TEXT"):
            cur = ord(t.split('"')[1][0])
        elif t.startswith("TK_HARD_RETURN"):
            neutral.append(cur)
            cur = None
    lines = text.decode("utf-8").split("\n")
    assert len(neutral) == len(chars) <= len(lines), (len(neutral), len(chars), len(lines))
    checked = unexplained = 0
    held = set(uni.values())
    for (s, k), n, line in zip(chars, neutral, lines):
        if line in ("", " ") or len(line) != 1 or ord(line) > 0xFFFF:
            continue                     # no character, or none that the tables can hold
        checked += 1
        if n is not None and uni.get(n) == ord(line):
            continue
        # Known: a number of the 5.x sets, which keeps its character, and a character that repeats
        # one of another number (the import passes both to one number).
        diacritic = 0x0300 <= ord(line) <= 0x036F  # set 1 holds these in spacing forms: left out
        why = ("the import gives no character" if n in (None, 0x20) else
               "a combining Latin diacritic, left out" if diacritic and n not in uni else
               "the table lacks %d,%d" % (n >> 8, n & 0xFF) if n not in uni else
               "a 5.x number: table U+%04X" % uni[n] if n not in LATER else
               "a repeated character: table U+%04X" % uni[n] if ord(line) in held else
               "table U+%04X" % uni[n])
        known = diacritic and n not in uni or (n not in (None, 0x20) and n in uni and (n not in LATER or ord(line) in held))
        unexplained += not known
        print("wp6 %d,%d: reader U+%04X, %s%s" % (s, k, ord(line), why, " (known)" if known else ""))
    print("%d WordPerfect 6 characters checked, %d unexplained differences" % (checked, unexplained))
    return 1 if unexplained else 0


def main():
    if sys.argv[1:2] == ["--check-reader"]:
        # The 5.x sets; with the path of xlat also the WordPerfect 6 sets through its import.
        status = check_reader()
        if len(sys.argv) > 2:
            status |= check_reader_wp6(sys.argv[2])
        sys.exit(status)
    check_packing()
    uni, family_grid = build_neutral()
    wp_by_uni = first_neutral_by_unicode((n, u) for n, u in uni.items() if 0x100 <= n < 0x0B00
                                 or n in (0x00A0, 0x00AD))
    pages = [build_page(cp, uni, family_grid, wp_by_uni) for cp in PAGES]
    self_check(pages, uni)
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "host", "charmap_tables.cpp")
    with open(target, "w") as out:
        emit(pages, unicode_tables(uni), out)
    for p in pages:
        mapped = len(p["model_to"])
        print("code page %5d: %5d codes mapped, %4d written through Unicode"
              % (p["cp"], mapped, len(p["from_extra"])))


if __name__ == "__main__":
    main()
