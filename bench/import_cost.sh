#!/usr/bin/env bash
# The cost of vexo-makedb's import: the same 200,000 rows from one file and from one file per
# event (3,334 files of 60 rows), against the sqlite3 shell's .import into a temporary table
# and INSERT ... SELECT into data/schema.sql (as bench/run.sh's W5), the peak memory at
# 200,000 and 2,000,000 rows, and the peak memory of files of distinct divers (1,000,000 with
# short names; 240,000 with names of 1,000 letters, 490 MB) against their size. A benchmark,
# not a test:
#   bench/import_cost.sh [VEXO_MAKEDB] [GENERATOR] [CPU] [ROUNDS]
#     (default build/vexo-makedb, build-bench/bench/vexo-bench-generate, the last CPU, 5)
# Pinned to one CPU; the commands take turns in each round, and the table gives the median of
# the rounds and each round's figure. Writes bench/work/import-cost/section.md, which
# bench/run.sh puts into docs/performance.md. Needs sqlite3 and GNU time.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=$(realpath "${1:-$root/build/vexo-makedb}")
generate=$(realpath "${2:-$root/build-bench/bench/vexo-bench-generate}")
cpu=${3:-$(($(nproc) - 1))}
rounds=${4:-5}
work=$root/bench/work/import-cost
mkdir -p "$work/events"

# 60 rows a match (three stages of 20), from 5,000 competitors, as W5.
for rows in 200000 2000000; do
  if [ ! -e "$work/results-$rows.csv" ] || [ "$generate" -nt "$work/results-$rows.csv" ]; then
    "$generate" results-csv "$work/results-$rows.csv" $(((rows + 59) / 60)) 5000
  fi
done
if [ ! -e "$work/events/e00001.csv" ] || [ "$work/results-200000.csv" -nt "$work/events/e00001.csv" ]; then
  rm -f "$work"/events/*.csv
  awk -F, -v dir="$work/events" 'NR == 1 { header = $0; next }
    $1 != event { event = $1; if (file) close(file); file = sprintf("%s/e%05d.csv", dir, ++n); print header > file }
    { print > file }' "$work/results-200000.csv"
fi
events=("$work"/events/*.csv)
# Distinct divers, 40 to a stage: every name is one more to hold.
divers_file() {  # NAME DIVERS LETTERS
  [ -e "$work/$1.csv" ] && return 0
  awk -v divers="$2" -v letters="$3" 'BEGIN {
      pad = sprintf("%" letters "s", ""); gsub(/ /, "x", pad)
      print "match_name,stage,rank,score,last_name,first_name,gender,country_code"
      for (i = 0; i < divers; i++)
        printf "Meet %d,Final,%d,%d.50,L%07d%s,F%s,F,USA\n", int(i / 40), i % 40 + 1, 600 - i % 40, i, pad, pad
    }' >"$work/$1.csv"
}
divers_file divers-1000000 1000000 0
divers_file long-names-240000 240000 1000
. "$root/bench/import_peer.sh"
for rows in 200000 2000000; do import_peer_script "$root" "$work/results-$rows.csv" >"$work/peer-$rows.sql"; done

# One run: wall seconds and peak KiB, tab-separated.
measure() {  # COMMAND...
  rm -f "$work/out.db"
  taskset -c "$cpu" /usr/bin/time -f '%e\t%M' -o "$work/time" "$@" >/dev/null 2>&1
  cat "$work/time"
}
one() { measure "$program" --replace "$work/out.db" "$work/results-$1.csv"; }
many() { measure "$program" --replace "$work/out.db" "${events[@]}"; }
peer() { measure sqlite3 -batch -init /dev/null "$work/out.db" ".read $work/peer-$1.sql"; }

# The same database from one file, from the event files and from the shell.
one 200000 >/dev/null && sqlite3 "$work/out.db" .dump >"$work/one.dump"
many >/dev/null && sqlite3 "$work/out.db" .dump >"$work/many.dump"
peer 200000 >/dev/null && sqlite3 "$work/out.db" .dump >"$work/peer.dump"
cmp "$work/one.dump" "$work/many.dump" && cmp "$work/one.dump" "$work/peer.dump"

: >"$work/runs.tsv"
for round in $(seq "$rounds"); do
  printf 'one\t%s\n' "$(one 200000)" >>"$work/runs.tsv"
  printf 'many\t%s\n' "$(many)" >>"$work/runs.tsv"
  printf 'peer\t%s\n' "$(peer 200000)" >>"$work/runs.tsv"
done
for round in 1 2; do
  printf 'one-2m\t%s\n' "$(one 2000000)" >>"$work/runs.tsv"
  printf 'peer-2m\t%s\n' "$(peer 2000000)" >>"$work/runs.tsv"
done
for file in divers-1000000 long-names-240000; do
  printf '%s\t%s\n' "$file" "$(measure "$program" --replace "$work/out.db" "$work/$file.csv")" >>"$work/runs.tsv"
done
rm -f "$work/out.db"

median() { awk -F'\t' -v k="$1" '$1 == k { print $2 }' "$work/runs.tsv" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
each() { awk -F'\t' -v k="$1" '$1 == k { printf "%s%s", (n++ ? ", " : ""), $2 }' "$work/runs.tsv"; }
peak() { awk -F'\t' -v k="$1" '$1 == k && $3 > m { m = $3 } END { printf "%.1f", m / 1024 }' "$work/runs.tsv"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
{
  cat <<MD
## Importing many files, and against the shell

\`bench/import_cost.sh\`: \`vexo-makedb --replace\` of W5's 200,000 rows from one file and from
one file per event (${#events[@]} files of 60 rows), and the \`sqlite3\` shell's \`.import\`
into a temporary table with \`INSERT ... SELECT\` into the schema; all three make the same
database (\`.dump\`, compared with \`cmp\`). Pinned to CPU $cpu, the commands taking turns in
each of $rounds rounds (2 at 2,000,000 rows); wall seconds, the median and every round.

| Command | median (s) | rounds (s) | peak (MiB) | against |
|---|---:|---|---:|---|
| one file, 200,000 rows | $(median one) | $(each one) | $(peak one) | shell: $(ratio "$(median one)" "$(median peer)") (goal ≤ 0.6) |
| ${#events[@]} files, 200,000 rows | $(median many) | $(each many) | $(peak many) | one file: $(ratio "$(median many)" "$(median one)") (goal ≤ 1.5) |
| shell, 200,000 rows | $(median peer) | $(each peer) | $(peak peer) | |
| one file, 2,000,000 rows | $(median one-2m) | $(each one-2m) | $(peak one-2m) | shell: $(ratio "$(median one-2m)" "$(median peer-2m)") (memory goal ≤ 32 MiB) |
| shell, 2,000,000 rows | $(median peer-2m) | $(each peer-2m) | $(peak peer-2m) | |

Peak memory of files of distinct divers, 40 to a stage, against the goal of the file's size and
64 MiB:

| File | size (MiB) | wall (s) | peak (MiB) | goal (MiB) |
|---|---:|---:|---:|---|
MD
  for file in divers-1000000 long-names-240000; do
    awk -F'\t' -v k="$file" -v bytes="$(stat -c %s "$work/$file.csv")" '$1 == k {
        size = bytes / 1048576; peak = $3 / 1024
        printf "| %s | %.1f | %s | %.1f | %.1f: %s |\n", k, size, $2, peak, size + 64,
          (peak <= size + 64 ? "met" : "**missed**") }' "$work/runs.tsv"
  done
} >"$work/section.md"
cat "$work/section.md"
