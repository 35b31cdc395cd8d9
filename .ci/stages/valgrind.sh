#!/usr/bin/env bash
# Representative runs of the real program under valgrind's memcheck: every run mode, every kind
# of answer, and the failure paths (a query that ends the run, a database that cannot be
# opened, hostile lines, output that cannot be written). A memory error or a definite leak
# fails the stage, and so does an answer that differs from the same run without valgrind.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-valgrind
# The valgrind preset: no sanitizers, since valgrind and AddressSanitizer do not mix, and no
# static linking, since memcheck replaces malloc through the shared C library.
cmake --preset valgrind > /dev/null
cmake --build --preset valgrind > /dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
runs=0

# setup FOLDER DATABASE: a folder with the program and, unless DATABASE is "none", its database.
setup() {
  rm -rf "$work/$1"
  mkdir -p "$work/$1"
  cp "$build/vexo" "$work/$1/"
  case "$2" in
    none) ;;
    sample) mkdir -p "$work/$1/src/data" && cp "$build/src/data/diving.db" "$work/$1/src/data/" ;;
    empty) mkdir -p "$work/$1/src/data" && : > "$work/$1/src/data/diving.db" ;;
  esac
}

# check NAME FOLDER STDIN STDOUT ARGS...: runs the program once without and once under valgrind,
# with the given standard input and output; both must end with status 0 and give the same
# answer, and valgrind must report nothing.
check() {
  local name="$1" folder="$work/$2" input="$3" output="$4"
  shift 4
  # A device (/dev/full) takes both runs; a file gets a twin for the run without valgrind.
  local plain_output="$work/$name.plain.out"
  case "$output" in /dev/*) plain_output="$output" ;; esac
  local plain_status=0 status=0
  rm -f "$folder/answer.txt" "$folder/answer.plain"
  (cd "$folder" && ./vexo "$@" < "$input" > "$plain_output" 2> "$work/$name.plain.err") \
    || plain_status=$?
  if [ -f "$folder/answer.txt" ]; then mv "$folder/answer.txt" "$folder/answer.plain"; fi
  (cd "$folder" && valgrind --quiet --error-exitcode=1 --leak-check=full \
     --errors-for-leak-kinds=definite --log-file="$work/$name.valgrind" \
     ./vexo "$@" < "$input" > "$output" 2> "$work/$name.err") || status=$?
  runs=$((runs + 1))
  if [ "$status" -ne 0 ] || [ "$plain_status" -ne 0 ] || [ -s "$work/$name.valgrind" ]; then
    echo "valgrind: $name: exit status $status (without valgrind $plain_status)"
    cat "$work/$name.valgrind" "$work/$name.err"
    exit 1
  fi
  if [ "$plain_output" != "$output" ] && ! cmp -s "$output" "$plain_output"; then
    echo "valgrind: $name: the answer differs from the run without valgrind"
    exit 1
  fi
  if [ -f "$folder/answer.plain" ] && ! cmp -s "$folder/answer.txt" "$folder/answer.plain"; then
    echo "valgrind: $name: the output file differs from the run without valgrind"
    exit 1
  fi
  # The log must say the same, time stamps aside.
  if ! cmp -s <(cut -c25- "$work/$name.err") <(cut -c25- "$work/$name.plain.err"); then
    echo "valgrind: $name: the log differs from the run without valgrind"
    exit 1
  fi
  local answered="$output"
  [ -f "$folder/answer.txt" ] && answered="$folder/answer.txt"
  case "$answered" in /dev/*) answered=/dev/null ;; esac
  echo "valgrind: $name: clean, $(wc -c < "$answered") bytes of answer," \
    "$(wc -l < "$work/$name.err") log lines: $(cut -c26- "$work/$name.err" | sort -u | tr '\n' ';')"
}

setup sample sample
printf "result men's 3m springboard london 2012 detail\n" > "$work/interactive.txt"
printf '%s\n' players "result Men's 3m Springboard London 2012" \
  "result men's 3m springboard london 2012 detail" "result Women's 3m Springboard London 2012" \
  "result nowhere" "result nowhere detail" "result " "hello" players \
  "result Men's 3m Springboard London 2012" > "$work/sample/commands.txt"
{
  printf 'result \0x\nplayers\0\nresult \377\376 detail\n\357\273\277players\r\n'
  printf 'result %s\n' "$(head -c 1048576 /dev/zero | tr '\0' 'x')"
  printf "result x' OR '1'='1\nresult %%\nresult _\nresult --\n"
  # 64 KB of the same pseudo-random bytes every time, no line starting a command.
  LC_ALL=C awk 'BEGIN { srand(6); for (i = 0; i < 65536; i++) printf "%c", int(rand() * 256) }' |
    LC_ALL=C tr -d 'pr'
} > "$work/sample/hostile.txt"

check interactive sample "$work/interactive.txt" "$work/interactive.out"
check command-file sample /dev/null "$work/command-file.out" commands.txt
check output-file sample /dev/null "$work/output-file.out" commands.txt answer.txt
check hostile-lines sample /dev/null "$work/hostile-lines.out" hostile.txt
check output-path-is-a-folder sample /dev/null "$work/output-folder.out" commands.txt src
check stdout-full sample /dev/null /dev/full commands.txt

setup empty empty
printf 'result nowhere\nplayers\nhello\n' > "$work/empty/commands.txt"
check players-query-fails empty /dev/null "$work/players-fails.out" commands.txt answer.txt

setup nodata none
cp "$work/empty/commands.txt" "$work/nodata/"
check database-cannot-open nodata /dev/null "$work/nodata.out" commands.txt

echo "valgrind: $runs runs, no memory errors, no definite leaks"
