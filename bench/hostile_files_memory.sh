#!/usr/bin/env bash
# Time and peak memory of vexo-makedb refusing the files a hostile program or a broken export
# hands over, and reading an old Mac export (CR line ends only) of the published results grown
# to about 200 MB. A benchmark figure, not a test:
#   bench/hostile_files_memory.sh [VEXO_MAKEDB] [CPU]   (default build/vexo-makedb, CPU 3)
# Needs GNU time (apt-get install time).
set -euo pipefail
cd "$(dirname "$0")/.."

program="$(realpath "${1:-build/vexo-makedb}")"
cpu="${2:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

header='match_name,stage,rank,score,last_name,first_name,gender,country_code'
row='Cup,Final,1,9.50,'
ln -s /dev/zero "$work/zero.csv"
# Grown with a hole: zero bytes that take no room on the disk.
printf '%s\n%s"Doe' "$header" "$row" >"$work/open-quote.csv"
truncate -s $((2 << 30)) "$work/open-quote.csv"
# A name of 300 MB of letters, read from the page cache as a file just written is.
{
  printf '%s\n%s' "$header" "$row"
  head -c $((300 * 1000 * 1000)) /dev/zero | tr '\0' a
  printf ',Jane,F,USA\n'
} >"$work/long-name.csv"
# The published results, each match renamed per copy, CR for every line end: 197 MB.
awk -v copies=58000 'NR == 1 { print; next } { rows[NR] = $0 }
  END { for (c = 1; c <= copies; c++) for (i = 2; i <= NR; i++) { row = rows[i]; sub(/London 2012/, "London 2012 " c, row); print row } }' \
  ORS='\r' data/springboard-results.csv >"$work/mac.csv"

echo "| File | Size | Exit status | Wall time (s) | Peak memory (MiB) | Message |"
echo "|---|---:|---:|---:|---:|---|"
for file in zero.csv open-quote.csv long-name.csv mac.csv; do
  rm -f "$work/out.db"
  size=$(if [ -L "$work/$file" ]; then echo endless; else stat -c %s "$work/$file" | awk '{ printf "%.0f MB", $1 / 1e6 }'; fi)
  set +e
  (cd "$work" && taskset -c "$cpu" /usr/bin/time -v "$program" out.db "$file" >/dev/null 2>"$work/err")
  status=$?
  set -e
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/err" | awk -F: '{ printf "%.2f", $(NF-1) * 60 + $NF }')
  kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/err")
  message=$(grep -v -e '^\s' -e '^Command' "$work/err" | head -n 1 | cut -c1-90 || true)
  echo "| $file | $size | $status | $wall | $(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }') | $message |"
done
