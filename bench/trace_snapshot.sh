#!/bin/sh
# trace_snapshot.sh - the token trace of every sample document under every import filter, and its
# plain text in every variant, each in a file with its exit status: a change meant to be invisible
# (a faster reader) is checked by a snapshot before, one after, and diff -r between them.
#   bench/trace_snapshot.sh BUILD OUTDIR [EXTRA-FILE...]
set -e
build="$1"
out="$2"
[ -n "$build" ] && [ -n "$out" ] || { echo "usage: $0 BUILD OUTDIR [FILE...]" >&2; exit 2; }
shift 2
mkdir -p "$out"
xlat="$build/bin/xlat"
files=$(find tests/corpus tests/wordperfect5/data tests/wordperfect5_export/data tests/rtf/data tests/regression \
  samples fuzz/seeds -type f \
  ! -name '*.md' ! -name '*.status' ! -name '*.cpp' ! -name 'CMakeLists.txt' 2>/dev/null | sort)
[ -d /usr/share/doc/wp2latex/examples ] && files="$files $(find /usr/share/doc/wp2latex/examples -type f | sort)"
n=0
for f in $files "$@"; do
  key=$(printf '%s' "$f" | tr '/ ' '__')
  for imp in plain_text_import wordperfect5_import rtf_import; do
    for flags in "" "--export-flags 23 --export-format 3"; do
      tag=$imp${flags:+-rich}
      set +e
      # shellcheck disable=SC2086
      "$xlat" trace --from "$imp" $flags "$f" >"$out/$key.$tag" 2>&1
      echo "exit $?" >>"$out/$key.$tag"
      set -e
      n=$((n + 1))
    done
    # The plain text export's variants, from what this import reads.
    for fmt in 160 162 163 164 165 166; do
      set +e
      "$xlat" convert --from "$imp" --to "plain_text_export:$fmt" "$f" "$out/$key.$imp.to$fmt" >/dev/null 2>&1
      echo "exit $?" >"$out/$key.$imp.to$fmt.exit"
      set -e
    done
    # The RTF and WordPerfect 5.1 exports, whose output paths are buffered for speed.
    for exp in rtf_export wordperfect5_export; do
      set +e
      "$xlat" convert --from "$imp" --to "$exp" "$f" "$out/$key.$imp.$exp" >/dev/null 2>&1
      echo "exit $?" >"$out/$key.$imp.$exp.exit"
      set -e
    done
  done
done
echo "trace_snapshot: $n traces in $out"
