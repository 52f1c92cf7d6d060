#!/usr/bin/env python3
# word_survival.py - the share of an independent reader's words that survive a conversion through
# xlat: each RTF file is read by unrtf and by LibreOffice as it is, and again after rtf_import ->
# rtf_export; the words both readings share (as multisets) over the words of the original.
#   bench/word_survival.py [--build build] FILE.rtf...
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile


def words(text):
    text = text.replace("\u2011", "-").replace("\u00a0", " ").replace("\ufeff", "")
    return collections.Counter(w for w in re.split(r"\s+", text) if w)


def unrtf_words(path):
    # unrtf writes the pictures it finds into its working folder: the file's own (a scratch one).
    try:
        out = subprocess.run(["unrtf", "--text", os.path.abspath(path)], capture_output=True, timeout=60,
                             cwd=os.path.dirname(os.path.abspath(path))).stdout
    except (OSError, subprocess.TimeoutExpired):
        return None
    text = out.decode("utf-8", "replace")
    at = text.find("-----------------")
    return words(text[at + 17:] if at >= 0 else text)


def office_words(paths, work, infilter=None):
    """LibreOffice's words of each file (one soffice run for all), read by infilter when given."""
    out = tempfile.mkdtemp(dir=work, prefix="lo-")
    cmd = ["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + work + "/lo"]
    if infilter:
        cmd.append("--infilter=" + infilter)
    try:
        subprocess.run(cmd + ["--convert-to", "txt:Text (encoded):UTF8", "--outdir", out] + paths,
                       capture_output=True, timeout=900)
    except (OSError, subprocess.TimeoutExpired):
        return {}
    got = {}
    for p in paths:
        t = os.path.join(out, os.path.splitext(os.path.basename(p))[0] + ".txt")
        if os.path.exists(t):
            with open(t, encoding="utf-8", errors="replace") as f:
                got[p] = words(f.read())
    return got


def share(orig, conv):
    if orig is None or conv is None:
        return None
    total = sum(orig.values())
    return 1.0 if total == 0 else sum((orig & conv).values()) / total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    xlat = os.path.join(args.build, "bin", "xlat")
    work = tempfile.mkdtemp(prefix="xlat-survival-")
    originals, converted, status = [], [], {}
    for i, f in enumerate(args.files):
        src = os.path.join(work, "o%03d.rtf" % i)
        dst = os.path.join(work, "c%03d.rtf" % i)
        shutil.copy(f, src)
        r = subprocess.run([xlat, "convert", "--from", "rtf_import", "--to", "rtf_export", src, dst],
                           capture_output=True, timeout=120)
        status[f] = r.returncode
        originals.append(src)
        converted.append(dst)
    lo = office_words(originals + [c for c in converted if os.path.exists(c)], work) if shutil.which("soffice") else {}
    print("| file | xlat status | unrtf words | unrtf kept | LibreOffice words | LibreOffice kept |")
    print("|---|---|---|---|---|---|")
    for f, src, dst in zip(args.files, originals, converted):
        u0 = unrtf_words(src) if shutil.which("unrtf") else None
        u1 = unrtf_words(dst) if os.path.exists(dst) else None
        l0, l1 = lo.get(src), lo.get(dst)
        su, sl = share(u0, u1), share(l0, l1)
        print("| %s | %d | %s | %s | %s | %s |" % (
            f, status[f], sum(u0.values()) if u0 else "-", "-" if su is None else "%.3f" % su,
            sum(l0.values()) if l0 else "-", "-" if sl is None else "%.3f" % sl))
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
