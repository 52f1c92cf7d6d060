#!/usr/bin/env python3
# survival_sweep.py - word survival of import filters on real files: each input goes through xlat
# (IMPORT -> rtf_export) and is read by unrtf and LibreOffice; the words kept are counted against
# an independent reader's words of the original (or, for a round trip, of the RTF it was made from).
#   bench/survival_sweep.py [--build build] [--only SUBSTRING] [--roundtrips [--rtf-dir DIR]] [CASE...]
# A CASE is IMPORT[:FORMAT]=REFERENCE=FILE, REFERENCE one of wpd2text, wp2latex, wps2text,
# lo:INFILTER (LibreOffice with that reader), text:ENCODING (the file itself is the text), wordstar,
# amipro, dca (the file's text by the format's plainest rules, for formats no program reads).
# With no CASE the default set runs: the shared corpus, wp2latex's examples, text in code pages,
# and with --roundtrips RTF -> EXPORT -> IMPORT for every format we both write and read.
import argparse
import collections
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from word_survival import words, unrtf_words, share, office_words  # noqa: E402

CORPUS = "/work/shared/corpus"
WP2LATEX = "/usr/share/doc/wp2latex/examples"

# A round trip: the export that writes the format and the import that reads it back.
ROUNDTRIPS = [
    ("wordstar_export", "wordstar_import"), ("wordstar_export:30", "wordstar_import:30"),
    ("wordstar_export:37", "wordstar_import:37"),
    ("amipro_export", "amipro_import"), ("xywrite_export", "xywrite_import"),
    ("dca_export:80", "dca_import:80"), ("dca_export:81", "dca_import:81"),
    ("wordperfect5_export", "wordperfect5_import"), ("wordperfect42_export", "wordperfect42_import"),
    ("plain_text_export", "plain_text_import"), ("plain_text_export:163", "plain_text_import:163"),
    ("block512_export", "block512_import"), ("block512_export:103", "block512_import:103"),
    ("dotline_export", "dotline_import"), ("fixedfield_export", "fixedfield_import"),
    ("typeheader_export", "typeheader_import"), ("escape_text_export", "escape_text_import"),
    ("jis_wordstream_export", "jis_wordstream_import"), ("jwp_multifile_export", "jwp_multifile_import"),
]


def run(cmd, timeout=120, **kw):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=timeout, **kw)
    except (OSError, subprocess.TimeoutExpired):
        return None


def lo_words(paths, work, infilter=None):
    """LibreOffice's words of each file, one soffice run per reader."""
    if not paths or not shutil.which("soffice"):
        return {}
    return office_words(paths, work, infilter)


def reference_words(ref, path, work):
    """The independent reader's words of an original (LibreOffice references are read in bulk)."""
    if ref == "wpd2text" or ref == "wps2text":
        r = run([ref, path])
        return words(r.stdout.decode("utf-8", "replace")) if r and r.returncode == 0 else None
    if ref == "wp2latex":
        tex = os.path.join(work, "ref.tex")
        if os.path.exists(tex):
            os.remove(tex)
        run(["wp2latex", "-S", "-cp-UTF8", path, tex], cwd=work)
        if not os.path.exists(tex):
            return None
        r = run(["pandoc", "-f", "latex", "-t", "plain", "--wrap=none", tex])
        if not r or r.returncode != 0:
            return None
        # Equations come out as TeX and table rules as dashes: neither is a word of the document.
        got = words(r.stdout.decode("utf-8", "replace"))
        return collections.Counter({w: n for w, n in got.items()
                                    if not re.search(r"[\\{}$^_~]", w) and not re.fullmatch(r"-{2,}", w)})
    if ref in ("wordstar", "amipro", "dca"):
        with open(path, "rb") as f:
            return words(rough_text(ref, f.read()))
    if ref.startswith("text:"):
        with open(path, "rb") as f:
            return words(f.read().decode(ref[5:], "replace"))
    return None


def rough_text(kind, data):
    """The text of a format no program reads, by the format's plainest rules: WordStar without its
    high bits, control codes and dot commands; Ami Pro's body without its <codes> and @style@ tags;
    DCA's EBCDIC runs of printable characters."""
    if kind == "wordstar":
        text = bytes(b & 0x7F for b in data).replace(b"\x1a", b"").decode("ascii")
        text = "\n".join(l for l in text.splitlines() if not l.startswith("."))
        return re.sub(r"[\x00-\x08\x0b\x0c\x0e-\x1f]", "", text)
    if kind == "amipro":
        text = data.decode("cp1252", "replace")
        at = text.find("[edoc]")
        text = text[at + 6:] if at >= 0 else text
        while re.search(r"<[^<>]*>", text):
            text = re.sub(r"<[^<>]*>", "", text)
        return re.sub(r"(^|\n)@[^@\n]*@", "\\1", text).rstrip(">\r\n")
    text = data.decode("cp500")
    return " ".join(r for r in re.findall(r"[A-Za-z0-9 .,;:!?'()\-]{4,}", text) if re.search("[A-Za-z]", r))


def default_cases(work):
    cases = []
    add = lambda imp, ref, pat: cases.extend((imp, ref, f) for f in sorted(glob.glob(pat)))
    for ref in ("wpd2text", "wp2latex"):
        add("wordperfect5_import", ref, CORPUS + "/wordperfect51/*")
        add("wordperfect42_import", ref, CORPUS + "/wordperfect42/*")
        for f in sorted(glob.glob(WP2LATEX + "/*.wp")):
            with open(f, "rb") as fh:
                head = fh.read(16)
            if head[:4] == b"\xffWPC" and head[8:10] == b"\x01\x0a" and head[10] == 0:
                cases.append(("wordperfect5_import", ref, f))
            elif head[:4] == b"\xffWPC" and head[8:10] == b"\x01\x2c":
                cases.append(("macwordperfect%d_import" % (3 if head[10] >= 3 else 2), ref, f))
            elif head[:4] == b"\xffWPC" and head[8] == 1 and head[9] != 0x0a:
                cases.append(("wordperfect5_import", ref, f))
            elif head[:4] != b"\xffWPC" and head[:2] != b"\xfe\xff":
                cases.append(("wordperfect42_import", ref, f))
    add("worddos_import", "wps2text", CORPUS + "/worddos/*")
    add("amipro_import", "amipro", CORPUS + "/amipro/*")
    add("wordstar_import", "wordstar", CORPUS + "/wordstar/*")
    add("dca_import", "dca", CORPUS + "/dca/*")
    # Plain text in code pages, made by iconv from a real text.
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md")
    for cp, enc in (("1252", "cp1252"), ("850", "cp850"), ("437", "cp437")):
        dst = os.path.join(work, "text-%s.txt" % cp)
        with open(src, encoding="utf-8") as f:
            text = f.read()
        with open(dst, "wb") as f:
            f.write(text.encode(enc, "replace"))
        cases.append(("plain_text_import --in-code-page " + cp, "text:" + enc, dst))
    # The same text as Notepad writes Unicode: with a byte-order mark.
    for name, enc in (("utf8-bom", "utf-8-sig"), ("utf16", "utf-16")):
        dst = os.path.join(work, "text-%s.txt" % name)
        with open(dst, "wb") as f:
            f.write(text.encode(enc))  # both codecs write the mark
        cases.append(("plain_text_import", "text:" + enc, dst))
    return cases


def rtf_sources(work, extra_dirs):
    """Real RTF: the corpus's own, the given folders' and LibreOffice's RTF of the other corpus documents."""
    srcs = sorted(glob.glob(CORPUS + "/rtf/*.rtf")) + [f for d in extra_dirs for f in sorted(glob.glob(d + "/*.rtf"))]
    others = [f for d in ("winword2", "winword6", "wordperfect51", "wordperfect6", "write", "worddos")
              for f in sorted(glob.glob(CORPUS + "/" + d + "/*"))]
    others += [WP2LATEX + "/" + n for n in ("test5.wp", "chars5.wp", "RTassays2.wp", "algeria3.wp")]
    out = os.path.join(work, "rtf-src")
    os.makedirs(out, exist_ok=True)
    if shutil.which("soffice"):
        run(["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + work + "/lo",
             "--convert-to", "rtf", "--outdir", out] + others, timeout=900)
    return srcs + sorted(glob.glob(out + "/*.rtf"))


def convert(xlat, imp, src, dst):
    parts = imp.split()
    r = run([xlat, "convert", "--from", parts[0]] + parts[1:] + ["--to", "rtf_export", src, dst])
    return r.returncode if r else -1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--only", default="")
    ap.add_argument("--roundtrips", action="store_true")
    ap.add_argument("--rtf-dir", action="append", default=[], help="more RTF sources for the round trips")
    ap.add_argument("cases", nargs="*")
    args = ap.parse_args()
    xlat = os.path.abspath(os.path.join(args.build, "bin", "xlat"))
    work = tempfile.mkdtemp(prefix="xlat-sweep-")
    cases = [tuple(c.split("=", 2)) for c in args.cases] if args.cases else default_cases(work)
    cases = [c for c in cases if args.only in " ".join(c)]

    rows = []  # (file, import, reference, status, ref unrtf, ref LO, out path)
    for i, (imp, ref, f) in enumerate(cases):
        dst = os.path.join(work, "c%03d.rtf" % i)
        rows.append([f, imp, ref, convert(xlat, imp, f, dst), None, None, dst])
    # References: one LibreOffice run per reader for lo: references.
    by_filter = {}
    for row in rows:
        if row[2].startswith("lo:"):
            by_filter.setdefault(row[2][3:], []).append(row[0])
        else:
            row[4] = row[5] = reference_words(row[2], row[0], work)
    for flt, paths in by_filter.items():
        got = lo_words(sorted(set(paths)), work, flt)
        for row in rows:
            if row[2] == "lo:" + flt:
                row[4] = row[5] = got.get(row[0])

    # Round trips: the RTF source read by each reader is the reference; the direct rtf_import ->
    # rtf_export conversion shows what the RTF filters alone keep.
    if args.roundtrips:
        srcs = rtf_sources(work, args.rtf_dir)
        src_lo = lo_words(srcs, work, "Rich Text Format")
        for j, s in enumerate(srcs):
            direct = os.path.join(work, "d%03d.rtf" % j)
            convert(xlat, "rtf_import", s, direct)
            rows.append([s, "rtf_import (direct)", "rtf", 0 if os.path.exists(direct) else 1,
                         unrtf_words(s), src_lo.get(s), direct])
            for k, (exp, imp) in enumerate(ROUNDTRIPS):
                if args.only not in exp + imp + s:
                    continue
                mid = os.path.join(work, "m%03d-%02d.bin" % (j, k))
                dst = os.path.join(work, "r%03d-%02d.rtf" % (j, k))
                e = exp.split(":")
                r = run([xlat, "convert", "--from", "rtf_import", "--to", exp, s, mid])
                st = convert(xlat, imp, mid, dst) if r and r.returncode in (0, 3) else -2
                rows.append([s, exp + " -> " + imp, "rtf", st, unrtf_words(s), src_lo.get(s), dst])

    outs = [r[6] for r in rows if os.path.exists(r[6])]
    conv_lo = lo_words(outs, work, "Rich Text Format")
    print("| file | import | reference | status | ref words | unrtf kept | LO kept |")
    print("|---|---|---|---|---|---|---|")
    for f, imp, ref, st, ru, rl, dst in rows:
        cu = unrtf_words(dst) if os.path.exists(dst) else None
        cl = conv_lo.get(dst)
        su, sl = share(ru, cu), share(rl, cl)
        n = sum(ru.values()) if ru else (sum(rl.values()) if rl else "-")
        fmt = lambda s: "-" if s is None else "%.3f" % s
        print("| %s | %s | %s | %d | %s | %s | %s |" % (os.path.basename(f), imp, ref, st, n, fmt(su), fmt(sl)))
    if os.environ.get("SWEEP_KEEP"):
        print("kept in", work)
    else:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
