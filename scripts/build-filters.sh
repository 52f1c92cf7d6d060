#!/bin/sh
# build-filters.sh - builds only the filters and xlat (target xlat_filters: no tests, no
# GoogleTest), quietly: the compiler's output goes to BUILD/build-filters.log and is shown only
# when the build fails.
#   scripts/build-filters.sh BUILD JOBS
set -e
build="${1:-build}"
jobs="${2:-2}"
log="$build/build-filters.log"
echo "build: xlat and its filters (log $log)"
if ! cmake --build "$build" -j"$jobs" --target xlat_filters >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "build: FAILED (whole log $log)" >&2
  exit 1
fi
