#!/usr/bin/env bash
# Runs every benchmark of vexo side by side with the sqlite3 shell (the "peer") and with the least
# the work can cost (the "floor"), then writes docs/performance.md and docs/performance-scaling.png.
#
#   bench/run.sh             the full run (about ten minutes)
#   bench/run.sh --quick     fewer rounds, for trying a change; the numbers are rougher
#   bench/run.sh --document  rewrites the document from the last run's results, measuring nothing
#
# `players` from 2,500,000 and 10,000,000 players is measured apart, by bench/large_players.sh
# (gigabytes of databases and memory), and vexo-makedb's import of many files by
# bench/import_cost.sh; the document carries their last sections (see below).
#
# Every timed command runs on one CPU (taskset; VEXO_BENCH_CPU picks which, the last one by
# default), and the commands of a workload take turns in short rounds: on a shared machine whose
# timings come in a fast and a slow mode, that is what keeps two runs of the script within a few
# per cent of each other.
#
# Needs cmake, ninja, a C++20 compiler with a static C library, libsqlite3-dev, libbenchmark-dev,
# and the commands hyperfine, sqlite3, gnuplot, jq, taskset and GNU time (/usr/bin/time). Builds
# in build-bench/, makes its databases and command files in bench/work/ (kept between runs,
# remade when the schema or the generator changes), and never touches build/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/bench/import_peer.sh"
build=$root/build-bench
work=$root/bench/work
results=$work/results
doc=$root/docs/performance.md
plot=$root/docs/performance-scaling.png

quick=no
document_only=no
case "${1:-}" in
  --quick) quick=yes ;;
  --document) document_only=yes ;;
  "") ;;
  *) echo "usage: bench/run.sh [--quick | --document]" >&2; exit 2 ;;
esac

for tool in cmake ninja hyperfine sqlite3 gnuplot jq taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing" >&2; exit 1; }
done

cpu=${VEXO_BENCH_CPU:-$(($(nproc) - 1))}
pinned=(taskset -c "$cpu")
started=$(date +%s)
say() { printf '== %s (%ds)\n' "$*" $(($(date +%s) - started)); }

player_sizes=(1000 10000 100000 1000000)
match_sizes=(10 100 1000 10000)
# W2 at three sizes (below): 20,000 to 2,000,000 lines.
w2_sizes=(20000 200000 2000000)

# Everything up to the write-up measures; --document skips it.
if [ $document_only = no ]; then
say "building (Release) in build-bench/"
# Linked statically where the build offers it: start-up (W4) is mostly the dynamic loader's.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXO_BUILD_TESTS=OFF \
  -DVEXO_BUILD_BENCHMARKS=ON -DVEXO_STATIC_LINK=ON --no-warn-unused-cli >/dev/null
cmake --build "$build" -j2 >/dev/null

generate=$build/bench/vexo-bench-generate
floor=$build/bench/vexo-bench-floor
floor_dynamic=$build/bench/vexo-bench-floor-dynamic
nothing=$build/bench/vexo-bench-nothing
micro=$build/vexo-bench-micro
mkdir -p "$work" "$results"
rm -f "$results"/*

# One folder per database, laid out as vexo expects: the executable (a hard link, since vexo
# goes by its real path) beside src/data/diving.db.
database_folder() {  # NAME PLAYERS MATCHES COMPETITORS, or NAME sample
  local folder=$work/db/$1
  local db=$folder/src/data/diving.db
  mkdir -p "$folder/src/data"
  if [ "$2" = sample ]; then
    cp "$build/src/data/diving.db" "$db"
  elif [ ! -e "$db" ] || [ "$generate" -nt "$db" ] || [ "$root/data/schema.sql" -nt "$db" ]; then
    "$generate" database "$db" "$root/data/schema.sql" "$2" "$3" "$4"
  fi
  ln -f "$build/vexo" "$folder/vexo"
}

say "making the databases"
sample_names=("Men's 3m Springboard London 2012" "Women's 3m Springboard London 2012")
database_folder sample sample
for n in "${player_sizes[@]}"; do database_folder "players-$n" "$n" 10 30; done
for n in "${match_sizes[@]}"; do database_folder "matches-$n" 1000 "$n" 30; done
# W6: a season, 200 events of three stages with 40 divers each, from 2,000 competitors.
database_folder season 2000 200 40
# W1's floor once more on a players table as a database made elsewhere would hold it: the same
# rows without the project's covering index, so that SQLite sorts them itself.
plain_db=$work/db/players-100000-unindexed.db
if [ ! -e "$plain_db" ] || [ "$work/db/players-100000/src/data/diving.db" -nt "$plain_db" ]; then
  cp "$work/db/players-100000/src/data/diving.db" "$plain_db"
  sqlite3 "$plain_db" 'DROP INDEX player_by_country; VACUUM;'
fi

cmd=$work/commands
mkdir -p "$cmd"
echo players >"$cmd/w1.txt"
"$generate" repeat-commands "$cmd/w2.txt" 200000 100 "${sample_names[@]}"
"$generate" match-commands "$cmd/w3.txt" 10000 2000
echo "result ${sample_names[0]}" >"$cmd/w4.txt"
# W2 at three sizes: lines cycling through the five distinct commands of the sample database
# (players, and each match plain and in detail), so that all but five are answered from the cache.
mkdir -p "$cmd/w2s"
for n in "${w2_sizes[@]}"; do
  "$generate" repeat-commands "$cmd/w2s/w2s-$n.txt" "$n" 5 "${sample_names[@]}"
done
# W6: the season answered whole: players, and every event plain and in detail.
{ echo players; "$generate" match-commands /dev/stdout 200 200; } >"$cmd/w6.txt"
for n in "${match_sizes[@]}"; do "$generate" match-commands "$cmd/s3-$n.txt" "$n" "$n"; done
for file in "$cmd"/*.txt; do "$generate" peer-script "$file" "${file%.txt}.sql"; done

# Every command that is timed, by workload: NAME|FOLDER|COMMANDS. The output goes to a file in
# out/, so that writing costs what it costs on a disk, not what /dev/null costs.
out=$work/out
mkdir -p "$out"
vexo_stdout() { echo "$work/db/$1/vexo $cmd/$2.txt"; }
vexo_file() { echo "$work/db/$1/vexo $cmd/$2.txt $out/answer.txt"; }
peer() { echo "sqlite3 -batch -init /dev/null $work/db/$1/src/data/diving.db '.read $cmd/$2.sql'"; }
sqlite_floor() { echo "$floor $work/db/$1/src/data/diving.db $cmd/$2.txt"; }
dynamic_floor() { echo "$floor_dynamic $work/db/$1/src/data/diving.db $cmd/$2.txt"; }
unindexed_floor() { echo "$floor $plain_db $cmd/$1.txt"; }

# Runs one command once under GNU time, keeping its answer and its peak resident memory.
measure_once() {  # KEY COMMAND [ANSWER FILE WRITTEN BY THE COMMAND ITSELF]
  local key=$1 command=$2 written=${3:-}
  rm -f "$out/answer.txt"
  /usr/bin/time -f '%M' -o "$results/rss.tmp" sh -c "exec $command" >"$out/stdout.txt"
  if [ -n "$written" ]; then mv "$out/answer.txt" "$out/$key"; else mv "$out/stdout.txt" "$out/$key"; fi
  printf '%s\t%s\n' "$key" "$(tail -n 1 "$results/rss.tmp")" >>"$results/memory.tsv"
}

same_bytes() {  # REFERENCE OTHER...
  local reference=$1
  shift
  for other in "$@"; do
    cmp "$out/$reference" "$out/$other" || { echo "bench/run.sh: $other differs from $reference" >&2; exit 1; }
  done
}

say "checking that every answer is the same, and measuring peak memory"
measure_once w1.vexo "$(vexo_stdout players-100000 w1)"
measure_once w1.vexo-file "$(vexo_file players-100000 w1)" written
measure_once w1.peer "$(peer players-100000 w1)"
measure_once w1.floor "$(sqlite_floor players-100000 w1)"
measure_once w1.floor-unindexed "$(unindexed_floor w1)"
same_bytes w1.vexo w1.vexo-file w1.peer
measure_once w2.vexo "$(vexo_stdout sample w2)"
measure_once w2.vexo-file "$(vexo_file sample w2)" written
measure_once w2.peer "$(peer sample w2)"
cp "$out/w2.vexo" "$out/w2.expected"
measure_once w2.floor "cat $out/w2.expected"
same_bytes w2.vexo w2.vexo-file w2.peer w2.floor
measure_once w3.vexo "$(vexo_stdout matches-10000 w3)"
measure_once w3.peer "$(peer matches-10000 w3)"
measure_once w3.floor "$(sqlite_floor matches-10000 w3)"
same_bytes w3.vexo w3.peer
measure_once w4.vexo "$(vexo_stdout sample w4)"
measure_once w4.peer "$(peer sample w4)"
measure_once w4.floor "$(sqlite_floor sample w4)"
measure_once w4.nothing "$nothing"
same_bytes w4.vexo w4.peer
measure_once w6.vexo "$(vexo_stdout season w6)"
measure_once w6.vexo-file "$(vexo_file season w6)" written
measure_once w6.peer "$(peer season w6)"
same_bytes w6.vexo w6.vexo-file w6.peer
for n in "${w2_sizes[@]}"; do
  measure_once "w2s-$n.vexo" "$(vexo_stdout sample "w2s/w2s-$n")"
  measure_once "w2s-$n.vexo-file" "$(vexo_file sample "w2s/w2s-$n")" written
  same_bytes "w2s-$n.vexo" "w2s-$n.vexo-file"
  mv "$out/w2s-$n.vexo" "$out/w2s-$n.expected"
  rm -f "$out/w2s-$n.vexo-file"
done
# What the W2 memory goal allows: every distinct report once, 16 bytes per line, 16 MiB.
head -n 100 "$cmd/w2.txt" >"$cmd/w2-distinct.txt"
distinct_bytes=$("$work/db/sample/vexo" "$cmd/w2-distinct.txt" | wc -c)
w2_lines=$(wc -l <"$cmd/w2.txt")
w2_bytes=$(wc -c <"$out/w2.expected")
for n in "${match_sizes[@]}"; do
  measure_once "s3-$n.vexo" "$(vexo_stdout "matches-$n" "s3-$n")"
  measure_once "s3-$n.peer" "$(peer "matches-$n" "s3-$n")"
  same_bytes "s3-$n.vexo" "s3-$n.peer"
done
rm -f "$out"/s3-*

# Options per class of command, and how many rounds: hyperfine runs all of one command's runs
# before the next command's, so the runs are split into short rounds that take turns, and the
# machine's slow spells fall on every command alike. The median is that of all rounds' runs.
if [ $quick = yes ]; then
  fast=(--warmup 1 --runs 2) fast_rounds=3
  slow=(--runs 1) slow_rounds=1
  large=(--warmup 1 --runs 1) large_rounds=1
  glacial=(--runs 1) glacial_rounds=1
else
  fast=(--warmup 1 --runs 3) fast_rounds=15
  slow=(--runs 1) slow_rounds=5
  # A run that writes gigabytes: the first after others like it can take several times as long
  # in the kernel (see the fifth round), so each command has a warm-up run first.
  large=(--warmup 1 --runs 1) large_rounds=5
  glacial=(--runs 2) glacial_rounds=1
fi

# One line per command into medians.tsv: the result's name, the command, the median of every
# run of every round (the files are hyperfine's JSON exports, one per round), and their count.
medians() {  # RESULT-NAME FILE...
  local name=$1
  shift
  jq -s -r --arg w "$name" '[.[].results[]] | group_by(.command)[]
    | (map(.times) | add | sort) as $t | ($t | length) as $n
    | [$w, .[0].command, (if $n % 2 == 1 then $t[($n - 1) / 2] else ($t[$n / 2 - 1] + $t[$n / 2]) / 2 end), $n]
    | @tsv' "$@" >>"$results/medians.tsv"
}

# hyperfine over NAME=COMMAND pairs, pinned to one CPU; every run starts with no answer file
# and writes its standard output to a fresh file, or into a pipe when `to_pipe=yes`. A command
# whose NAME starts with `pipe-` writes into a pipe whatever `to_pipe` says, taking its turn in the
# same rounds as the others, so that a sink's pipe and file can be compared run for run.
to_pipe=no
# What runs before every timed run: the answer files go. `sync_first=yes` also waits for the
# system to write out what the runs before left dirty, so that a run into a fresh file does not
# pay for the writeback of the gigabyte before it (W2 at 2,000,000 lines writes 1.6 GB a run).
sync_first=no
bench() {  # RESULT-NAME CLASS NAME=COMMAND...
  local name=$1
  local -n options=$2
  local -n rounds=${2}_rounds
  shift 2
  local args=() piped=() files=() output=$out/stdout.txt
  [ $to_pipe = yes ] && output=pipe
  for pair in "$@"; do
    case $pair in
      pipe-*) piped+=(-n "${pair%%=*}" "${pair#*=}") ;;
      *) args+=(-n "${pair%%=*}" "${pair#*=}") ;;
    esac
  done
  local prepare="rm -f $out/answer.txt $out/stdout.txt"
  # hyperfine -N splits the command into words itself: the sync needs a shell of its own.
  [ $sync_first = yes ] && prepare="sh -c '$prepare && sync'"
  for round in $(seq "$rounds"); do
    "${pinned[@]}" hyperfine -N --style basic "${options[@]}" \
      --prepare "$prepare" --output "$output" \
      --export-json "$results/$name.$round.json" "${args[@]}" >>"$results/$name.log"
    files+=("$results/$name.$round.json")
    if [ ${#piped[@]} -gt 0 ]; then
      "${pinned[@]}" hyperfine -N --style basic "${options[@]}" \
        --prepare "$prepare" --output pipe \
        --export-json "$results/$name.$round.pipe.json" "${piped[@]}" >>"$results/$name.log"
      files+=("$results/$name.$round.pipe.json")
    fi
  done
  medians "$name" "${files[@]}"
}

# The short runs take the fast class's many rounds, the long ones the slow class's few.
size_class() { [ "$1" -le "$2" ] && echo fast || echo slow; }

say "W1 players"
bench w1 fast "vexo=$(vexo_stdout players-100000 w1)" "vexo-file=$(vexo_file players-100000 w1)" \
  "peer=$(peer players-100000 w1)" "floor=$(sqlite_floor players-100000 w1)" \
  "floor-dynamic=$(dynamic_floor players-100000 w1)" "floor-unindexed=$(unindexed_floor w1)" \
  "pipe-vexo=$(vexo_stdout players-100000 w1)"
say "W2 repeats"
# ---- The answer's sinks: whether the answer file got huge pages, and the stalls they can bring.
# The kernel's own counts: the page cache's huge pages mapped during one W2 run through the
# output file, and the compactions that made a process wait (any process: the count is the
# machine's) while W2's rounds ran.
vmstat_count() { awk -v k="$1" '$1 == k { print $2 }' /proc/vmstat; }
huge_before=$(vmstat_count thp_file_mapped)
rm -f "$out/answer.txt"
"${pinned[@]}" sh -c "exec $(vexo_file sample w2)"
huge_after=$(vmstat_count thp_file_mapped)
stalls_before=$(vmstat_count compact_stall)
# ---- End of the sinks' block.
bench w2 fast "vexo=$(vexo_stdout sample w2)" "vexo-file=$(vexo_file sample w2)" \
  "floor=cat $out/w2.expected"
to_pipe=yes
bench w2-pipe fast "vexo=$(vexo_stdout sample w2)" "floor=cat $out/w2.expected"
to_pipe=no
# ---- The answer's sinks, continued.
stalls_after=$(vmstat_count compact_stall)
cat >"$results/sinks.sh" <<EOF
thp_mode='$(sed -n 's/.*\[\(.*\)\].*/\1/p' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null)'
w2_file_huge_pages=$((${huge_after:-0} - ${huge_before:-0}))
w2_compact_stalls=$((${stalls_after:-0} - ${stalls_before:-0}))
EOF
# ---- End of the sinks' block.
bench w2-peer glacial "peer=$(peer sample w2)"
# W2 at three sizes, each sink into a fresh file against `cat` of the same answer into one.
sync_first=yes
for n in "${w2_sizes[@]}"; do
  class=$(size_class "$n" 200000)
  [ "$class" = slow ] && class=large
  bench "w2s-$n" "$class" "vexo=$(vexo_stdout sample "w2s/w2s-$n")" \
    "vexo-file=$(vexo_file sample "w2s/w2s-$n")" "floor=cat $out/w2s-$n.expected"
done
sync_first=no
say "W3 many matches"
bench w3 slow "vexo=$(vexo_stdout matches-10000 w3)" "peer=$(peer matches-10000 w3)" \
  "floor=$(sqlite_floor matches-10000 w3)"
say "W4 one command"
bench w4 fast "vexo=$(vexo_stdout sample w4)" "peer=$(peer sample w4)" \
  "floor=$(sqlite_floor sample w4)" "nothing=$nothing"

say "W6 a season"
bench w6 fast "vexo=$(vexo_stdout season w6)" "vexo-file=$(vexo_file season w6)" \
  "floor=$(sqlite_floor season w6)" "floor-dynamic=$(dynamic_floor season w6)"
rm -f "$out"/w2s-*.expected

say "scaling"
for n in "${player_sizes[@]}"; do
  bench "s1-$n" "$(size_class "$n" 100000)" "vexo=$(vexo_stdout "players-$n" w1)" "peer=$(peer "players-$n" w1)" \
    "floor=$(sqlite_floor "players-$n" w1)"
done
for n in "${match_sizes[@]}"; do
  bench "s3-$n" "$(size_class "$n" 100)" "vexo=$(vexo_stdout "matches-$n" "s3-$n")" "peer=$(peer "matches-$n" "s3-$n")" \
    "floor=$(sqlite_floor "matches-$n" "s3-$n")"
done
rm -f "$out/answer.txt" "$out/stdout.txt"

say "micro-benchmarks"
min_time=1
[ $quick = yes ] && min_time=0.2
"${pinned[@]}" "$micro" --benchmark_min_time="$min_time" --benchmark_format=json >"$results/micro.json" 2>/dev/null
jq -r '.benchmarks[] | [.name, .label, .real_time, .time_unit] | @tsv' "$results/micro.json" \
  >"$results/micro.tsv"

# ---------------------------------------------------------------------------------------------
# W5: importing a results file with vexo-makedb, against the sqlite3 shell doing the same
# without any check: .import into a staging table, then three INSERT ... SELECT into vexo's
# tables with its indexes. Both must make the same database (compared as .dump text).
say "W5 importing results"
import_dir=$work/import
import_sizes=(200000 2000000)
mkdir -p "$import_dir"
for rows in "${import_sizes[@]}"; do
  csv=$import_dir/results-$rows.csv
  # 60 rows a match (three stages of 20), from 5,000 competitors.
  if [ ! -e "$csv" ] || [ "$generate" -nt "$csv" ]; then
    "$generate" results-csv "$csv" $(((rows + 59) / 60)) 5000
  fi
  import_peer_script "$root" "$csv" >"$import_dir/peer-$rows.sql"
done
makedb_import() { echo "$build/vexo-makedb --replace $out/import.db $import_dir/results-$1.csv"; }
peer_import() { echo "sqlite3 -batch -init /dev/null $out/import.db '.read $import_dir/peer-$1.sql'"; }
for rows in "${import_sizes[@]}"; do
  rm -f "$out/import.db"
  measure_once "w5-$rows.vexo-makedb" "$(makedb_import "$rows")"
  sqlite3 "$out/import.db" .dump >"$out/w5-$rows.vexo-makedb.dump"
  rm -f "$out/import.db"
  measure_once "w5-$rows.peer" "$(peer_import "$rows")"
  sqlite3 "$out/import.db" .dump >"$out/w5-$rows.peer.dump"
  same_bytes "w5-$rows.vexo-makedb.dump" "w5-$rows.peer.dump"
  rm -f "$out"/w5-* "$out/import.db"
done
for rows in "${import_sizes[@]}"; do
  if [ "$rows" -le 200000 ]; then w5_options=("${fast[@]}") w5_rounds=$fast_rounds
  else w5_options=(--runs 1) w5_rounds=$slow_rounds; fi
  files=()
  for round in $(seq "$w5_rounds"); do
    "${pinned[@]}" hyperfine -N --style basic "${w5_options[@]}" --prepare "rm -f $out/import.db" \
      --export-json "$results/w5-$rows.$round.json" -n vexo-makedb "$(makedb_import "$rows")" \
      -n peer "$(peer_import "$rows")" >>"$results/w5-$rows.log"
    files+=("$results/w5-$rows.$round.json")
  done
  medians "w5-$rows" "${files[@]}"
done
rm -f "$out/import.db"
echo "w5_bytes=$(wc -c <"$import_dir/results-200000.csv")" >"$results/w5-facts.sh"
# ---------------------------------------------------------------------------------------------

# What the document needs besides the results, so that it can be rewritten without a new run.
cat >"$results/facts.sh" <<EOF
cpu=$cpu
distinct_bytes=$distinct_bytes
w2_lines=$w2_lines
w2_bytes=$w2_bytes
quick=$quick
measured='$(date -u '+%Y-%m-%d %H:%M UTC')'
EOF
fi
[ -f "$results/facts.sh" ] || { echo "bench/run.sh: no results to write up; run it first" >&2; exit 1; }
# shellcheck source=/dev/null
. "$results/facts.sh"

# ---------------------------------------------------------------------------------------------
# The document.

median() { awk -F'\t' -v w="$1" -v c="$2" '$1 == w && $2 == c { print $3 }' "$results/medians.tsv"; }
runs() { awk -F'\t' -v w="$1" -v c="$2" '$1 == w && $2 == c { print $4 }' "$results/medians.tsv"; }
rss() { awk -F'\t' -v k="$1" '$1 == k { print $2 }' "$results/memory.tsv"; }
ms() { awk -v s="$1" 'BEGIN { v = s * 1000; printf(v < 10 ? "%.2f" : v < 100 ? "%.1f" : "%.0f", v) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { r = a / b; printf(r < 0.1 ? "%.4f" : "%.2f", r) }'; }
thousands() { printf '%s' "$1" | sed -e :a -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/;ta'; }
verdict() { awk -v a="$1" -v b="$2" -v g="$3" 'BEGIN { print (a / b <= g ? "met" : "**missed**") }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# A table row for one vexo command against one reference of the same run: both medians, their
# ratio and the verdict.
row() {  # LABEL WORKLOAD COMMAND REFERENCE-LABEL REFERENCE-WORKLOAD REFERENCE-COMMAND [GOAL]
  local vexo reference
  vexo=$(median "$2" "$3")
  reference=$(median "$5" "$6")
  printf '| %s | %s | %s | %s | %s | %s |\n' "$1" "$(ms "$vexo")" "$4" "$(ms "$reference")" \
    "$(ratio "$vexo" "$reference")" "${7:+≤ $7: $(verdict "$vexo" "$reference" "$7")}"
}

# Log-log slope between neighbouring sizes: 1 is linear growth, 0 a constant cost.
slope() {  # SIZE-A TIME-A SIZE-B TIME-B
  awk -v n1="$1" -v t1="$2" -v n2="$3" -v t2="$4" 'BEGIN { printf "%.2f", log(t2 / t1) / log(n2 / n1) }'
}
growth() {  # SLOPE
  awk -v s="$1" 'BEGIN { print (s < 0.85 ? "sub-linear" : s > 1.15 ? "super-linear" : "linear") }'
}
scaling_table() {  # PREFIX SIZES...
  local prefix=$1
  shift
  local sizes=("$@") previous="" pv pp pf
  echo "| Size | vexo (ms) | peer (ms) | floor (ms) | vexo slope | peer slope | floor slope |"
  echo "|---:|---:|---:|---:|---|---|---|"
  for n in "${sizes[@]}"; do
    local v p f
    v=$(median "$prefix-$n" vexo)
    p=$(median "$prefix-$n" peer)
    f=$(median "$prefix-$n" floor)
    if [ -z "$previous" ]; then
      printf '| %s | %s | %s | %s | | | |\n' "$n" "$(ms "$v")" "$(ms "$p")" "$(ms "$f")"
    else
      local sv sp sf
      sv=$(slope "$previous" "$pv" "$n" "$v")
      sp=$(slope "$previous" "$pp" "$n" "$p")
      sf=$(slope "$previous" "$pf" "$n" "$f")
      printf '| %s | %s | %s | %s | %s (%s) | %s (%s) | %s (%s) |\n' "$n" "$(ms "$v")" "$(ms "$p")" \
        "$(ms "$f")" "$sv" "$(growth "$sv")" "$sp" "$(growth "$sp")" "$sf" "$(growth "$sf")"
    fi
    previous=$n pv=$v pp=$p pf=$f
  done
}

say "plotting"
for prefix in s1 s3; do
  sizes=("${player_sizes[@]}")
  [ $prefix = s3 ] && sizes=("${match_sizes[@]}")
  for n in "${sizes[@]}"; do
    printf '%s %s %s %s\n' "$n" "$(median "$prefix-$n" vexo)" "$(median "$prefix-$n" peer)" \
      "$(median "$prefix-$n" floor)"
  done >"$results/$prefix.dat"
done
gnuplot <<EOF
set terminal pngcairo size 1400,560 font ",11"
set output "$plot"
set multiplot layout 1,2 title "vexo against the sqlite3 shell and SQLite alone (median wall time, log-log)"
set logscale xy
set grid
set key top left
set ylabel "seconds"
set format y "%g"
set format x "%.0s%c"
set title "W1: players, one \"players\" command"
set xrange [500:2000000]
set xlabel "players in the database"
plot "$results/s1.dat" using 1:2 with linespoints lw 2 pt 7 title "vexo", \
     "" using 1:3 with linespoints lw 2 pt 5 title "sqlite3 shell (peer)", \
     "" using 1:4 with linespoints lw 2 pt 9 dt 2 title "SQLite alone (floor)"
set title "W3: every match asked plain and in detail"
set xrange [5:20000]
set xlabel "matches in the database (3 stages of 30 competitors each)"
plot "$results/s3.dat" using 1:2 with linespoints lw 2 pt 7 title "vexo", \
     "" using 1:3 with linespoints lw 2 pt 5 title "sqlite3 shell (peer)", \
     "" using 1:4 with linespoints lw 2 pt 9 dt 2 title "SQLite alone (floor)"
unset multiplot
EOF

# ---- The answer's sinks: which case of huge pages was measured, and W2's slow runs.
sinks_section() {
  [ -f "$results/sinks.sh" ] || return 0
  # shellcheck source=/dev/null
  . "$results/sinks.sh"
  local pages=$(( (w2_bytes + 2097151) / 2097152 )) case
  if [ "$w2_file_huge_pages" -gt 0 ]; then
    case="the system gives files huge pages, and the output file's view was mapped in 2 MiB pages"
  else
    case="the system gave the output file no huge pages, and its view stayed in 4 KiB pages"
  fi
  cat <<EOF
## The answer's sinks

Transparent huge pages: \`${thp_mode:-not offered}\`. One W2 run through the output file had
$(thousands "$w2_file_huge_pages") of the page cache's 2 MiB pages mapped (its answer fills
$(thousands "$pages")): $case.

Slow runs of W2, which huge pages can bring when the kernel has to compact memory to find one.
The kernel counted $(thousands "$w2_compact_stalls") compaction stalls on the whole machine while
W2's rounds ran.

| W2 command | runs | median (ms) | slowest (ms) | runs over 1.5 × the median |
|---|---:|---:|---:|---:|
EOF
  for workload in w2 w2-pipe; do
    jq -s -r --arg w "$workload" '[.[].results[]] | group_by(.command)[]
      | (map(.times) | add | sort) as $t | ($t | length) as $n | $t[($n / 2 | floor)] as $m
      | ({"floor": "`cat`", "vexo": "vexo, standard output", "vexo-file": "vexo, output file"}
         [.[0].command]) as $name
      | "| \($name)\(if $w == "w2-pipe" then ", through a pipe" else " into a fresh file" end)"
        + " | \($n)"
        + " | \($m * 1000 * 10 | round / 10) | \($t[-1] * 1000 * 10 | round / 10)"
        + " | \([$t[] | select(. > 1.5 * $m)] | length) |"' "$results/$workload".*.json
  done
}
# ---- End of the sinks' block.

# W5's section of the document: vexo-makedb's import against the shell's, time and memory.
import_section() {
  local w5_bytes=0
  # shellcheck source=/dev/null
  [ -f "$results/w5-facts.sh" ] && . "$results/w5-facts.sh"
  cat <<EOF
## Importing results (W5)

\`vexo-makedb --replace OUT.db results.csv\` on a results file made by \`bench/generate.cpp\`
(\`results-csv\`): matches of three stages of 20 competitors each (60 rows a match), drawn from
5,000 competitors with accented names, scores with two decimals; $(thousands "$w5_bytes") bytes
at 200,000 rows. The peer is the \`sqlite3\` shell doing the same without a check:
\`.import --csv\` into a staging table, then three \`INSERT ... SELECT\` into vexo's tables with
its indexes. The script checks that both make the same database (\`.dump\`, compared with
\`cmp\`).

| Rows | vexo-makedb (ms) | sqlite3 shell (ms) | ratio | goal | vexo-makedb (MiB) | shell (MiB) | memory goal |
|---:|---:|---:|---:|---|---:|---:|---|
EOF
  for rows in 200000 2000000; do
    local vexo peer goal=""
    vexo=$(median "w5-$rows" vexo-makedb)
    peer=$(median "w5-$rows" peer)
    goal="≤ 0.6: $(verdict "$vexo" "$peer" 0.6)"
    printf '| %s | %s | %s | %s | %s | %s | %s | ≤ 32 MiB: %s |\n' "$(thousands "$rows")" \
      "$(ms "$vexo")" "$(ms "$peer")" "$(ratio "$vexo" "$peer")" "$goal" \
      "$(mib "$(rss "w5-$rows.vexo-makedb")")" "$(mib "$(rss "w5-$rows.peer")")" \
      "$(awk -v k="$(rss "w5-$rows.vexo-makedb")" 'BEGIN { print (k <= 32768 ? "met" : "**missed**") }')"
  done
  printf '\nRuns per command: %s at 200,000 rows, %s at 2,000,000, on CPU %s.\n' \
    "$(runs w5-200000 vexo-makedb)" "$(runs w5-2000000 vexo-makedb)" "$cpu"
}

say "writing docs/performance.md"
w2_allowed_kib=$(( (distinct_bytes + 16 * w2_lines + 16 * 1024 * 1024) / 1024 ))
memory_row() {  # LABEL KEY
  printf '| %s | %s |\n' "$1" "$(mib "$(rss "$2")")"
}
micro_rows() {  # BENCHMARK
  awk -F'\t' -v b="$1" 'index($1, b "/") == 1 { printf "| `%s` | %.1f |\n", $2, $3 }' "$results/micro.tsv"
}
{
  cat <<EOF
# Performance

How vexo's answer time compares with what a user would otherwise do (the sqlite3 shell), and
with the least the work can cost. Made by \`bench/run.sh\`, which builds what it needs in
\`build-bench/\` (Release), makes its databases in \`bench/work/\`, runs every workload below
side by side with hyperfine and rewrites this file and
[performance-scaling.png](performance-scaling.png). A full run takes about ten minutes:

\`\`\`sh
bench/run.sh              # the full run; --quick for fewer runs per command
bench/run.sh --document   # this file again from the last run's results (after editing the notes)
\`\`\`

It needs the benchmark option's packages (\`apt-get install libbenchmark-dev hyperfine sqlite3
gnuplot-nox jq time\`) besides the build's. The benchmarks are not tests and do not run in CI.

Last run: $measured, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),
$(nproc) CPUs, Linux $(uname -r), SQLite $(sqlite3 --version | cut -d' ' -f1),
$(c++ --version | head -n 1)$( [ $quick = yes ] && echo ", **quick run: few runs per command**").

## Workloads

| | What | Database |
|---|---|---|
| W1 | one \`players\` line | 100,000 players |
| W2 | $(thousands "$w2_lines") lines cycling through 100 distinct commands (\`players\`, plain and detailed results of the two matches, each name in several letter cases, so each is its own report) | the sample database |
| W3 | 2,000 distinct match names, each asked plain and in detail (4,000 lines) | 10,000 matches of 3 stages with 30 competitors each |
| W4 | one plain \`result\` line: start-up cost | the sample database |
| W2 at three sizes | $(thousands "${w2_sizes[0]}"), $(thousands "${w2_sizes[1]}") and $(thousands "${w2_sizes[2]}") lines cycling through the five distinct commands (\`players\`, each match plain and in detail): all but five answered from the cache | the sample database |
| W6 | a season answered whole: \`players\` and every event plain and in detail (401 lines) | 200 events of 3 stages with 40 divers each, 2,000 players |

References, measured in the same run:

- **peer**: the \`sqlite3\` shell, one process per workload, running one SELECT per command line that
  concatenates the same labels and line feeds in the same order (\`bench/generate.cpp\`,
  \`peer-script\`). The script checks with \`cmp\` that its bytes equal vexo's.
- **floor**: for W1, W3, W4 and W6 \`vexo-bench-floor\` (\`bench/floor.cpp\`), which runs vexo's own
  statements through the SQLite library, reads every column as vexo does and discards the rows:
  SQLite's own cost (with the allocator set up as vexo sets it up, change 1 below). It is linked
  as vexo is, statically with the same SQLite archive; \`vexo-bench-floor-dynamic\`, the same
  program linked against the system's shared SQLite and C library, starts later by the dynamic
  loader's work, and its rows show by how much it would flatter vexo. W1's floor is
  measured twice: on the database vexo reads, with the project's covering players index, and on
  a copy without that index, as a database made elsewhere would be. For W2 \`cat\` of the
  expected answer, into a file or into a pipe: the I/O cost.
- **nothing**: for W4 \`vexo-bench-nothing\`, a statically linked program that does nothing: what
  starting a process costs here at the least.

Every command writes its answer into a fresh file (\`vexo COMMANDS\` through standard output,
\`vexo COMMANDS ANSWER\` through the output file argument, its memory mapping), or for the
pipe rows into a pipe that hyperfine reads. Every command runs pinned to one CPU, and the
commands of a workload take turns in short rounds. Times are medians of wall time over every run
of every round (hyperfine, including process start-up); ratios are vexo's median over the
reference's median, both from this run.

## Results

| Workload | vexo (ms) | against | reference (ms) | ratio | goal |
|---|---:|---|---:|---:|---|
$(row "W1, through a pipe" w1 pipe-vexo "floor (project's indexes)" w1 floor 1.25)
$(row "W1, output file" w1 vexo-file "floor (project's indexes)" w1 floor 1.25)
$(row "W1, standard output into a file" w1 vexo "floor (project's indexes)" w1 floor)
$(row "W1, through a pipe" w1 pipe-vexo "floor linked dynamically" w1 floor-dynamic)
$(row "W1, standard output" w1 vexo "floor (no players index)" w1 floor-unindexed)
$(row "W1, output file" w1 vexo-file "W1 through a pipe" w1 pipe-vexo 1.05)
$(row "W1, standard output" w1 vexo "sqlite3 shell" w1 peer 0.5)
$(row "W2, through a pipe" w2-pipe vexo "\`cat\` through a pipe" w2-pipe floor 1.3)
$(row "W2, standard output into a file" w2 vexo "\`cat\` into a file" w2 floor 1.1)
$(row "W2, output file" w2 vexo-file "\`cat\` into a file" w2 floor 1.1)
$(row "W2, standard output into a file" w2 vexo "sqlite3 shell" w2-peer peer)
$(for n in "${w2_sizes[@]}"; do
  row "W2 at $(thousands "$n") lines, standard output into a file" "w2s-$n" vexo "\`cat\` into a file" "w2s-$n" floor 1.0
  row "W2 at $(thousands "$n") lines, output file" "w2s-$n" vexo-file "\`cat\` into a file" "w2s-$n" floor 1.0
done)
$(row "W3" w3 vexo "floor" w3 floor 1.1)
$(row "W3" w3 vexo "sqlite3 shell" w3 peer)
$(row "W4" w4 vexo "sqlite3 shell" w4 peer 0.6)
$(row "W4" w4 vexo "floor" w4 floor)
$(row "W4" w4 vexo "static do-nothing program" w4 nothing)
$(row "W6, standard output into a file" w6 vexo "floor" w6 floor 1.1)
$(row "W6, output file" w6 vexo-file "floor" w6 floor 1.1)
$(row "W6, standard output into a file" w6 vexo "floor linked dynamically" w6 floor-dynamic)

Runs per command: W1 $(runs w1 vexo), W2 $(runs w2 vexo) (peer $(runs w2-peer peer); at $(thousands "${w2_sizes[2]}") lines $(runs "w2s-${w2_sizes[2]}" vexo)), W3 $(runs w3 vexo), W4 $(runs w4 vexo), W6 $(runs w6 vexo),
on CPU $cpu.
W2's answer is $(thousands "$w2_bytes") bytes.

## Peak memory

Maximum resident set size (GNU time), one run of each command.

| Command | W1 (MiB) | W2 (MiB) | W3 (MiB) | W4 (MiB) |
|---|---:|---:|---:|---:|
| vexo, standard output | $(mib "$(rss w1.vexo)") | $(mib "$(rss w2.vexo)") | $(mib "$(rss w3.vexo)") | $(mib "$(rss w4.vexo)") |
| vexo, output file | $(mib "$(rss w1.vexo-file)") | $(mib "$(rss w2.vexo-file)") | | |
| peer | $(mib "$(rss w1.peer)") | $(mib "$(rss w2.peer)") | $(mib "$(rss w3.peer)") | $(mib "$(rss w4.peer)") |
| floor | $(mib "$(rss w1.floor)") | $(mib "$(rss w2.floor)") | $(mib "$(rss w3.floor)") | $(mib "$(rss w4.floor)") |
| floor, no players index | $(mib "$(rss w1.floor-unindexed)") | | | |
| static do-nothing program | | | | $(mib "$(rss w4.nothing)") |

W2 goal: at most the distinct report bytes ($(thousands "$distinct_bytes")) + 16 bytes per line
($(thousands $((16 * w2_lines)))) + 16 MiB = $(mib "$w2_allowed_kib") MiB. Standard output: $(mib "$(rss w2.vexo)") MiB,
$(awk -v a="$(rss w2.vexo)" -v b="$w2_allowed_kib" 'BEGIN { print (a <= b ? "met" : "**missed**") }');
output file: $(mib "$(rss w2.vexo-file)") MiB,
$(awk -v a="$(rss w2.vexo-file)" -v b="$w2_allowed_kib" 'BEGIN { print (a <= b ? "met" : "**missed**") }').

$(sinks_section)

## Scaling

![time against size, log-log](performance-scaling.png)

The slope is that of the log-log line from the size before: 1 is linear growth, 0 a cost that does
not grow.

W1, one \`players\` line, against the number of players:

$(scaling_table s1 "${player_sizes[@]}")

W3, every match of the database asked plain and in detail (so twice as many lines as matches),
against the number of matches:

$(scaling_table s3 "${match_sizes[@]}")

## Per line

Google Benchmark (\`vexo-bench-micro\`), on the sample database, in nanoseconds per line.

| \`processCommandLine\`, report cached | ns |
|---|---:|
$(micro_rows processCachedLine)

| \`parseCommand\` | ns |
|---|---:|
$(micro_rows parseCommand)

$(import_section)

EOF
  if [ -f "$root/bench/performance-notes.md" ]; then
    cat "$root/bench/performance-notes.md"
  fi
  # --- Many files, and the import against the shell ----------------------------------------
  # Measured by bench/import_cost.sh, apart from the full run; its last section goes in as is.
  if [ -f "$work/import-cost/section.md" ]; then
    echo
    cat "$work/import-cost/section.md"
  fi
  # --- Large player tables -------------------------------------------------------------------
  # Measured by bench/large_players.sh, apart from the full run; its last section goes in as is.
  if [ -f "$work/large-players/section.md" ]; then
    echo
    cat "$work/large-players/section.md"
  fi
  # ---------------------------------------------------------------------------------------------
} >"$doc"
say "done: docs/performance.md, docs/performance-scaling.png"
