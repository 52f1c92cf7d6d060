#!/usr/bin/env python3
# gen_rtf_keywords.py - builds the control-word key table of rtf_import from its vocabulary.
# Usage: gen_rtf_keywords.py [--check]   (--check: fail when the committed sources are out of date)
"""Reads filters/rtf/rtf_import_vocabulary.txt and writes rtf_import_keywords.h and
rtf_import_keywords.cpp beside it: the sorted keys, the handler of each key, its argument, and
(for tests) the handler names. A key is the sum of the squares of a word's lower-case letters; a
control symbol's key is the square of its character code."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FAMILY = os.path.join(HERE, "..", "filters", "rtf")
VOCAB = os.path.join(FAMILY, "rtf_import_vocabulary.txt")
OUT_H = os.path.join(FAMILY, "rtf_import_keywords.h")
OUT_CPP = os.path.join(FAMILY, "rtf_import_keywords.cpp")


def word_key(word):
    if word.startswith("#"):
        return int(word[1:])
    if word.startswith("'"):
        if len(word) != 2:
            raise ValueError("a control symbol is one character: %r" % word)
        return ord(word[1]) ** 2
    key = 0
    for ch in word.lower():
        if not ("a" <= ch <= "z"):
            raise ValueError("not a letter in %r" % word)
        key += ord(ch) ** 2
    return key


def read_vocabulary(path):
    entries = {}  # key -> (handler, arg, [words])
    handlers = ["unknown"]  # id 0 is the handler of unknown words
    for number, line in enumerate(open(path, encoding="ascii"), 1):
        line = line.strip()
        if not line or (line.startswith("#") and not line[1:2].isdigit()):
            continue
        parts = line.split()
        if len(parts) not in (2, 3):
            raise SystemExit("%s:%d: expected WORD HANDLER [ARGUMENT]" % (path, number))
        word, handler = parts[0], parts[1]
        arg = int(parts[2]) if len(parts) == 3 else 0
        key = word_key(word)
        if handler not in handlers:
            handlers.append(handler)
        if key in entries:
            old = entries[key]
            if (old[0], old[1]) != (handler, arg):
                raise SystemExit("%s:%d: %s has the key %d of %s but another handler" %
                                 (path, number, word, key, "/".join(old[2])))
            old[2].append(word)
        else:
            entries[key] = (handler, arg, [word])
    return entries, handlers


def shown(words):
    """Words as a comment shows them: a control symbol by name, so no line ends in a backslash."""
    out = []
    for w in words:
        if w.startswith("'"):
            out.append("symbol " + ("backslash" if w[1] == "\\" else w[1]))
        else:
            out.append(w)
    return " ".join(out)


def spelled(words):
    """The words a key stands for as the reader compares them: an entry by its key value alone
    stands for every word of that key."""
    if any(w.startswith("#") for w in words):
        return "*"
    out = ""
    for w in words:
        if w.startswith("'"):
            out += ("\\\\" if w[1] == "\\" else "\\\"" if w[1] == '"' else w[1]) + " "
        else:
            out += w.lower() + " "
    return out


def render(entries, handlers):
    keys = sorted(entries)
    h = []
    h.append("// rtf_import_keywords.h - handler numbers and key table of the RTF control words (generated).")
    h.append("// Made by tools/gen_rtf_keywords.py from rtf_import_vocabulary.txt; do not edit.")
    h.append("#pragma once")
    h.append("#include <stdint.h>")
    h.append("")
    h.append("// Every handler once, in the order of their numbers; X(name).")
    h.append("#define RTF_HANDLER_LIST(X) \\")
    for name in handlers:
        h.append("    X(%s) \\" % name)
    h.append("")
    h.append("enum : uint16_t {")
    for i, name in enumerate(handlers):
        h.append("    RH_%s = %d," % (name, i))
    h.append("    RH_COUNT = %d," % len(handlers))
    h.append("};")
    h.append("")
    h.append("enum : uint16_t { RTF_KEY_COUNT = %d };  // the unknown-word row follows the last key" % len(keys))
    h.append("")
    h.append("struct RtfKeyRow {")
    h.append("    uint16_t handler;  // RH_ number")
    h.append("    uint16_t arg;      // the handler's argument for this word")
    h.append("    const char* words;  // the words of the key, lower case, each followed by a blank; \"*\": any word")
    h.append("};")
    h.append("extern const uint32_t rtf_keys[RTF_KEY_COUNT];         // ascending")
    h.append("extern const RtfKeyRow rtf_key_rows[RTF_KEY_COUNT + 1];  // row i belongs to key i")
    h.append("extern const char* const rtf_handler_names[RH_COUNT];")
    h.append("")
    c = []
    c.append("// rtf_import_keywords.cpp - the sorted key table of the RTF control words and their handlers (generated).")
    c.append("// Made by tools/gen_rtf_keywords.py from rtf_import_vocabulary.txt; do not edit.")
    c.append('#include "rtf_import_keywords.h"')
    c.append("")
    c.append("const uint32_t rtf_keys[RTF_KEY_COUNT] = {")
    for k in keys:
        c.append("    %du,  // %s" % (k, shown(entries[k][2])))
    c.append("};")
    c.append("")
    c.append("const RtfKeyRow rtf_key_rows[RTF_KEY_COUNT + 1] = {")
    for k in keys:
        handler, arg, words = entries[k]
        c.append("    {RH_%s, %d, \"%s\"},  // %s" % (handler, arg, spelled(words), shown(words)))
    c.append("    {RH_unknown, 0, \"\"},")
    c.append("};")
    c.append("")
    c.append("const char* const rtf_handler_names[RH_COUNT] = {")
    for name in handlers:
        c.append('    "%s",' % name)
    c.append("};")
    c.append("")
    return "\n".join(h), "\n".join(c)


def main():
    entries, handlers = read_vocabulary(VOCAB)
    header, source = render(entries, handlers)
    if "--check" in sys.argv:
        stale = [p for p, text in ((OUT_H, header), (OUT_CPP, source))
                 if not os.path.exists(p) or open(p, encoding="ascii").read() != text]
        if stale:
            print("out of date: " + ", ".join(stale))
            return 1
        return 0
    for path, text in ((OUT_H, header), (OUT_CPP, source)):
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    print("%d keys, %d handlers" % (len(entries), len(handlers)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
