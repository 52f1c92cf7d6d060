#!/bin/sh
# trace_snapshot.sh - the token trace of every sample document under every import filter, and its
# plain text in every variant, each in a file with its exit status: a change meant to be invisible
# (a faster reader) is checked by a snapshot before, one after, and diff -r between them.
# Every other import is run over the files of its own family (the real documents of tests/corpus,
# its test data, the regression inputs and the wp2latex examples): its trace, plain and rich, and
# its plain text. IMPORTS="a_import b_import" limits the run to those imports (the first three
# imports' all-file runs included only when named).
#   bench/trace_snapshot.sh BUILD OUTDIR [EXTRA-FILE...]
set -e
build="$1"
out="$2"
[ -n "$build" ] && [ -n "$out" ] || { echo "usage: $0 BUILD OUTDIR [FILE...]" >&2; exit 2; }
shift 2
mkdir -p "$out"
xlat="$build/bin/xlat"
# One date for every run: the documents that show the current date stay the same between runs.
date="--date 2001-02-03T04:05"
files=$(find tests/corpus tests/wordperfect/wordperfect5/data tests/wordperfect/wordperfect5_export/data tests/rtf/rtf_import/data tests/regression \
  samples fuzz/seeds -type f \
  ! -name '*.md' ! -name '*.status' ! -name '*.cpp' ! -name 'CMakeLists.txt' 2>/dev/null | sort)
[ -d /usr/share/doc/wp2latex/examples ] && files="$files $(find /usr/share/doc/wp2latex/examples -type f | sort)"
n=0
# The plain and the rich trace of one file through one import, each with its exit status.
trace_both() {
  for flags in "" "--export-flags 23 --export-format 3"; do
    tag=$1${flags:+-rich}
    set +e
    # shellcheck disable=SC2086
    "$xlat" trace $date --from "$1" $flags "$2" >"$out/$3.$tag" 2>&1
    echo "exit $?" >>"$out/$3.$tag"
    set -e
    n=$((n + 1))
  done
}
wanted() { [ -z "$IMPORTS" ] || case " $IMPORTS " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
for f in $files "$@"; do
  key=$(printf '%s' "$f" | tr '/ ' '__')
  for imp in plain_text_import wordperfect5_import rtf_import; do
    wanted "$imp" || continue
    trace_both "$imp" "$f" "$key"
    # The plain text export's variants, from what this import reads.
    for fmt in 160 162 163 164 165 166; do
      set +e
      "$xlat" convert $date --from "$imp" --to "plain_text_export:$fmt" "$f" "$out/$key.$imp.to$fmt" >/dev/null 2>&1
      echo "exit $?" >"$out/$key.$imp.to$fmt.exit"
      set -e
    done
    # The RTF and WordPerfect 5.1 exports, whose output paths are buffered for speed.
    for exp in rtf_export wordperfect5_export; do
      set +e
      "$xlat" convert $date --from "$imp" --to "$exp" "$f" "$out/$key.$imp.$exp" >/dev/null 2>&1
      echo "exit $?" >"$out/$key.$imp.$exp.exit"
      set -e
    done
  done
done

# The files of each other import's family: folders and name patterns, from the top of the tree.
wp_examples=/usr/share/doc/wp2latex/examples
family_files() {
  case "$1" in
    dca_import) find tests/corpus/dca tests/dca tests/regression/dca_import -type f ;;
    wordperfect42_import) find tests/corpus/wordperfect42 tests/wordperfect/wordperfect42 tests/regression/wordperfect42_import $wp_examples -type f ;;
    macwordperfect2_import|macwordperfect3_import)
      find tests/wordperfect/macwordperfect tests/regression/macwordperfect2_import tests/regression/macwordperfect3_import $wp_examples -type f ;;
    wordperfect6_import) find tests/corpus/wordperfect6 tests/wordperfect6 tests/regression/wordperfect6_import $wp_examples -type f ;;
    winword1_import|winword2_import) find tests/corpus/winword2 tests/winword tests/regression/winword2_import -type f ;;
    winword6_import) find tests/corpus/winword6 tests/word6 tests/regression/winword6_import -type f ;;
    worddos_import) find tests/corpus/worddos tests/worddos/worddos -type f ;;
    write_import) find tests/corpus/write tests/corpus/worddos tests/worddos/write -type f ;;
    wordstar_import) find tests/corpus/wordstar tests/wordstar -type f ;;
    amipro_import) find tests/corpus/amipro tests/amipro tests/regression/amipro_import -type f ;;
    atmarkup_import) find tests/atmarkup -type f ;;
    xywrite_import) find tests/xywrite -type f ;;
    block512_import) find tests/block512 -type f ;;
    dotline_import) find tests/dotline -type f ;;
    fixedfield_import) find tests/fixedfield -type f ;;
    typeheader_import) find tests/typeheader -type f ;;
    escape_text_import) find tests/escape_text -type f ;;
    jis_wordstream_import) find tests/japanese/jis_wordstream -type f ;;
    jwp_multifile_import) find tests/japanese/jwp_multifile -type f -name '*.CTL' ;;
    jwp_blockfile_import) find tests/japanese/jwp_blockfile -type f ;;
    cell_text_import) find tests/japanese/cell_text tests/regression/cell_text_import -type f ;;
  esac 2>/dev/null | grep -v -E '\.(md|status|cpp|h|py)$|/CMakeLists\.txt$|/README' | sort
}
for imp in dca_import wordperfect42_import macwordperfect2_import macwordperfect3_import wordperfect6_import \
  winword1_import winword2_import winword6_import worddos_import write_import wordstar_import amipro_import \
  atmarkup_import xywrite_import block512_import dotline_import fixedfield_import typeheader_import \
  escape_text_import jis_wordstream_import jwp_multifile_import jwp_blockfile_import cell_text_import; do
  wanted "$imp" || continue
  for f in $(family_files "$imp"); do
    key=$(printf '%s' "$f" | tr '/ ' '__')
    trace_both "$imp" "$f" "$key"
    set +e
    "$xlat" convert $date --from "$imp" --to plain_text_export "$f" "$out/$key.$imp.to160" >/dev/null 2>&1
    echo "exit $?" >"$out/$key.$imp.to160.exit"
    set -e
  done
done
echo "trace_snapshot: $n traces in $out"
