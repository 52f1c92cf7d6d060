#!/bin/sh
# demo.sh - converts the bundled sample documents and says where the results are.
set -e
build="${1:-build}"
xlat="$build/bin/xlat"
out="$build/demo"
mkdir -p "$out"
sample=samples/letter.txt

"$xlat" convert --to transport7_encode "$sample" "$out/letter.t7"
"$xlat" convert --from transport7_decode "$out/letter.t7" "$out/letter.decoded.txt"
cmp -s "$sample" "$out/letter.decoded.txt"
echo "demo: encoded $sample for 7-bit transport: $out/letter.t7"
echo "demo: decoded it again, byte for byte the same: $out/letter.decoded.txt"

# The letter is cp1252 text; the plain-text filters turn it into tokens and write it out again.
"$xlat" convert --from plain_text_import --to plain_text_export:164 --in-code-page 1252 "$sample" "$out/letter.wp"
echo "demo: converted $sample (plain text, cp1252) to plain text inside a WordPerfect 5.1 file: $out/letter.wp"
"$xlat" convert --from plain_text_import --to plain_text_export:165 --in-code-page 1252 --out-code-page 850 \
    "$sample" "$out/letter.cp850.txt"
echo "demo: converted $sample to unformatted text in code page 850 (tabs kept): $out/letter.cp850.txt"
"$xlat" convert --from plain_text_import --to plain_text_export:160 --in-code-page 1252 "$sample" "$out/letter.layout.txt"
echo "demo: converted $sample to plain text with its tabs laid out as spaces: $out/letter.layout.txt"

# Real documents between the word-processor formats.
wp=tests/corpus/wordperfect51/testWordPerfect_51_52.doc
"$xlat" convert --from wordperfect5_import --to rtf_export "$wp" "$out/wordperfect51.rtf"
echo "demo: converted $wp (WordPerfect 5.1) to RTF: $out/wordperfect51.rtf"
"$xlat" convert --from wordperfect5_import --to plain_text_export "$wp" "$out/wordperfect51.txt"
echo "demo: converted $wp to plain text: $out/wordperfect51.txt"
rtf=tests/corpus/rtf/testRTF.rtf
"$xlat" convert --from rtf_import --to wordperfect5_export "$rtf" "$out/rtf.wp51"
echo "demo: converted $rtf (RTF) to WordPerfect 5.1: $out/rtf.wp51"
"$xlat" convert --from plain_text_import --to rtf_export "$sample" "$out/letter.rtf"
echo "demo: converted $sample to RTF: $out/letter.rtf"

# Further formats, where their filters are built.
xlat_if() {  # IMPORT EXPORT INPUT OUTPUT WHAT
  if [ -f "$build/lib/lib$1.so" ] && [ -f "$build/lib/lib$2.so" ]; then
    "$xlat" convert --from "$1" --to "$2" "$3" "$4"
    echo "demo: converted $3 ($5) with $1 and $2: $4"
  fi
}
xlat_if wordperfect6_import rtf_export tests/corpus/wordperfect6/testWordPerfect_6_61.wpd "$out/wordperfect6.rtf" "WordPerfect 6"
xlat_if winword6_import rtf_export tests/corpus/winword6/Word6_sections2.doc "$out/word6.rtf" "Word 6"
xlat_if dca_import plain_text_export tests/corpus/dca/testIBM_DCA.rft "$out/dca.txt" "DCA"
xlat_if wordstar_import rtf_export tests/corpus/wordstar/SAMPLE.WS "$out/wordstar.rtf" "WordStar"
xlat_if planar_bitmap_import tga_export tests/pictures/data/colours13x5.pb "$out/colours.tga" "a planar bitmap"
