#!/usr/bin/env python3
# gen_docs.py - makes the large benchmark documents: a token script of generated prose with
# attributes, tables and footnotes in realistic proportions, turned into plain text, WordPerfect 5.1
# and RTF by the project's own filters. Results are cached by size and generator version.
import os
import random
import subprocess
import sys

VERSION = 1
WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at which "
         "but have an they you were her she there been one all we their has would when if so no will "
         "more can who said what up out about other into them then could time these two may first only "
         "new some like than its now people my made over did down way years after very through where "
         "document conversion filter quarterly figures warehouse contract courier signed region revenue "
         "paragraph attribute table footnote header margin format import export stream token engine").split()

# Proportions per paragraph: about one bold or italic phrase in four paragraphs, a footnote in
# thirty, a three-column table of eight rows in fifty.
P_ATTRIBUTE, P_NOTE, P_TABLE = 0.25, 1 / 30, 1 / 50


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def sentence(rng):
    n = rng.randint(6, 18)
    words = [rng.choice(WORDS) for _ in range(n)]
    words[0] = words[0].capitalize()
    return " ".join(words) + "."


def paragraph_lines(rng):
    text = " ".join(sentence(rng) for _ in range(rng.randint(2, 6)))
    lines = []
    if rng.random() < P_ATTRIBUTE:
        cut = text.find(" ", len(text) // 3)
        attr = rng.choice(("ATTR_BOLD", "ATTR_ITALIC", "ATTR_UNDERLINE"))
        phrase_end = text.find(" ", cut + 1 + 20)
        if cut > 0 and phrase_end > cut:
            lines.append("TK_TEXT " + quoted(text[:cut + 1]))
            lines.append("TK_ATTR_ON attr=" + attr)
            lines.append("TK_TEXT " + quoted(text[cut + 1:phrase_end]))
            lines.append("TK_ATTR_OFF attr=" + attr)
            text = text[phrase_end:]
    if rng.random() < P_NOTE:
        lines.append("TK_TEXT " + quoted(text))
        lines.append("TK_NOTE_FOOTNOTE number=0x0001")
        lines.append("TK_NOTE_NUMBER")
        lines.append("TK_TEXT " + quoted(" " + sentence(rng)))
        lines.append("TK_NOTE_FOOTNOTE")
    else:
        lines.append("TK_TEXT " + quoted(text))
    lines.append("TK_HARD_RETURN")
    return lines


def table_lines(rng):
    lines = ["TK_DEF_TABLE column_count=3 width=[2400,2400,2400]"]
    for _ in range(8):
        lines.append("TK_TABLE_ROW row_flags=0x03 border_bytes=6")
        for col in range(3):
            lines.append("TK_TABLE_CELL column=%d col_span=0x01 row_span=1" % col if col else
                         "TK_TABLE_CELL col_span=0x01 row_span=1")
            lines.append("TK_TEXT " + quoted(" ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4)))))
    lines.append("TK_TABLE_OFF")
    lines.append("TK_HARD_RETURN")
    return lines


def write_script(path, megabytes):
    rng = random.Random(megabytes * 7919 + VERSION)
    target = megabytes * 1000 * 1000
    size = 0
    with open(path, "w") as out:
        while size < target:
            block = table_lines(rng) if rng.random() < P_TABLE else paragraph_lines(rng)
            text = "\n".join(block) + "\n"
            out.write(text)
            size += len(text)


def convert(xlat, src, dst, export):
    tmp = dst + ".part"
    subprocess.run([xlat, "convert", "--from", "token_script", "--to", export, src, tmp], check=True)
    os.replace(tmp, dst)


def documents(xlat, cache, megabytes):
    """The benchmark documents of one size, made when missing: {'txt': path, 'wp51': path, 'rtf': path}."""
    os.makedirs(cache, exist_ok=True)
    base = os.path.join(cache, "doc-v%d-%dmb" % (VERSION, megabytes))
    script = base + ".script"
    if not os.path.exists(script):
        write_script(script + ".part", megabytes)
        os.replace(script + ".part", script)
    made = {}
    for kind, export in (("txt", "plain_text_export"), ("wp51", "wordperfect5_export"), ("rtf", "rtf_export")):
        path = base + "." + kind
        if not os.path.exists(path):
            try:
                convert(xlat, script, path, export)
            except (subprocess.CalledProcessError, FileNotFoundError) as e:
                print("bench: cannot make %s with %s: %s" % (path, export, e), file=sys.stderr)
                continue
        made[kind] = path
    return made


if __name__ == "__main__":
    xlat = sys.argv[1] if len(sys.argv) > 1 else "build/bin/xlat"
    for mb in (int(a) for a in sys.argv[2:] or ["1"]):
        print(documents(xlat, "bench/cache", mb))
