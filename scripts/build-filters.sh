#!/bin/sh
# build-filters.sh - builds only the filters and xlat (no tests, no GoogleTest), quietly: the
# compiler's output goes to BUILD/build-filters.log and is shown only when the build fails.
#   scripts/build-filters.sh BUILD JOBS
set -e
build="${1:-build}"
jobs="${2:-2}"
log="$build/build-filters.log"
# Every filter the engine knows by name that this build defines a target for, with xlat.
known=$(sed -n 's/^ *{"\([a-z0-9_]*\)", \(true\|false\).*/\1/p' host/deliverables.cpp)
defined=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*\).*/\1/p')
targets="xlat"
for t in $known; do
  if echo "$defined" | grep -qx "$t"; then targets="$targets $t"; fi
done
echo "build: xlat and $(($(echo $targets | wc -w) - 1)) filters (log $log)"
if ! cmake --build "$build" -j"$jobs" --target $targets >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "build: FAILED (whole log $log)" >&2
  exit 1
fi
