#!/usr/bin/env python3
# matrix.py - every import (into plain text) and every export (from RTF) at each size, against cat
# of the same input and the peer reader where one exists; inputs of each import are made by our own
# export of its format from the bench RTF and must read back before they are timed.
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_docs  # noqa: E402
from run_bench import median_run, median_with_cat, fmt  # noqa: E402

# import, the export that writes its format, peer readers [(label, argv builder)]
WPD2TEXT = [("wpd2text", lambda i: ["wpd2text", i])]
ANTIWORD = [("antiword", lambda i: ["antiword", "-t", i]), ("wvText", lambda i: ["wvText", i, "/dev/stdout"])]
IMPORTS = (
    ("plain_text_import", "plain_text_export", []),
    ("wordperfect5_import", "wordperfect5_export", WPD2TEXT),
    ("wordperfect42_import", "wordperfect42_export", WPD2TEXT),
    ("wordperfect6_import", "wordperfect6_export", WPD2TEXT),
    ("rtf_import", "rtf_export", [("unrtf --text", lambda i: ["unrtf", "--text", i])]),
    ("dca_import:80", "dca_export:80", []),
    ("dca_import:81", "dca_export:81", []),
    ("winword2_import", "winword2_export", ANTIWORD),
    ("winword1_import", "winword1_export", ANTIWORD),
    ("worddos_import", "worddos_export", [("wps2text", lambda i: ["wps2text", i])]),
    ("wordstar_import", "wordstar_export", []),
    ("amipro_import", "amipro_export", []),
    ("xywrite_import", "xywrite_export", []),
    ("block512_import:102", "block512_export:102", []),
    ("block512_import:103", "block512_export:103", []),
    ("dotline_import", "dotline_export", []),
    ("fixedfield_import", "fixedfield_export", []),
    ("escape_text_import", "escape_text_export", []),
    ("typeheader_import", "typeheader_export", []),
    ("jis_wordstream_import", "jis_wordstream_export", []),
    ("jwp_multifile_import", "jwp_multifile_export", []),
    # No writer here makes Write files: bench/gen_wordfiles.py lays the reference text out in one.
    ("write_import", "gen:write", [("wps2text", lambda i: ["wps2text", i])]),
)
# Exports whose format keeps text bytes as they are and holds less than the bench RTF (the
# byte-wide 512-byte blocks end at 131,072 bytes, the word-wide at 33.5 MB): their input is the part
# that fits.
TEXT_AS_IS = ("block512_export:102", "block512_export:103")
# Imports whose input is made by a generator of the format's own tests instead of an export:
# import, generator argv (the size in MB and the output path follow), peer readers.
# (No writer here makes these formats, ours or LibreOffice's.)
GENERATED = (
    ("winword6_import", [sys.executable, "tests/word6/make_large.py", "bench"], ANTIWORD),
    ("macwordperfect3_import", [sys.executable, "tests/wordperfect/macwordperfect/make_large.py", "bench3"], WPD2TEXT),
    ("macwordperfect2_import", [sys.executable, "tests/wordperfect/macwordperfect/make_large.py", "bench2"], WPD2TEXT),
    ("atmarkup_import", [sys.executable, "tests/atmarkup/make_large.py", "bench"], []),
    ("jwp_blockfile_import", [sys.executable, "tests/japanese/jwp_blockfile/make_block.py", "bench"], []),
    ("cell_text_import", [sys.executable, "tests/japanese/cell_text/make_cells.py", "bench"], []),
)

EXPORTS = ("plain_text_export", "rtf_export", "wordperfect5_export", "wordperfect42_export", "wordperfect6_export",
           "dca_export:80", "dca_export:81", "winword2_export", "winword1_export", "worddos_export",
           "wordstar_export", "amipro_export", "xywrite_export", "block512_export:102", "block512_export:103",
           "dotline_export", "fixedfield_export", "escape_text_export", "typeheader_export",
           "jis_wordstream_export", "jwp_multifile_export", "text_attribute_export")

BOUND_CAT = 8      # ours / cat at 10 MB and more
BOUND_PEER = 10    # peer / ours for the Word, Word for DOS and WordPerfect 6 imports
PEER_GOALS = ("winword6_import", "winword2_import", "winword1_import", "worddos_import", "write_import",
              "wordperfect6_import")
WORD = re.compile(r"[A-Za-z]+")


def words(path):
    try:
        with open(path, "rb") as f:
            return len(WORD.findall(f.read().decode("latin-1")))
    except OSError:
        return 0


def xlat_run(xlat, src, imp, exp, out):
    return subprocess.run([xlat, "convert", "--from", imp, "--to", exp, src, out],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def peer_words(path, peers):
    """The words the first installed peer reader finds in a file, and its name; (None, None) when none is."""
    for _, build in peers:
        argv = build(path)
        if shutil.which(argv[0]):
            out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
            return len(WORD.findall(out.decode("latin-1"))), argv[0]
    return None, None


def make_input(xlat, rtf, cache, mb, imp, exp, peers=()):
    """Our export of the bench RTF in the import's format, kept when it reads back with >= 90% of
    the words of the RTF's own plain-text export, or, where the format holds less than the RTF
    (its export reported the rest), of the words the peer reader finds in it; None and a reason
    otherwise."""
    name = exp.replace(":", "_")
    folder = os.path.join(cache, "matrix-%dmb" % mb)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "doc." + name)
    reference = os.path.join(folder, "reference.txt")
    if not os.path.exists(reference) and xlat_run(xlat, rtf, "rtf_import", "plain_text_export", reference) not in (0, 3):
        return None, "no reference text"
    # Written under its own name (companion files take theirs from it); the mark says it is whole.
    if not os.path.exists(path + ".made"):
        if exp.startswith("gen:"):
            made = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                "gen_wordfiles.py"), exp[4:], reference, path],
                                  stdout=subprocess.DEVNULL).returncode == 0
        else:
            made = xlat_run(xlat, rtf, "rtf_import", exp, path) in (0, 3)
        if not made:
            return None, "%s failed" % exp
        open(path + ".made", "w").close()
    back = os.path.join(folder, "back.txt")
    if xlat_run(xlat, path, imp, "plain_text_export", back) not in (0, 3):
        return None, "does not read back"
    # A made document holds what its format can of the text (bench/gen_wordfiles.py): measured against that.
    share = words(back) / max(1, words(path + ".text" if exp.startswith("gen:") else reference))
    if share < 0.9:
        theirs, peer = peer_words(path, peers)
        # A format that holds its text as it is and less of it than the RTF has: measured against
        # the words its own bytes hold.
        if theirs is None and exp in TEXT_AS_IS:
            theirs = words(path)
        if theirs is None or words(back) < 0.9 * theirs:
            return None, "reads back %.2f of the words" % share
    return path, ""


def make_generated(xlat, cache, mb, imp, generator, peers):
    """The generator's document of about mb megabytes, kept when our import reads back at least 90%
    of the words the first peer reader finds in it (or any words when no peer is installed)."""
    folder = os.path.join(cache, "matrix-%dmb" % mb)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "generated." + imp)
    if not os.path.exists(path + ".made"):
        if subprocess.run(generator + [str(mb), path], stdout=subprocess.DEVNULL).returncode != 0:
            return None, "the generator failed"
        open(path + ".made", "w").close()
    back = os.path.join(folder, "back.txt")
    if xlat_run(xlat, path, imp, "plain_text_export", back) not in (0, 3):
        return None, "does not read back"
    ours = words(back)
    theirs, peer = peer_words(path, peers)
    if theirs is not None and ours < 0.9 * theirs:
        return None, "reads back %d of the %d words %s finds" % (ours, theirs, peer)
    return (path, "") if ours else (None, "reads back no words")


def time_import(xlat, imp, src, peers, runs, work, out, lines, failures, peaks, mb):
    label = "%s -> text" % imp
    real = os.path.getsize(src) / 1e6
    # Exit 3 (something the plain text cannot hold was reported) is a finished conversion.
    # Every peer there is gets its row; the goal is against the first, whose runs are taken in turn
    # with ours and cat's.
    present = [(plabel, build(src)) for plabel, build in peers if shutil.which(build(src)[0])]
    first_argv = present[0][1] if present else None
    measured = median_with_cat([xlat, "convert", "--from", imp, "--to", "plain_text_export", src, out],
                               os.path.join(work, "log"), runs, src, out, fresh=out, ok=(0, 3), steady_peak=True,
                               peer=first_argv)
    ours, floor = measured[0], measured[1]
    timed = [(present[0][0], measured[2])] if present else []
    for plabel, argv in present[1:]:
        timed.append((plabel, median_run(argv, out, runs)))
    first = timed[0] if timed else ("", None)
    lines.append(row(label, real, ours, floor, first[0], first[1]))
    for plabel, peer in timed[1:]:
        lines.append(row(label, real, ours, floor, plabel, peer))
    judge(label, mb, ours, floor, imp.split(":")[0] in PEER_GOALS and first, failures, peaks)


def row(label, mb, ours, floor, peer_label, peer):
    o = ours[0] if ours else None
    if ours and ours[2] == 3:
        label += " (exit 3)"
    return "| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
        label, fmt(mb), fmt(o), fmt(mb / o if o else None), fmt(ours[1] if ours else None),
        fmt(o / floor[0] if o and floor and floor[0] else None), peer_label or "-",
        fmt(peer[0]) if peer else ("failed" if peer_label else "-"), fmt(peer[0] / o if peer and o else None))


def run(xlat, sizes, runs, work):
    lines = ["| path | input MB | ours s | MB/s | peak RSS MB | ours/cat | peer | peer s | peer/ours |",
             "|---|---|---|---|---|---|---|---|---|"]
    failures, peaks = [], {}
    out = os.path.join(work, "matrix-out")
    for mb in sizes:
        rtf = gen_docs.documents(xlat, "bench/cache", mb).get("rtf")
        if not rtf:
            lines.append("| (all) | %d | bench RTF missing | | | | | | |" % mb)
            continue
        for imp, exp, peers in IMPORTS:
            src, why = make_input(xlat, rtf, "bench/cache", mb, imp, exp, peers)
            if not src:
                lines.append("| %s -> text | %d | - | - | - | - | input: %s | - | - |" % (imp, mb, why))
                continue
            time_import(xlat, imp, src, peers, runs, work, out, lines, failures, peaks, mb)
        for imp, generator, peers in GENERATED:
            src, why = make_generated(xlat, "bench/cache", mb, imp, generator, peers)
            if not src:
                lines.append("| %s -> text | %d | - | - | - | - | input: %s | - | - |" % (imp, mb, why))
                continue
            time_import(xlat, imp, src, peers, runs, work, out, lines, failures, peaks, mb)
        for exp in EXPORTS:
            label = "RTF -> %s" % exp
            real = os.path.getsize(rtf) / 1e6
            ours, floor = median_with_cat([xlat, "convert", "--from", "rtf_import", "--to", exp, rtf, out],
                                          os.path.join(work, "log"), runs, rtf, out, fresh=out, ok=(0, 3),
                                          steady_peak=True)
            lines.append(row(label, real, ours, floor, "", None))
            judge(label, mb, ours, floor, None, failures, peaks)
    for label, values in peaks.items():
        if len(values) > 1 and min(values) > 0 and (max(values) - min(values)) / min(values) > 0.10:
            failures.append("%s: peak memory %.3g to %.3g MB across the sizes" % (label, min(values), max(values)))
    lines.append("")
    lines.append("Goals: ours/cat <= %d at 10 MB and more; peer/ours >= %d at 10 MB and more for %s; peak memory "
                 "within 10%% across the sizes." % (BOUND_CAT, BOUND_PEER, ", ".join(PEER_GOALS)))
    lines.append("")
    lines.append("Not met: %s" % ("none" if not failures else ""))
    lines.extend("- " + f for f in failures)
    return "\n".join(lines) + "\n"


def judge(label, mb, ours, floor, peer, failures, peaks):
    if not ours:
        failures.append("%s at %d MB: the conversion failed" % (label, mb))
        return
    if ours[1] is not None:
        peaks.setdefault(label, []).append(ours[1])
    if mb >= 10 and floor and floor[0] and ours[0] / floor[0] > BOUND_CAT:
        failures.append("%s at %d MB: %.3g x cat" % (label, mb, ours[0] / floor[0]))
    # At 1 MB the start of a run (loading the two filters, the sync and the rename) is most of our
    # time and a peer's whole run is a few tens of ms: the ratio to a peer is judged from 10 MB.
    if peer and peer[1] and mb >= 10 and peer[1][0] / ours[0] < BOUND_PEER:
        failures.append("%s at %d MB: %s only %.3g x slower" % (label, mb, peer[0], peer[1][0] / ours[0]))
