#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed short time, all four at
# once, from the seed corpus in fuzz/corpus/. A crash, a broken property, a leak, a timeout or
# running out of memory fails the stage and prints the input that did it.
#   VEXO_FUZZ_SECONDS (default 60) sets the time per target.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-fuzz
seconds="${VEXO_FUZZ_SECONDS:-60}"
targets=(parse_command command_line database results)

# The fuzz preset names the build (clang, the fuzzers, no tests); its build preset the targets.
cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

declare -A pids
for target in "${targets[@]}"; do
  # Each target in a folder of its own: the line fuzzer keeps its fixture database in src/data
  # beside the executable, and the seeds in the repository stay as they are.
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp "$build/fuzz/fuzz_$target" "$work/$target/"
  cp fuzz/corpus/"$target"/* "$work/$target/corpus/"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
           -artifact_prefix="$work/$target/artifacts/")
  case "$target" in
    database) options+=(-max_len=16384 -close_fd_mask=2) ;;
    results) options+=(-max_len=8192) ;;
    *) options+=(-max_len=4096 -dict="$PWD/fuzz/commands.dict") ;;
  esac
  (cd "$work/$target" && exec "./fuzz_$target" "${options[@]}" corpus > fuzz.log 2>&1) &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  status=0
  wait "${pids[$target]}" || status=$?
  log="$work/$target/fuzz.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  corpus=$(ls "$work/$target/corpus" | wc -l)
  echo "fuzz: $target: exit status $status, ${execs:-?} executions in ${seconds}s, corpus $corpus"
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/$target/artifacts")" ]; then
    failed=1
    grep -a -E -A30 "ERROR|property failed|runtime error|SUMMARY" "$log" | head -80 || tail -40 "$log"
    for artifact in "$work/$target/artifacts"/*; do
      [ -e "$artifact" ] || continue
      echo "fuzz: $target: input $(basename "$artifact") ($(wc -c < "$artifact") bytes):"
      od -A d -c "$artifact" | head -20
    done
  fi
done
exit "$failed"
