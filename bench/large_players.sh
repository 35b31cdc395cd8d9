#!/usr/bin/env bash
# `players` from the largest tables: 2,000,000 and 10,000,000 players, each with the project's
# covering index and without it (as a database made elsewhere would be, so that SQLite sorts the
# whole table itself). Measures the time and peak memory of each, through standard output into a
# file and through the output file, against the answer's own size, checks that every answer is
# whole (one block per player, the same bytes with and without the index and through both
# sinks), and writes the
# section that bench/run.sh puts into docs/performance.md; this script also puts it there itself,
# so that the section can be measured again without the rest.
#
#   bench/large_players.sh            three rounds
#   bench/large_players.sh --quick    one round
#
# Apart from run.sh's full run: the databases take 1.2 GB of disk and a run up to 3 GB of memory
# and half a minute. Runs pinned to one CPU (VEXO_BENCH_CPU, the last one by default), the four
# commands taking turns in each round. Builds in build-bench/ as run.sh does, and keeps its
# databases in bench/work/large-players/ between runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-bench
work=$root/bench/work/large-players
section=$work/section.md
doc=$root/docs/performance.md
rounds=3
[ "${1:-}" = --quick ] && rounds=1
cpu=${VEXO_BENCH_CPU:-$(($(nproc) - 1))}
sizes=(2000000 10000000)

for tool in cmake ninja sqlite3 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/large_players.sh: needs $tool" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXO_BUILD_TESTS=OFF \
  -DVEXO_BUILD_BENCHMARKS=ON -DVEXO_STATIC_LINK=ON --no-warn-unused-cli >/dev/null
taskset -c "$cpu" cmake --build "$build" -j2 --target vexo vexo-bench-generate >/dev/null
generate=$build/bench/vexo-bench-generate
mkdir -p "$work"
echo players >"$work/players.txt"

# One folder per database, laid out as vexo expects: the executable beside src/data/diving.db.
for n in "${sizes[@]}"; do
  for kind in indexed unindexed; do
    folder=$work/$n-$kind
    db=$folder/src/data/diving.db
    mkdir -p "$folder/src/data"
    if [ ! -e "$db" ] || [ "$generate" -nt "$db" ] || [ "$root/data/schema.sql" -nt "$db" ]; then
      if [ $kind = indexed ]; then
        taskset -c "$cpu" "$generate" database "$db" "$root/data/schema.sql" "$n" 10 30
      else
        cp "$work/$n-indexed/src/data/diving.db" "$db"
        taskset -c "$cpu" sqlite3 "$db" 'DROP INDEX player_by_country; VACUUM;'
      fi
    fi
    ln -f "$build/vexo" "$folder/vexo"
  done
done

# Every run: its wall time and peak memory, one line per run in times.tsv.
: >"$work/times.tsv"
for round in $(seq "$rounds"); do
  for n in "${sizes[@]}"; do
    for kind in indexed unindexed; do
      folder=$work/$n-$kind
      /usr/bin/time -f '%e\t%M' -o "$work/time.tmp" taskset -c "$cpu" "$folder/vexo" \
        "$work/players.txt" >"$work/answer-$n-$kind.txt" 2>"$work/log.txt"
      if [ -s "$work/log.txt" ]; then
        echo "bench/large_players.sh: $n players ($kind) logged:" >&2
        cat "$work/log.txt" >&2
        exit 1
      fi
      printf '%s\t%s\t%s\n' "$n" "$kind" "$(tail -n 1 "$work/time.tmp")" >>"$work/times.tsv"
      # The same through the output file, into a fresh one.
      if [ $kind = indexed ]; then
        rm -f "$work/file-$n.txt"
        /usr/bin/time -f '%e\t%M' -o "$work/time.tmp" taskset -c "$cpu" "$folder/vexo" \
          "$work/players.txt" "$work/file-$n.txt" 2>"$work/log.txt"
        [ -s "$work/log.txt" ] && { cat "$work/log.txt" >&2; exit 1; }
        printf '%s\t%s\t%s\n' "$n" file "$(tail -n 1 "$work/time.tmp")" >>"$work/times.tsv"
        cmp "$work/answer-$n-indexed.txt" "$work/file-$n.txt"
        rm -f "$work/file-$n.txt"
      fi
      # The sqlite3 shell's answer to the same query on the same file, for its memory.
      if [ "$n" = 10000000 ]; then
        /usr/bin/time -f '%e\t%M' -o "$work/time.tmp" taskset -c "$cpu" sqlite3 \
          "$folder/src/data/diving.db" 'SELECT * FROM player ORDER BY country_code, last_name' \
          >"$work/shell.txt"
        rm -f "$work/shell.txt"
        printf '%s\tshell-%s\t%s\n' "$n" "$kind" "$(tail -n 1 "$work/time.tmp")" >>"$work/times.tsv"
      fi
    done
  done
  echo "round $round of $rounds done" >&2
done
for n in "${sizes[@]}"; do
  blocks=$(grep -c -- '^-----$' "$work/answer-$n-indexed.txt")
  [ "$blocks" = "$n" ] || { echo "bench/large_players.sh: $blocks blocks for $n players" >&2; exit 1; }
  cmp "$work/answer-$n-indexed.txt" "$work/answer-$n-unindexed.txt"
  rm -f "$work/answer-$n-unindexed.txt"
  stat -c %s "$work/answer-$n-indexed.txt" >"$work/answer-$n.size"
done

median() {  # SIZE KIND COLUMN (3 time, 4 memory)
  awk -F'\t' -v n="$1" -v k="$2" -v c="$3" '$1 == n && $2 == k { print $c }' "$work/times.tsv" |
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
file_mb() { awk -v b="$(stat -c %s "$work/$1/src/data/diving.db")" 'BEGIN { printf "%.0f", b / 1e6 }'; }
mib() { awk -v k="$(median "$1" "$2" 4)" 'BEGIN { printf "%.0f", k / 1024 }'; }
slope() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", log(b / a) / log(5) }'; }
answer_mib() { awk -v b="$(cat "$work/answer-$1.size")" 'BEGIN { printf "%.0f", b / 1048576 }'; }
# Peak memory over the answer's own size, and whether that is within twice it.
# The goal is the project's index's: without it SQLite's own sort of the table comes on top.
memory_ratio() {  # SIZE KIND
  awk -v k="$(median "$1" "$2" 4)" -v b="$(cat "$work/answer-$1.size")" -v kind="$2" \
    'BEGIN { r = k * 1024 / b; printf "%.2f", r
             if (kind != "unindexed") printf " (≤ 2.0: %s)", (r <= 2.0 ? "met" : "**missed**") }'
}
{
  cat <<EOF
## Large player tables

\`players\` from tables of 2,000,000 and 10,000,000 players made by \`bench/generate.cpp\`, with
the project's covering index and without it (SQLite then sorts the whole table itself). Made by
\`bench/large_players.sh\` (apart from the full run: 1.2 GB of databases, up to 3 GB of memory);
median of $rounds run(s) of each on CPU $cpu, measured $(date -u '+%Y-%m-%d %H:%M UTC'). Every
answer is whole: one block per player, the same bytes with and without the index. The bounds
grow with what the database's files take on the disk (docs/database.md); before they grew,
10,000,000 players ended the
run with "Query result too large" (with the index) or "out of memory" (without it).

| Players | Index | Sink | Database (MB) | Answer (MiB) | Time (s) | Peak memory (MiB) | Peak / answer |
|---:|---|---|---:|---:|---:|---:|---|
EOF
  for n in "${sizes[@]}"; do
    for kind in indexed file unindexed; do
      label=$([ $kind = unindexed ] && echo none || echo "project's")
      sink=$([ $kind = file ] && echo "output file" || echo "standard output")
      db=$([ $kind = unindexed ] && echo "$n-unindexed" || echo "$n-indexed")
      printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$(printf '%s' "$n" | sed -e :a -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/;ta')" \
        "$label" "$sink" "$(file_mb "$db")" "$(answer_mib "$n")" "$(median "$n" $kind 3)" "$(mib "$n" $kind)" \
        "$(memory_ratio "$n" $kind)"
    done
  done
  cat <<EOF

The 10,000,000-player answer takes vexo $(mib 10000000 indexed) MiB with the index and $(mib 10000000 unindexed) MiB
without it; the sqlite3 shell, running the same \`SELECT * FROM player ORDER BY country_code,
last_name\` on the same files, takes $(mib 10000000 shell-indexed) MiB with the index and $(mib 10000000 shell-unindexed) MiB without it. By
design: vexo writes nothing until every line is answered, so that a run that fails later never
leaves a partial answer that could pass for a whole one, and it formats each report once and
hands out the same text to every line that asks for it. So the whole answer is held until it is
written: first the query's records (72 bytes a player, its text kept once beside them in the
list's arena, about 26 bytes), then the report's text, which grows as the records are handed
back chunk by chunk while it is written from them; the output file is filled and handed back
2 MiB at a time. The shell writes each row as it steps it and keeps none. Without the index
vexo's SQLite also sorts the whole table in memory (temporary storage in memory, so that a file
from elsewhere cannot fill the disk), where the shell's sorts in temporary files. The goal of at
most twice the answer's size is for the project's index; without it SQLite's sort comes on top.

Slope from 2,000,000 to 10,000,000 players (log-log; 1 is linear): with the index, time
$(slope "$(median 2000000 indexed 3)" "$(median 10000000 indexed 3)") and memory $(slope "$(median 2000000 indexed 4)" "$(median 10000000 indexed 4)");
without it, time $(slope "$(median 2000000 unindexed 3)" "$(median 10000000 unindexed 3)") and memory $(slope "$(median 2000000 unindexed 4)" "$(median 10000000 unindexed 4)").
EOF
} >"$section"

# Into docs/performance.md in place of the section's last version, or at its end.
if [ -f "$doc" ]; then
  awk -v file="$section" '
    /^## Large player tables$/ { skip = 1; while ((getline line < file) > 0) print line; print ""; next }
    skip && /^## / { skip = 0 }
    !skip { print }' "$doc" >"$doc.tmp"
  grep -q '^## Large player tables$' "$doc" || { echo; cat "$section"; } >>"$doc.tmp"
  mv "$doc.tmp" "$doc"
fi
cat "$section"
