#!/bin/sh
# fuzz.sh - runs the libFuzzer targets of a fuzz build, each for a bounded time.
#   scripts/fuzz.sh BUILD SECONDS [FILTER]     every target, or only FILTER's
# In a run of every target, those that end in a real writer (IMPORT_to_EXPORT, besides the import's
# own target into the null export) get half the time each, at least 5 s.
# Each target keeps a growing corpus in BUILD/fuzz-corpus/FILTER and starts from its seeds. A crash,
# hang or leak stops the target and lands in BUILD/fuzz-artifacts/FILTER/; copy it into
# tests/regression/FILTER/ (with NAME.status beside it when the status is fixed) and make test replays it.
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

# 32-bit programs may run under user-mode emulation here, where LeakSanitizer cannot stop the
# world; the targets then rely on the engine's own count of unreleased blocks and streams.
leaks=$(scripts/lsan-works.sh)
export ASAN_OPTIONS="detect_leaks=$leaks:abort_on_error=1:symbolize=1:quarantine_size_mb=16"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

targets=""
for f in "$info"/*.seeds; do
  [ -e "$f" ] || continue
  name=$(basename "$f" .seeds)
  [ -z "$only" ] || [ "$name" = "$only" ] || continue
  targets="$targets $name"
done
if [ -z "$targets" ]; then
  echo "fuzz: no target${only:+ named $only} in $build" >&2
  exit 2
fi

failed=""
for name in $targets; do
  corpus="$build/fuzz-corpus/$name"
  seeds="$build/fuzz-seeds/$name"
  artifacts="$build/fuzz-artifacts/$name"
  rm -rf "$seeds"
  mkdir -p "$corpus" "$seeds" "$artifacts"
  while read -r seed; do
    if [ -d "$seed" ]; then
      find "$seed" -maxdepth 1 -type f ! -name '*.status' ! -name 'README*' -exec cp {} "$seeds/" \;
    elif [ -f "$seed" ]; then
      cp "$seed" "$seeds/"
    fi
  done <"$info/$name.seeds"
  log="$artifacts/last-run.log"
  limit=$seconds
  case "$name" in
    *_to_*) [ -n "$only" ] || limit=$((seconds / 2 > 5 ? seconds / 2 : 5)) ;;
  esac
  start=$(date +%s)
  set +e
  "$build/bin/fuzz_$name" -max_total_time="$limit" -timeout=10 -rss_limit_mb=2048 -detect_leaks="$leaks" \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  elapsed=$(($(date +%s) - start))
  # What libFuzzer read from the corpus and seed folders at its start ("seed corpus: files: N").
  loaded=$(sed -n 's/^INFO: seed corpus: files: \([0-9]*\).*/\1/p' "$log" | head -1)
  offered=$(ls "$seeds" | wc -l)
  if [ $rc -eq 0 ] && [ "$offered" -gt 0 ] && [ "${loaded:-0}" -eq 0 ]; then
    echo "fuzz: $name FAILED: none of its $offered seeds was loaded (log $log)" >&2
    failed="$failed $name"
    continue
  fi
  if [ $rc -eq 0 ]; then
    echo "fuzz: $name: ${loaded:-0} seeds loaded ($offered offered), ${runs:-0} inputs in ${elapsed} s, no failure (corpus $(ls "$corpus" | wc -l) files)"
  else
    echo "fuzz: $name FAILED (exit $rc) after ${elapsed} s; the input is in $artifacts:" >&2
    grep -E 'ERROR|SUMMARY|fuzz:|Test unit written|runtime error' "$log" | head -20 >&2
    echo "fuzz: full log $log; copy the input into tests/regression/$name/ once the filter is fixed" >&2
    failed="$failed $name"
  fi
done
[ -z "$failed" ] || { echo "fuzz: failed:$failed" >&2; exit 1; }
