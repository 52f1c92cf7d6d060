#!/bin/sh
# batch_bench.sh - files a second of one batch: 2,000 files made from the shared corpus converted
# to RTF by xlat convert --outdir with -j 1 and -j <cores>, against LibreOffice (soffice
# --headless --convert-to rtf) on the same files of the formats it reads. soffice takes about a
# second a file: it converts a sample (every 40th of those files, one soffice run for all of
# them) and its rate is that sample's.
#   bench/batch_bench.sh BUILD CORPUS [FILES]      (not run by CI)
set -eu
build=$(cd "${1:?usage: $0 BUILD CORPUS [FILES]}" && pwd)
corpus=$(cd "${2:?usage: $0 BUILD CORPUS [FILES]}" && pwd)
files=${3:-2000}
xlat="$build/bin/xlat"
work=$(mktemp -d "${TMPDIR:-/tmp}/xlat-batch-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

# The tree: the corpus's documents (README files aside) in turn, 100 to a folder.
find "$corpus" -type f ! -name 'README*' | sort >"$work/list"
n=$(wc -l <"$work/list")
i=0
while [ "$i" -lt "$files" ]; do
  src=$(sed -n "$((i % n + 1))p" "$work/list")
  dir="$work/tree/$((i / 100))"
  mkdir -p "$dir"
  cp "$src" "$dir/$i-$(basename "$src")"
  i=$((i + 1))
done
bytes=$(du -sb "$work/tree" | cut -f1)

now() { date +%s.%N; }
rate() { echo "$1 $2 $3" | awk '{printf "%.1f", $1 / ($3 - $2)}'; }
for jobs in 1 "$cores"; do
  rm -rf "$work/out"
  t0=$(now)
  "$xlat" convert --to rtf_export -r -j "$jobs" --outdir "$work/out" --report "$work/report-$jobs.jsonl" \
    "$work/tree" 2>/dev/null || true
  t1=$(now)
  eval "rate_$jobs=\$(rate $files $t0 $t1)"
  eval "secs_$jobs=\$(echo $t0 $t1 | awk '{printf \"%.2f\", \$2 - \$1}')"
done
converted=$(grep -c '"exit":[03]' "$work/report-1.jsonl" || true)

# LibreOffice: the files of the formats it reads, every 40th of them.
find "$work/tree" -type f | grep -Ei '/[0-9]+-[^/]*\.(rtf|wpd|wp5|doc|wri)$' | sort -t- -k1 >"$work/lo-all"
awk 'NR % 40 == 1' "$work/lo-all" >"$work/lo-sample"
sample=$(wc -l <"$work/lo-sample")
mkdir -p "$work/lo-out" "$work/lo-profile"
t0=$(now)
# shellcheck disable=SC2046
timeout 1800 soffice -env:UserInstallation=file://"$work/lo-profile" --headless --convert-to rtf \
  --outdir "$work/lo-out" $(cat "$work/lo-sample") >/dev/null 2>&1 || true
t1=$(now)
lo_done=$(find "$work/lo-out" -type f | wc -l)
lo_rate=$(rate "$sample" "$t0" "$t1")
lo_secs=$(echo "$t0 $t1" | awk '{printf "%.2f", $2 - $1}')

echo "files: $files ($bytes bytes; $converted converted with exit 0 or 3)"
echo "xlat -j 1: $secs_1 s, $rate_1 files/s"
eval "echo \"xlat -j $cores: \$secs_$cores s, \$rate_$cores files/s\""
echo "soffice: $sample files sampled of $(wc -l <"$work/lo-all") it reads, $lo_done written, $lo_secs s, $lo_rate files/s"
eval "echo \"xlat -j 1 / soffice: \$(echo \$rate_1 $lo_rate | awk '{printf \"%.0f\", \$1 / \$2}')x;" \
  "xlat -j $cores / soffice: \$(echo \$rate_$cores $lo_rate | awk '{printf \"%.0f\", \$1 / \$2}')x\""
