#!/usr/bin/env python3
# run_bench.py - measures xlat against the readers a user would otherwise use, on the same files:
# wall time (median of several runs), throughput and peak memory; prints one table and writes it
# to bench/results.md. It reports only: a missing tool or a failed run is shown, never fatal.
import argparse
import glob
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


TIME = "/usr/bin/time"


def run_measured(argv, stdout_path, ok=(0,), peak=False):
    """Wall seconds, peak RSS in MB (None unless `peak`) and exit status of one run, or None when
    it failed (an exit status not in `ok`). A timed run starts the program directly: under a
    measuring parent (/usr/bin/time, a shell) the programs here now and then ran far slower
    (antiword 0.27 s or 0.48 s on one file, from run to run), and that parent's own start added
    4-7 ms to each run, a third of a 10 MB conversion. With `peak` the run is one of its own under
    /usr/bin/time, which reports the program's own peak: wait4's counts the forked Python image too."""
    rss_file = stdout_path + ".rss"
    measured = peak and os.path.exists(TIME)
    timed = [TIME, "-f", "%M", "-o", rss_file] + list(argv) if measured else list(argv)
    with open(stdout_path, "wb") as out:
        start = time.monotonic()
        try:
            proc = subprocess.Popen(timed, stdout=out, stderr=subprocess.DEVNULL)
        except FileNotFoundError:
            return None
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in ok:
        return None
    rss = None
    if peak:
        rss = usage.ru_maxrss / 1024.0
        if measured:
            try:
                with open(rss_file) as f:
                    rss = int(f.read().split()[-1]) / 1024.0
            except (OSError, ValueError, IndexError):
                pass
    return wall, rss, code


def fixed_layout_argv(argv):
    """argv run with address-space randomisation off and on one processor, or None where setarch
    cannot do it here. Where the loader places the program and its libraries moves its resident
    size by about 0.3 MB from run to run (pages mapped around each fault depend on the alignment),
    which on a 2.3 MB program hides what a conversion itself keeps; and the kernel counts a
    process's resident pages per processor, adding each processor's count to the total only in
    steps of 32 pages, so a run that moves between processors reads up to 128 KB a processor more
    or less. With one fixed layout on one processor the peak repeats to the KB."""
    global _FIXED_LAYOUT
    if _FIXED_LAYOUT is None:
        setarch = shutil.which("setarch")
        works = setarch and subprocess.run([setarch, "-R", "true"], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL).returncode == 0
        _FIXED_LAYOUT = [setarch, "-R"] if works else []
        taskset = shutil.which("taskset")
        if works and taskset and hasattr(os, "sched_getaffinity"):
            cpu = str(max(os.sched_getaffinity(0)))
            if subprocess.run([taskset, "-c", cpu, "true"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                _FIXED_LAYOUT = [taskset, "-c", cpu] + _FIXED_LAYOUT
    return _FIXED_LAYOUT + list(argv) if _FIXED_LAYOUT else None


_FIXED_LAYOUT = None  # the taskset and setarch prefix once tried, [] where setarch does not work
# Runs with the fixed layout whose median peak is reported: even with one layout a run now and then
# maps 0.1-0.15 MB less or more (which pages the kernel maps around a fault), so one run alone can
# read as growth or shrinkage between sizes.
STEADY_RUNS = 5


def remove_fresh(fresh):
    """Removes the file a run writes and the companion files beside it (fresh.ATR, fresh.CTL):
    a run that put its companion over one left by the run before would pay for freeing it."""
    if not fresh:
        return
    for path in [fresh] + glob.glob(glob.escape(fresh) + ".*"):
        if os.path.exists(path):
            os.unlink(path)


def steady_peak_of(argv, out, ok, fresh):
    """The median peak of STEADY_RUNS runs of their own with a fixed layout (fixed_layout_argv), or
    as they come where the machine cannot fix it; None where no run finished."""
    fixed = fixed_layout_argv(argv) or list(argv)
    steady = []
    for _ in range(STEADY_RUNS):
        remove_fresh(fresh)
        r = run_measured(fixed, out, ok, peak=True)
        if r:
            steady.append(r[1])
    return statistics.median(steady) if steady else None


def median_run(argv, out, runs, fresh=None, ok=(0,), steady_peak=False):
    """The median wall time and largest peak of runs; `fresh`, the file a run writes, is removed
    before each, so that no run pays for freeing what the one before wrote (cat's output is emptied
    before its clock starts, when its stdout is opened), and the file system is synced before each,
    so that no run waits for the device to write what the one before left in the page cache. With `steady_peak` the peak is the median of
    STEADY_RUNS more runs with a fixed layout (fixed_layout_argv), where the machine allows it; else None."""
    results = []
    for _ in range(runs):
        remove_fresh(fresh)
        # The device finishes what the runs before wrote, so that a run's sync does not wait for it.
        os.sync()
        results.append(run_measured(argv, out, ok))
    if any(r is None for r in results):
        return None
    peak = steady_peak_of(argv, out, ok, fresh) if steady_peak else None
    return statistics.median(r[0] for r in results), peak, max(r[2] for r in results)


def median_with_cat(argv, log, runs, src, cat_out, fresh=None, ok=(0,), steady_peak=False, peer=None):
    """Ours (as median_run gives it) and cat of src, and the peer reader's argv when one is given,
    their runs taken in turn, the order turned by one each round: the machine's load changes from
    second to second, and medians taken one after the other would see different loads. None for
    any that failed; the peer's result is a third value only when a peer is given."""
    members = ["ours", "cat"] + (["peer"] if peer else [])
    results = {m: [] for m in members}
    for i in range(runs):
        k = i % len(members)
        for which in members[k:] + members[:k]:
            if which == "ours":
                remove_fresh(fresh)
                os.sync()
                results["ours"].append(run_measured(argv, log, ok))
            elif which == "cat":
                os.sync()
                results["cat"].append(run_measured(["cat", src], cat_out))
            else:
                os.sync()
                results["peer"].append(run_measured(peer, cat_out))
    ours = None
    if all(r is not None for r in results["ours"]):
        peak = steady_peak_of(argv, log, ok, fresh) if steady_peak else None
        ours = (statistics.median(r[0] for r in results["ours"]), peak, max(r[2] for r in results["ours"]))
    floor = None
    if all(r is not None for r in results["cat"]):
        floor = (statistics.median(r[0] for r in results["cat"]), None, 0)
    if not peer:
        return ours, floor
    theirs = None
    if all(r is not None for r in results["peer"]):
        theirs = (statistics.median(r[0] for r in results["peer"]), None, 0)
    return ours, floor, theirs


def office_run(path, workdir):
    """LibreOffice headless converting one file to text: seconds and RSS, or None."""
    soffice = shutil.which("soffice")
    if not soffice:
        return None
    profile = "file://" + os.path.join(workdir, "lo-profile")
    argv = [soffice, "--headless", "--norestore", "-env:UserInstallation=" + profile,
            "--convert-to", "txt:Text", "--outdir", workdir, path]
    return run_measured(argv, os.path.join(workdir, "soffice.log"))


PROFILE_HEADING = "## Profile"

# Throughput goals, each a ratio measured in the same run: (conversion, against, bound, kind).
#   "theirs": the other reader's time over ours must be at least bound (we are bound times faster);
#   "cat": our time over cat's of the same input must be at most bound.
GOALS = (
    ("WordPerfect 5.1 -> text", "theirs", 15),
    ("RTF -> text", "theirs", 10),
    ("text -> text", "cat", 10),
    ("WordPerfect 5.1 -> RTF", "cat", 8),
    ("RTF -> WordPerfect 5.1", "cat", 8),
)


def targets(rows):
    """A table of the goals at each size, and whether peak memory stays flat across the sizes."""
    out = ["| goal | " + " | ".join("%.3g MB" % r[1] for r in rows if r[0] == GOALS[0][0]) + " |",
           "|---|" + "---|" * sum(1 for r in rows if r[0] == GOALS[0][0])]
    for name, kind, bound in GOALS:
        cells = []
        for r in rows:
            if r[0] != name:
                continue
            ours, floor, theirs = r[2], r[3], r[4]
            if kind == "theirs":
                v = theirs[0] / ours[0] if ours and theirs else None
                ok = v is not None and v >= bound
                if r[1] < 5:  # the start of a run dominates both: shown, judged from 10 MB as in the matrix
                    cells.append("%s (not judged)" % fmt(v))
                    continue
            else:
                v = ours[0] / floor[0] if ours and floor and floor[0] else None
                ok = v is not None and v <= bound
            cells.append("%s %s" % (fmt(v), "met" if ok else "NOT met"))
        label = "%s: %s %s" % (name, "their time / ours >=" if kind == "theirs" else "ours / cat <=", bound)
        out.append("| %s | %s |" % (label, " | ".join(cells)))
    worst = None
    for name in dict.fromkeys(r[0] for r in rows):
        peaks = [r[2][1] for r in rows if r[0] == name and r[2] and r[2][1] is not None]
        if len(peaks) > 1:
            spread = (max(peaks) - min(peaks)) / min(peaks)
            if worst is None or spread > worst[1]:
                worst = (name, spread, min(peaks), max(peaks))
    if worst:
        out.append("\nPeak RSS across the sizes, the least flat conversion: %s, %.3g to %.3g MB (%.0f%% apart; "
                   "goal: within 10%%, %s)." % (worst[0], worst[2], worst[3], 100 * worst[1],
                                               "met" if worst[1] <= 0.10 else "NOT met"))
    return "\n".join(out) + "\n"


def fmt(v, unit=""):
    return "-" if v is None else ("%.3g%s" % (v, unit))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--sizes", default="1 10 100")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--office", action="store_true", help="also time LibreOffice on the smallest size")
    ap.add_argument("--matrix", action="store_true", help="also every import and every export")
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
            theirs_label, peer = "", None
            for label, build in others:
                argv, _ = build(src, out)
                if shutil.which(argv[0]):
                    theirs_label, peer = label, argv
                    break
            timed = median_with_cat([xlat, "convert", "--from", imp, "--to", exp, src, out],
                                    os.path.join(work, "log"), args.runs, src, out, fresh=out, steady_peak=True,
                                    peer=peer)
            ours, floor = timed[0], timed[1]
            theirs = timed[2] if peer else None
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
                          os.path.join(work, "log"), args.runs, steady_peak=True)
        office = office_run(small, work)
        lines.append("| one small RTF file -> text | %s | %s | - | %s | - | - | soffice --convert-to txt | %s | %s |" % (
            fmt(os.path.getsize(small) / 1e6), fmt(ours[0] if ours else None), fmt(ours[1] if ours else None),
            fmt(office[0] if office else None), fmt(office[0] / ours[0] if office and ours else None)))
    table = "\n".join(lines)
    print(table)
    goals = targets(rows)
    print(goals)
    note = ("\nMedian of %d runs, ours, cat of the same input and the other reader in turn, each program started directly (no measuring parent); peak RSS is the median "
            "of five more runs of ours under /usr/bin/time with address-space randomisation off, on one processor (setarch -R, taskset, where they are available). "
            "xlat and the other readers are native programs of the same machine.\n" % args.runs)
    # The profile section below the table is written by hand and kept across runs.
    kept = ""
    if os.path.exists("bench/results.md"):
        with open("bench/results.md") as f:
            old = f.read()
        at = old.find(PROFILE_HEADING)
        if at >= 0:
            kept = "\n" + old[at:]
    matrix = ""
    if args.matrix:
        import matrix as every_path
        matrix = "\n## Every import and export\n\n" + every_path.run(xlat, sizes, args.runs, work)
        print(matrix)
    with open("bench/results.md", "w") as f:
        f.write("# Benchmark results\n\n" + table + "\n" + note + "\n" + goals + "\n" + matrix + kept)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
