#!/usr/bin/env bash
# Two builds of vexo side by side on the goals' workloads, for a change's before and after:
#
#   bench/compare.sh OLD-VEXO NEW-VEXO [ROUNDS]
#
# W1 (100,000 players) through a pipe and through the output file against both floors, W2 at
# 20,000, 200,000 and 2,000,000 lines into fresh files against `cat`, W6 (the season) against the
# floor, and the peak memory of `players` on 2,000,000 and 10,000,000 players against the answer's
# own size. The two builds and the references take turns in rounds of 3 runs (ROUNDS, 8 unless
# given; 3 at 2,000,000 lines), pinned to one CPU (VEXO_BENCH_CPU, the last one by default); every
# answer of the new build is compared with `cmp` against the old one's. Uses the databases and
# command files of bench/run.sh and bench/large_players.sh (run them first) and the floors of
# build-bench/.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: bench/compare.sh OLD-VEXO NEW-VEXO [ROUNDS]" >&2; exit 2; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$root/bench/work
floor=$root/build-bench/bench/vexo-bench-floor
floor_dynamic=$root/build-bench/bench/vexo-bench-floor-dynamic
rounds=${3:-8}
cpu=${VEXO_BENCH_CPU:-$(($(nproc) - 1))}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
out=$scratch/out
mkdir -p "$out"

# Each build in a folder of its own beside a copy of each database, as vexo expects.
place() {  # BUILD-NAME BINARY DATABASE-NAME DATABASE
  mkdir -p "$scratch/$1-$3/src/data"
  cp "$2" "$scratch/$1-$3/vexo"
  ln -f "$4" "$scratch/$1-$3/src/data/diving.db" 2>/dev/null || cp "$4" "$scratch/$1-$3/src/data/diving.db"
}
players_db=$work/db/players-100000/src/data/diving.db
sample_db=$work/db/sample/src/data/diving.db
season_db=$work/db/season/src/data/diving.db
for build in old new; do
  binary=$1
  [ $build = new ] && binary=$2
  place $build "$binary" players "$players_db"
  place $build "$binary" sample "$sample_db"
  place $build "$binary" season "$season_db"
done

# Medians in ms of every run of every round, one line per command.
medians() {
  jq -s -r '[.[].results[]] | group_by(.command)[] | (map(.times) | add | sort) as $t
    | ($t | length) as $n | [.[0].command, ($t[($n / 2 | floor)] * 100000 | round / 100), $n]
    | @tsv' "$@"
}
rounds_of() {  # NAME ROUNDS OUTPUT PREPARE NAME=COMMAND...
  local name=$1 count=$2 output=$3 prepare=$4
  shift 4
  local args=()
  for pair in "$@"; do args+=(-n "${pair%%=*}" "${pair#*=}"); done
  for round in $(seq "$count"); do
    taskset -c "$cpu" hyperfine -N --style none --warmup 1 --runs 3 --output "$output" \
      --prepare "$prepare" --export-json "$scratch/$name.$round.json" "${args[@]}" >/dev/null 2>&1
  done
  echo "## $name"
  medians "$scratch/$name".*.json
}
same() {  # COMMAND-OLD COMMAND-NEW
  cmp <(eval "$1") <(eval "$2") || { echo "bench/compare.sh: the answers differ: $2" >&2; exit 1; }
}

echo players >"$scratch/w1.txt"
for build in old new; do
  rm -f "$out/answer-$build.txt"
  "$scratch/$build-players/vexo" "$scratch/w1.txt" "$out/answer-$build.txt"
done
cmp "$out/answer-old.txt" "$out/answer-new.txt"
same "$scratch/old-players/vexo $scratch/w1.txt" "$scratch/new-players/vexo $scratch/w1.txt"
rounds_of "W1 through a pipe" "$rounds" pipe "rm -f $out/answer.txt" \
  "old=$scratch/old-players/vexo $scratch/w1.txt" "new=$scratch/new-players/vexo $scratch/w1.txt" \
  "floor=$floor $players_db $scratch/w1.txt" "floor-dynamic=$floor_dynamic $players_db $scratch/w1.txt"
rounds_of "W1 output file" "$rounds" null "rm -f $out/answer.txt" \
  "old=$scratch/old-players/vexo $scratch/w1.txt $out/answer.txt" \
  "new=$scratch/new-players/vexo $scratch/w1.txt $out/answer.txt"

for n in 20000 200000 2000000; do
  lines=$work/commands/w2s/w2s-$n.txt
  same "$scratch/old-sample/vexo $lines" "$scratch/new-sample/vexo $lines"
  "$scratch/new-sample/vexo" "$lines" >"$out/expected.txt"
  count=$rounds
  [ "$n" -ge 2000000 ] && count=3
  rounds_of "W2 at $n lines into a fresh file" "$count" "$out/stdout.txt" \
    "sh -c 'rm -f $out/answer.txt $out/stdout.txt && sync'" \
    "old=$scratch/old-sample/vexo $lines" "old-file=$scratch/old-sample/vexo $lines $out/answer.txt" \
    "new=$scratch/new-sample/vexo $lines" "new-file=$scratch/new-sample/vexo $lines $out/answer.txt" \
    "cat=cat $out/expected.txt"
done
rm -f "$out"/*.txt

season=$work/commands/w6.txt
same "$scratch/old-season/vexo $season" "$scratch/new-season/vexo $season"
rounds_of "W6 the season" "$rounds" "$out/stdout.txt" "rm -f $out/stdout.txt" \
  "old=$scratch/old-season/vexo $season" "new=$scratch/new-season/vexo $season" \
  "floor=$floor $season_db $season" "floor-dynamic=$floor_dynamic $season_db $season"

echo "## players, peak memory against the answer's size"
for n in 2000000 10000000; do
  db=$work/large-players/$n-indexed/src/data/diving.db
  [ -e "$db" ] || continue
  for build in old new; do
    place $build "$([ $build = old ] && echo "$1" || echo "$2")" "large-$n" "$db"
    folder=$scratch/$build-large-$n
    /usr/bin/time -f '%M' -o "$scratch/rss" taskset -c "$cpu" "$folder/vexo" "$scratch/w1.txt" \
      >"$out/answer.txt"
    stdout_kib=$(cat "$scratch/rss")
    bytes=$(stat -c %s "$out/answer.txt")
    mv "$out/answer.txt" "$out/stdout-$build.txt"
    /usr/bin/time -f '%M' -o "$scratch/rss" taskset -c "$cpu" "$folder/vexo" "$scratch/w1.txt" \
      "$out/answer.txt"
    file_kib=$(cat "$scratch/rss")
    cmp "$out/stdout-$build.txt" "$out/answer.txt"
    rm -f "$out/answer.txt"
    awk -v n="$n" -v b="$build" -v s="$bytes" -v a="$stdout_kib" -v f="$file_kib" 'BEGIN {
      printf "%s players, %s: answer %.1f MiB; standard output %.1f MiB (%.2f), output file %.1f MiB (%.2f)\n",
        n, b, s / 1048576, a / 1024, a * 1024 / s, f / 1024, f * 1024 / s }'
  done
  cmp "$out/stdout-old.txt" "$out/stdout-new.txt"
  rm -f "$out"/stdout-*.txt
done
