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
