#!/usr/bin/env bash
# Linux release: packs the portable archive from the default build (the README's, in build/),
# unpacks it in a clean folder, checks that its programs are fully static (no program
# interpreter, no shared library needed), and checks that the unpacked programs answer byte for
# byte as the build does: vexo on the packed database, and on one that the packed vexo-makedb
# builds from the published results.
set -euo pipefail
cd "$(dirname "$0")/../.."

build="$PWD/build"
[ -x "$build/vexo" ] || { echo "no default build in build/: run the README's commands first" >&2; exit 1; }
(cd "$build" && cpack -G TGZ >/dev/null)
archive=$(ls -t "$build"/vexo-*-linux-x86_64.tar.gz | head -n 1)
source .ci/lib/archive.sh
require_entries "$archive" bin/vexo bin/vexo-makedb bin/src/data/diving.db \
  share/man/man1/vexo.1 share/man/man1/vexo-makedb.1 share/doc/vexo/README.md

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
tar xzf "$archive" -C "$unpacked"
bin=$(echo "$unpacked"/*/bin)
for program in "$bin/vexo" "$bin/vexo-makedb"; do
  if readelf -lW "$program" | grep -q 'Requesting program interpreter' ||
     readelf -dW "$program" | grep -q '(NEEDED)'; then
    echo "$(basename "$program") in the archive is not fully static:" >&2
    readelf -lW "$program" | grep -i interpreter >&2 || true
    readelf -dW "$program" | grep NEEDED >&2 || true
    exit 1
  fi
done
echo "vexo and vexo-makedb in $(basename "$archive") are fully static"

# Run with an empty environment, as on a machine that shares nothing with this one.
work="$unpacked/work"
mkdir -p "$work"
cp tests/data/london-2012-commands.txt "$work/commands.txt"
cp data/springboard-results.csv "$work/"
"$build/vexo" "$work/commands.txt" "$work/build.txt"
[ -s "$work/build.txt" ] || { echo "the build gave no answer" >&2; exit 1; }
(cd "$work" && env -i "$bin/vexo" commands.txt packed.txt)
cmp "$work/build.txt" "$work/packed.txt"
echo "the packed vexo gives the build's $(wc -c <"$work/build.txt") bytes"

(cd "$work" && env -i "$bin/vexo-makedb" imported.db springboard-results.csv &&
  env -i "$bin/vexo-makedb" --check imported.db | tail -n 1)
cp "$work/imported.db" "$bin/src/data/diving.db"
(cd "$work" && env -i "$bin/vexo" commands.txt imported.txt)
cmp "$work/build.txt" "$work/imported.txt"
cmp tests/data/london-2012-answers.txt "$work/imported.txt"
echo "the database the packed vexo-makedb built answers the same bytes"
