#!/usr/bin/env python3
# run_bench.py - measures xlat against the readers a user would otherwise use, on the same files:
# wall time (median of several runs), throughput and peak memory; prints one table and writes it
# to bench/results.md. It reports only: a missing tool or a failed run is shown, never fatal.
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_docs  # noqa: E402

CONVERSIONS = (
    # name, input kind, xlat import, xlat export, competitors [(label, argv builder)]
    ("text -> text", "txt", "plain_text_import", "plain_text_export", []),
    ("WordPerfect 5.1 -> text", "wp51", "wordperfect5_import", "plain_text_export",
     [("wpd2text", lambda i, o: (["wpd2text", i], o))]),
    ("WordPerfect 5.1 -> RTF", "wp51", "wordperfect5_import", "rtf_export", []),
    ("RTF -> WordPerfect 5.1", "rtf", "rtf_import", "wordperfect5_export", []),
    ("RTF -> text", "rtf", "rtf_import", "plain_text_export",
     [("unrtf --text", lambda i, o: (["unrtf", "--text", i], o))]),
)


def run_measured(argv, stdout_path):
    """Wall seconds and peak RSS in MB of one run, or None when it failed."""
    with open(stdout_path, "wb") as out:
        start = time.monotonic()
        try:
            proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.DEVNULL)
        except FileNotFoundError:
            return None
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        return None
    return wall, usage.ru_maxrss / 1024.0


def median_run(argv, out, runs):
    results = [run_measured(argv, out) for _ in range(runs)]
    if any(r is None for r in results):
        return None
    return statistics.median(r[0] for r in results), max(r[1] for r in results)


def office_run(path, workdir):
    """LibreOffice headless converting one file to text: seconds and RSS, or None."""
    soffice = shutil.which("soffice")
    if not soffice:
        return None
    profile = "file://" + os.path.join(workdir, "lo-profile")
    argv = [soffice, "--headless", "--norestore", "-env:UserInstallation=" + profile,
            "--convert-to", "txt:Text", "--outdir", workdir, path]
    return run_measured(argv, os.path.join(workdir, "soffice.log"))


def fmt(v, unit=""):
    return "-" if v is None else ("%.3g%s" % (v, unit))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--sizes", default="1 10 100")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--office", action="store_true", help="also time LibreOffice on the smallest size")
    args = ap.parse_args()
    xlat = os.path.join(args.build, "bin", "xlat")
    sizes = [int(s) for s in args.sizes.split()]
    work = tempfile.mkdtemp(prefix="xlat-bench-")
    rows = []
    for mb in sizes:
        docs = gen_docs.documents(xlat, "bench/cache", mb)
        for name, kind, imp, exp, others in CONVERSIONS:
            src = docs.get(kind)
            if not src:
                rows.append((name, mb, None, None, None, "input missing", None, None, None))
                continue
            real_mb = os.path.getsize(src) / 1e6
            out = os.path.join(work, "out")
            ours = median_run([xlat, "convert", "--from", imp, "--to", exp, src, out], os.path.join(work, "log"), args.runs)
            floor = median_run(["cat", src], out, args.runs)
            theirs_label, theirs = "", None
            for label, build in others:
                argv, _ = build(src, out)
                if shutil.which(argv[0]):
                    theirs_label, theirs = label, median_run(argv, out, args.runs)
                    break
            if args.office and mb == sizes[0] and shutil.which("soffice"):
                office = office_run(src, work)
                if office:
                    theirs_label, theirs = theirs_label + " / soffice %.3gs" % office[0], theirs
            rows.append((name, real_mb, ours, floor, theirs, theirs_label, None, None, None))
    lines = ["| conversion | input MB | ours s | ours MB/s | ours peak RSS MB | cat s | ours/cat | other reader | theirs s | theirs/ours |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for name, mb, ours, floor, theirs, label, *_ in rows:
        o_s = ours[0] if ours else None
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            name, fmt(mb), fmt(o_s), fmt(mb / o_s if o_s else None), fmt(ours[1] if ours else None),
            fmt(floor[0] if floor else None), fmt(o_s / floor[0] if o_s and floor and floor[0] else None),
            label or "-", fmt(theirs[0] if theirs else None),
            fmt(theirs[0] / o_s if theirs and o_s else None)))
    # Per file: what a user converting one small document waits for, against LibreOffice.
    small = "tests/corpus/rtf/testRTF.rtf"
    if args.office and os.path.exists(small):
        out = os.path.join(work, "small.txt")
        ours = median_run([xlat, "convert", "--from", "rtf_import", "--to", "plain_text_export", small, out],
                          os.path.join(work, "log"), args.runs)
        office = office_run(small, work)
        lines.append("| one small RTF file -> text | %s | %s | - | %s | - | - | soffice --convert-to txt | %s | %s |" % (
            fmt(os.path.getsize(small) / 1e6), fmt(ours[0] if ours else None), fmt(ours[1] if ours else None),
            fmt(office[0] if office else None), fmt(office[0] / ours[0] if office and ours else None)))
    table = "\n".join(lines)
    print(table)
    note = ("\nMedian of %d runs; peak RSS is the largest of them. On this machine 32-bit programs run under "
            "qemu-user emulation, so xlat's times include the emulator while the other readers run natively.\n" % args.runs)
    with open("bench/results.md", "w") as f:
        f.write("# Benchmark results\n\n" + table + "\n" + note)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
