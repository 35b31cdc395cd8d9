#!/usr/bin/env bash
# Peak memory of one very long "result" line, plain and detailed, from a command file and from
# standard input, against the line's own length. A benchmark figure, not a test:
#   bench/long_line_memory.sh [VEXO] [MIB]   (default build/vexo, 200 MiB)
# Needs GNU time (apt-get install time).
set -euo pipefail
cd "$(dirname "$0")/.."

program="$(realpath "${1:-build/vexo}")"
mib="${2:-200}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/data"
cp "$program" "$work/vexo"
cp "$(dirname "$program")/src/data/diving.db" "$work/src/data/"

name="$(head -c $((mib << 20)) /dev/zero | tr '\0' a)"
printf 'result %s\n' "$name" >"$work/plain.txt"
printf 'result %s detail\n' "$name" >"$work/detail.txt"
unset name
line=$((mib << 20))

echo "| Line of $mib MiB | Command file (MiB) | times the line | Standard input (MiB) | times the line |"
echo "|---|---:|---:|---:|---:|"
for form in plain detail; do
  row="| $form |"
  for mode in file stdin; do
    if [ "$mode" = file ]; then
      kib=$(cd "$work" && /usr/bin/time -f %M ./vexo "$form.txt" 2>&1 >/dev/null | tail -n 1)
    else
      kib=$(cd "$work" && /usr/bin/time -f %M ./vexo <"$form.txt" 2>&1 >/dev/null | tail -n 1)
    fi
    row+=" $(awk -v k="$kib" 'BEGIN { printf "%.0f", k / 1024 }') |"
    row+=" $(awk -v k="$kib" -v l="$line" 'BEGIN { printf "%.2f", k * 1024 / l }') |"
  done
  echo "$row"
done
