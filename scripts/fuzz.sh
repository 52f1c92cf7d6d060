#!/bin/sh
# fuzz.sh - runs the libFuzzer targets of a fuzz build, each for a bounded time.
#   scripts/fuzz.sh BUILD SECONDS [FILTER]     every target, or only FILTER's
# In a run of every target, those that end in a real writer (IMPORT_to_EXPORT, besides the import's
# own target into the null export) get half the time each, at least 5 s. FUZZ_JOBS targets (default
# 1) run at once, each on one core, so that a target's time buys the same inputs either way.
# Each target keeps a growing corpus in BUILD/fuzz-corpus/FILTER and starts from its seeds
# (scripts/fuzz-one.sh). A crash, hang or leak stops the target and lands in
# BUILD/fuzz-artifacts/FILTER/; copy it into tests/regression/FILTER/ (with NAME.status beside it when
# the status is fixed) and make test replays it.
set -e
build="$1"
seconds="$2"
only="$3"
if [ -z "$build" ] || [ -z "$seconds" ]; then
  echo "usage: $0 BUILD SECONDS [FILTER]" >&2
  exit 2
fi
info="$build/fuzz-targets"
[ -d "$info" ] || { echo "fuzz: $build is not a fuzz build (make fuzz-smoke configures one)" >&2; exit 2; }
jobs=${FUZZ_JOBS:-1}

# 32-bit programs may run under user-mode emulation here, where LeakSanitizer cannot stop the
# world; the targets then rely on the engine's own count of unreleased blocks and streams.
FUZZ_LEAKS=$(scripts/lsan-works.sh)
export FUZZ_LEAKS

list=$(mktemp)
trap 'rm -f "$list"' EXIT
for f in "$info"/*.seeds; do
  [ -e "$f" ] || continue
  name=$(basename "$f" .seeds)
  [ -z "$only" ] || [ "$name" = "$only" ] || continue
  limit=$seconds
  case "$name" in
    *_to_*) [ -n "$only" ] || limit=$((seconds / 2 > 5 ? seconds / 2 : 5)) ;;
  esac
  echo "$name $limit" >>"$list"
done
if [ ! -s "$list" ]; then
  echo "fuzz: no target${only:+ named $only} in $build" >&2
  exit 2
fi

set +e
xargs -P "$jobs" -L 1 scripts/fuzz-one.sh "$build" <"$list"
set -e
failed=""
while read -r name limit; do
  [ -e "$build/fuzz-artifacts/$name/last-run.failed" ] && failed="$failed $name"
done <"$list"
[ -z "$failed" ] || { echo "fuzz: failed:$failed" >&2; exit 1; }
