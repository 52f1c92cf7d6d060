#!/usr/bin/python3
# make_large.py - generated Word 6 documents built with make_fixtures' writer:
#   make_large.py bench MB OUT    prose of about MB megabytes with bold phrases and footnotes,
#                                 the input of the speed measurements;
#   make_large.py padded MB OUT   a short document whose WordDocument stream runs on for MB
#                                 megabytes past its text (the container's tables grow with it);
#   make_large.py growth OUT      the growth documents, into OUT: each shape at n and 8n units
#                                 (many notes, fonts, styles, cells, fields, nesting).
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixtures import B, Doc, build_word, compound, document, u16  # noqa: E402

WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at which "
         "document conversion filter quarterly figures warehouse contract courier signed region revenue").split()
NOTE = B(117, 1)
P = (0, b'')


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(6, 18))]
    return (" ".join(words).capitalize() + ".").encode()


def bench(megabytes):
    rng = random.Random(megabytes)
    d = Doc()
    size = 0
    cp = 0  # the main text's length so far: where the next run starts
    while size < megabytes * 1000 * 1000:
        text = b" ".join(sentence(rng) for _ in range(rng.randint(2, 6)))
        if rng.random() < 0.25:
            cut = len(text) // 3
            d.main += [(text[:cut], b'', None), (text[cut:cut + 24], B(85, 1), None), (text[cut + 24:], b'', None)]
        else:
            d.main.append((text, b'', None))
        cp += len(text)
        if rng.random() < 1 / 30:
            d.main.append((b'\x02', NOTE, None))
            d.footnote_refs.append((cp, True))
            d.footnotes.append([(b'\x02', NOTE, None), (b' ' + sentence(rng) + b'\r', b'', P)])
            cp += 1
        d.main.append((b'\r', b'', P))
        cp += 1
        size += len(text) + 1
    return document(d)


def padded(megabytes):
    d = Doc()
    d.main += [(b'A short text in a long stream.', b'', None), (b'\r', b'', P)]
    word = build_word(d)
    return compound([('WordDocument', word.ljust(len(word) + megabytes * 1000 * 1000, b'\0'))])


def notes(n):
    d = Doc()
    for i in range(n):
        cp = sum(len(r[0]) for r in d.main)
        d.main += [(b'Word %d' % i, b'', None), (b'\x02', NOTE, None), (b' more.\r', b'', P)]
        d.footnote_refs.append((cp + len(b'Word %d' % i), True))
        d.footnotes.append([(b'\x02', NOTE, None), (b' Note %d.\r' % i, b'', P)])
    return d


def fonts(n):
    d = Doc()
    d.fonts += [(0x22, 0, 'Face %d' % i) for i in range(n)]
    for i in range(10 * n):
        d.main.append((b'x%d ' % i, B(93) + u16(3 + i % n), None))
    d.main.append((b'\r', b'', P))
    return d


def styles(n):
    d = Doc()
    d.styles = [(0xFFE, 1, 0, 'Style %d' % i, B(5, 1), B(85, 1)) for i in range(n)]
    for i in range(5 * n):
        d.main.append((b'Paragraph %d in a style.\r' % i, b'', (1 + i % n, B(5, 1))))
    return d


def cells(n):
    d = Doc()
    cell = (0, B(24, 1))
    tdef = bytes([3]) + u16(0) + u16(2000) + u16(4000) + u16(6000) + b'\0' * 30
    row = (0, B(24, 1, 25, 1, 190) + u16(len(tdef) + 1) + tdef)
    d.main.append((b'Before.\r', b'', P))
    for i in range(n):
        d.main += [(b'a%d\x07' % i, b'', cell), (b'b\x07', b'', cell), (b'c\x07', b'', cell), (b'\x07', b'', row)]
    d.main.append((b'After.\r', b'', P))
    return d


def fields(n):
    d = Doc()
    F = lambda code: (code, NOTE, None)
    for i in range(n):
        cp = sum(len(r[0]) for r in d.main)
        d.main += [(b'w%d ' % i, b'', None), F(b'\x13'), (b' PAGE ', b'', None), F(b'\x14'), (b'1', b'', None),
                   F(b'\x15')]
        at = cp + len(b'w%d ' % i)
        d.fields += [(at, 0x13, 33), (at + 7, 0x14, 33), (at + 9, 0x15, 33)]
    d.main.append((b'\r', b'', P))
    return d


def nesting(n):
    # Fields nested n deep, their instructions inside one another: each level's begin, then the
    # ends from the innermost out.
    d = Doc()
    F = lambda code: (code, NOTE, None)
    cp = 0
    for i in range(n):
        d.main += [F(b'\x13'), (b' QUOTE ', b'', None)]
        d.fields.append((cp, 0x13, 35))
        cp += 8
    for i in range(n):
        d.main += [F(b'\x15')]
        d.fields.append((cp, 0x15, 35))
        cp += 1
    d.main.append((b' after\r', b'', P))
    return d


# n is large enough that the text at n already spans more than one read of the text.
def bookmarks(n):
    d = Doc()
    for i in range(n):
        cp = sum(len(r[0]) for r in d.main)
        d.main.append((b'Marked %d.\r' % i, b'', P))
        d.bookmarks.append(('mark%d' % i, cp, cp + 6))
    return d


SHAPES = (("notes", notes, 400), ("fonts", fonts, 40), ("styles", styles, 60), ("cells", cells, 300),
          ("fields", fields, 400), ("nesting", nesting, 60), ("bookmarks", bookmarks, 400))


def growth(out):
    os.makedirs(out, exist_ok=True)
    for name, make, n in SHAPES:
        for k, units in (("1", n), ("8", 8 * n)):
            with open(os.path.join(out, "growth_%s_%s.doc" % (name, k)), "wb") as f:
                f.write(document(make(units)))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "bench":
        with open(sys.argv[3], "wb") as f:
            f.write(bench(int(sys.argv[2])))
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "padded":
        with open(sys.argv[3], "wb") as f:
            f.write(padded(int(sys.argv[2])))
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "growth":
        growth(sys.argv[2])
        return 0
    print("usage: make_large.py bench MB OUT | padded MB OUT | growth OUT", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
