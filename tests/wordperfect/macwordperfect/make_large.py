#!/usr/bin/python3
# make_large.py - generated Macintosh WordPerfect documents, the input of the speed measurements:
#   make_large.py bench3 MB OUT   a 3.x document of about MB megabytes of prose: header, a resource
#                                 fork image holding one resource, then the body;
#   make_large.py bench2 MB OUT   the same prose as a 2.x document: header, then the body.
# The body: paragraphs of sentences ended by hard returns (0x80), bold and italic on/off codes
# (0xC3 attribute, flag), and a few tabs (0x82) at paragraph starts. Numbers are most significant
# byte first, except the body offset of the header.
import random
import struct
import sys

WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at which "
         "document conversion filter quarterly figures warehouse contract courier signed region revenue "
         "harbour lantern meadow orchard pigeon quarry ribbon saddle thimble umbrella velvet walnut "
         "almanac bishop cobbler diary emerald falcon granite hamlet island juniper kettle ledger").split()
HARD_RETURN = b"\x80"
TAB = b"\x82"
CHUNKS = 8           # distinct blocks of paragraphs the body is made of
CHUNK_BYTES = 128 * 1000


def attr(number, on):
    return bytes([0xC3, number, 1 if on else 0, 0xC3])


BOLD, ITALIC = 0, 1


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(6, 18))]
    return (" ".join(words).capitalize() + ".").encode()


def paragraph(rng):
    text = b" ".join(sentence(rng) for _ in range(rng.randint(2, 6)))
    lead = TAB if rng.random() < 0.1 else b""
    if rng.random() < 0.3:
        # A phrase in bold or italic, cut at word boundaries.
        kind = BOLD if rng.random() < 0.5 else ITALIC
        start = text.find(b" ", len(text) // 3) + 1
        end = text.find(b" ", start + 20)
        if start > 0 and end > start:
            text = text[:start] + attr(kind, True) + text[start:end] + attr(kind, False) + text[end:]
    return lead + text + HARD_RETURN


def chunk(rng):
    parts, size = [], 0
    while size < CHUNK_BYTES:
        p = paragraph(rng)
        parts.append(p)
        size += len(p)
    return b"".join(parts)


def body(megabytes):
    # Blocks of paragraphs made once, then laid out in a random order up to the size: a 100 MB body
    # is a join of a few hundred references, not a byte loop.
    rng = random.Random(megabytes)
    chunks = [chunk(rng) for _ in range(CHUNKS)]
    want = megabytes * 1000 * 1000
    order, size = [], 0
    while size < want:
        c = chunks[rng.randrange(CHUNKS)]
        order.append(c)
        size += len(c)
    return b"".join(order)


def header(major, body_offset):
    # 0xFF "WPC", body offset (least significant byte first), product 1, file type 0x2C, major,
    # minor, no encryption.
    return b"\xffWPC" + struct.pack("<I", body_offset) + bytes([1, 0x2C, major, 1, 0, 0, 0, 0])


def resource_fork():
    # The image of a resource fork: its 16-byte header (data offset 256, map offset, data and map
    # lengths, all from file offset 16) padded to 256 bytes, the data of one 'STR ' resource, and
    # the map (24 bytes of copies and handles, type list offset 28, name list offset, type count
    # less one, the type, its reference).
    text = b"Generated"
    data = struct.pack(">I", len(text) + 1) + bytes([len(text)]) + text
    types = b"STR " + struct.pack(">HH", 0, 2 + 8)
    refs = struct.pack(">HHII", 128, 0xFFFF, 0, 0)
    map_ = bytes(24) + struct.pack(">HHH", 28, 28 + len(types) + len(refs) + 2, 0) + types + refs
    fork = struct.pack(">IIII", 256, 256 + len(data), len(data), len(map_)).ljust(256, b"\0")
    return fork + data + map_


def document(major, megabytes):
    if major == 3:
        fork = resource_fork()
        return header(3, 16 + len(fork)) + fork + body(megabytes)
    return header(2, 16) + body(megabytes)


def main():
    if len(sys.argv) == 4 and sys.argv[1] in ("bench3", "bench2"):
        with open(sys.argv[3], "wb") as f:
            f.write(document(3 if sys.argv[1] == "bench3" else 2, int(sys.argv[2])))
        return 0
    print("usage: make_large.py bench3 MB OUT | bench2 MB OUT", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
