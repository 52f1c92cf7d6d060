#!/usr/bin/python3
# make_large.py - generated at-sign markup documents:
#   make_large.py bench MB OUT    prose of about MB megabytes, the input of the speed measurements:
#                                 a command line, then paragraphs of one line each (line end 0x0A,
#                                 a blank line between them) with bold, italic and underline
#                                 commands, bold and underline control bytes ended by 0x0E, tabs,
#                                 a few accented words in the DOS code page and a numbered section
#                                 heading now and then.
# A block of varied paragraphs is made once and repeated up to the size, so that 100 MB takes
# about a second.
import random
import sys

WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at which "
         "document conversion filter quarterly figures warehouse contract courier signed region revenue "
         "markup printer chapter margin column heading section report draft review archive ledger").split()
ACCENTED = (b"caf\x82", b"r\x82sum\x82", b"fa\x87ade", b"na\x8bve", b"\x82t\x82")  # DOS code page 850
BLOCK = 256 * 1000  # bytes of distinct paragraphs before they repeat


def sentence(rng):
    words = [rng.choice(WORDS).encode() for _ in range(rng.randint(6, 18))]
    if rng.random() < 0.1:
        words[rng.randrange(len(words))] = rng.choice(ACCENTED)
    words[0] = words[0].capitalize()
    return b" ".join(words) + b"."


def styled(rng, text):
    """A phrase of text under an attribute: a command with its argument or a control byte to 0x0E."""
    kind = rng.randrange(5)
    if kind == 0:
        return b"@b(" + text + b")"
    if kind == 1:
        return b"@i[" + text + b"]"
    if kind == 2:
        return b"@u{" + text + b"}"
    if kind == 3:
        return b"\x02" + text + b"\x0e"
    return b"\x15" + text + b"\x0e"


def paragraph(rng, number):
    if number % 40 == 0:
        return b"@section(" + b" ".join(rng.choice(WORDS).encode() for _ in range(3)).capitalize() + b")\n"
    parts = []
    for _ in range(rng.randint(2, 6)):
        s = sentence(rng)
        if rng.random() < 0.3:
            words = s.split(b" ")
            cut = rng.randrange(1, len(words))
            s = b" ".join(words[:cut]) + b" " + styled(rng, b" ".join(words[cut:cut + 3])) + \
                (b" " + b" ".join(words[cut + 3:]) if words[cut + 3:] else b"")
        parts.append(s)
    text = b" ".join(parts)
    if rng.random() < 0.15:
        text = b"\t" + text
    if rng.random() < 0.1:
        text = text.replace(b". ", b".\t", 1)
    return text + b"\n\n"


def bench(megabytes):
    """The document's pieces in order: the block is given once and repeated by the writer."""
    rng = random.Random(megabytes)
    paragraphs, size, n = [], 0, 0
    while size < BLOCK:
        p = paragraph(rng, n)
        paragraphs.append(p)
        size += len(p)
        n += 1
    head = b"\x0fdevice x\x0e\n"
    block = b"".join(paragraphs)
    want = megabytes * 1000 * 1000 - len(head)
    tail, left = [], want % len(block)
    for p in paragraphs:
        if left <= 0:
            break
        tail.append(p)
        left -= len(p)
    return [head] + [block] * (want // len(block)) + [b"".join(tail)]


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "bench":
        with open(sys.argv[3], "wb") as f:
            for piece in bench(int(sys.argv[2])):
                f.write(piece)
        return 0
    print("usage: make_large.py bench MB OUT", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
