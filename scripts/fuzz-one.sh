#!/bin/sh
# fuzz-one.sh - runs one libFuzzer target of a fuzz build for a bounded time (scripts/fuzz.sh runs
# them all, several at once).
#   scripts/fuzz-one.sh BUILD NAME SECONDS
# The target keeps a growing corpus in BUILD/fuzz-corpus/NAME and starts from its seeds. A crash,
# hang or leak stops it and lands in BUILD/fuzz-artifacts/NAME/ (with last-run.failed beside the log).
set -e
build="$1"
name="$2"
limit="$3"
if [ -z "$build" ] || [ -z "$name" ] || [ -z "$limit" ]; then
  echo "usage: $0 BUILD NAME SECONDS" >&2
  exit 2
fi
info="$build/fuzz-targets"
leaks=${FUZZ_LEAKS:-$(scripts/lsan-works.sh)}
export ASAN_OPTIONS="detect_leaks=$leaks:abort_on_error=1:symbolize=1:quarantine_size_mb=16"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

corpus="$build/fuzz-corpus/$name"
seeds="$build/fuzz-seeds/$name"
artifacts="$build/fuzz-artifacts/$name"
rm -rf "$seeds"
mkdir -p "$corpus" "$seeds" "$artifacts"
rm -f "$artifacts/last-run.failed"
while read -r seed; do
  if [ -d "$seed" ]; then
    find "$seed" -maxdepth 1 -type f ! -name '*.status' ! -name 'README*' -exec cp {} "$seeds/" \;
  elif [ -f "$seed" ]; then
    cp "$seed" "$seeds/"
  fi
done <"$info/$name.seeds"
log="$artifacts/last-run.log"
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
  touch "$artifacts/last-run.failed"
  exit 1
fi
if [ $rc -eq 0 ]; then
  echo "fuzz: $name: ${loaded:-0} seeds loaded ($offered offered), ${runs:-0} inputs in ${elapsed} s, no failure (corpus $(ls "$corpus" | wc -l) files)"
  exit 0
fi
{
  echo "fuzz: $name FAILED (exit $rc) after ${elapsed} s; the input is in $artifacts:"
  grep -E 'ERROR|SUMMARY|fuzz:|Test unit written|runtime error' "$log" | head -20
  echo "fuzz: full log $log; copy the input into tests/regression/$name/ once the filter is fixed"
} >&2
touch "$artifacts/last-run.failed"
exit 1
