#!/bin/sh
# lsan-works.sh - prints 1 when LeakSanitizer works for the programs of a build, else 0.
#   scripts/lsan-works.sh [-m32]
# Where 32-bit code runs under user-mode emulation (qemu-user) LeakSanitizer cannot stop the other
# threads (no ptrace) and hangs at exit; the probe finds out once and says so on standard error.
probe_dir="${TMPDIR:-/tmp}/xlat-lsan-probe-$$"
mkdir -p "$probe_dir"
trap 'rm -rf "$probe_dir"' EXIT
printf '#include <stdlib.h>\nvoid* volatile kept;\nint main(void) { kept = malloc(7); kept = 0; return 0; }\n' \
  >"$probe_dir/probe.c"
if ! gcc ${1:-} -fsanitize=address "$probe_dir/probe.c" -o "$probe_dir/probe" 2>/dev/null; then
  echo 0
  exit 0
fi
ASAN_OPTIONS=detect_leaks=1:exitcode=23 timeout 5 "$probe_dir/probe" >/dev/null 2>&1
rc=$?
if [ $rc -eq 23 ]; then
  echo 1
else
  echo "note: LeakSanitizer does not work for these programs here (probe exit $rc: user-mode emulation?);" \
    "leaks are checked by the engine's own tracking of blocks and streams" >&2
  echo 0
fi
