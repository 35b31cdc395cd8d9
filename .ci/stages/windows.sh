#!/usr/bin/env bash
# Windows: cross-builds vexo.exe and vexo-makedb.exe with MinGW-w64, runs every test under Wine,
# packs the release archive, and checks that the packed programs answer byte for byte as the
# Linux build does, on the packed sample database and on one that the packed vexo-makedb.exe
# builds from the results CSV.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$(date +%s)

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
packages=(cmake ninja-build googletest g++-mingw-w64-x86-64-posix wine wine64 groff-base
  ca-certificates)
# npm fetches the SQLite amalgamation; a machine whose Node.js came with its own npm keeps it.
command -v npm >/dev/null || packages+=(npm)
apt-get install -y -q --no-install-recommends "${packages[@]}"

# Wine must neither open windows nor wait for anybody: no display, no messages of its own, no
# offer to install Mono or Gecko. The prefix is the one the toolchain file gives the emulator.
build="$PWD/build-windows"
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all WINEPREFIX="$build/wineprefix" WINEDLLOVERRIDES="mscoree,mshtml="
# The locale gives Wine its ANSI code page: C.UTF-8 gives 1252, as most Western Windows
# installations have, and file names in UTF-8 on the Linux side (the toolchain file does the same
# for the tests).
export LC_ALL=C.UTF-8
mkdir -p "$build"
wine wineboot --init </dev/null
wineserver --wait

echo "-- Windows: build"
cmake --preset windows </dev/null
cmake --build --preset windows </dev/null

echo "-- Windows: every test under Wine"
ctest --preset windows --parallel "$(nproc)" </dev/null

echo "-- Windows: release archive"
cpack --preset windows </dev/null
archive=$(ls -t "$build"/vexo-*-windows-x86_64.zip | head -n 1)
source .ci/lib/archive.sh
require_entries "$archive" vexo.exe vexo-makedb.exe src/data/diving.db README.md vexo.txt \
  vexo-makedb.txt docs/README.md docs/database.md docs/results-office.md docs/windows.md \
  docs/data/springboard-results.csv docs/data/schema.sql
echo "$(basename "$archive") holds:"
cmake -E tar tf "$archive" | sed 's/^/  /'

# The unpacked program, on its own sample database, against the Linux build of the same source:
# the output file holds the same bytes, and standard output does once CR LF is LF again.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$archive")
require_links_resolve "$unpacked"
# The README that the ZIP opens with is the short one for Windows users.
grep -qx '# Vexo for Windows' "$unpacked"/*/README.md ||
  { echo "the README at the top of the ZIP is not the one for Windows users" >&2; exit 1; }
program=$(echo "$unpacked"/*/vexo.exe)
makedb=$(echo "$unpacked"/*/vexo-makedb.exe)
cp data/springboard-results.csv "$unpacked/"
(
  cd "$unpacked"
  wine "$makedb" imported.db springboard-results.csv </dev/null
  wine "$makedb" --check imported.db </dev/null | sed 's/\r$//' | tail -n 1
)
if [ -x build/vexo ]; then
  linux="$PWD/build/vexo"
  for command in "players" "result men's 3m springboard london 2012 detail"; do
    (
      cd "$unpacked"
      printf '%s\n' "$command" >commands.txt
      "$linux" commands.txt linux.txt
      [ -s linux.txt ] || { echo "the Linux build gave no answer to: $command" >&2; exit 1; }
      wine "$program" commands.txt windows.txt </dev/null
      cmp linux.txt windows.txt
      wine "$program" commands.txt </dev/null | sed 's/\r$//' >stdout.txt
      cmp linux.txt stdout.txt
      echo "the same $(wc -c <linux.txt) bytes from both builds for: $command"
      # The database that the Windows vexo-makedb built answers as the packed one does.
      cp "$(dirname "$program")/src/data/diving.db" packed.db
      cp imported.db "$(dirname "$program")/src/data/diving.db"
      wine "$program" commands.txt imported.txt </dev/null
      cp packed.db "$(dirname "$program")/src/data/diving.db"
      cmp linux.txt imported.txt
    )
  done
  # Standard output redirected as users redirect it: by this shell (a Unix file handed to Wine,
  # for which Wine tells the file's id but no volume), through a pipe, onto a file opened for
  # reading and writing, and by cmd.exe (a Windows handle). Each holds the Linux build's bytes
  # once CR LF is LF again.
  (
    cd "$(dirname "$program")"
    printf 'players\nresult men'"'"'s 3m springboard london 2012 detail\n' >commands.txt
    "$linux" commands.txt linux.txt
    printf 'players\n' | "$linux" >linux-first.txt
    compare() {
      sed 's/\r$//' "$2" >"$2.lf"
      cmp "$1" "$2.lf"
      echo "standard output $3: $(wc -c <"$2") bytes, $(wc -c <"$2.lf") with LF, the same as the Linux build's $(wc -c <"$1")"
      rm "$2" "$2.lf"
    }
    wine "$program" commands.txt >out.txt </dev/null
    compare linux.txt out.txt "into a file by the shell"
    printf 'players\n' | wine "$program" >out.txt
    compare linux-first.txt out.txt "into a file by the shell, the line from a pipe"
    : >out.txt
    wine "$program" commands.txt 1<>out.txt </dev/null
    compare linux.txt out.txt "onto a file opened for reading and writing by the shell"
    wine cmd /c "$(basename "$program") commands.txt > out.txt" </dev/null
    compare linux.txt out.txt "into a file by cmd.exe"
    # The database, or a companion of it, as standard output takes nothing, and the log says why.
    cp src/data/diving.db database-before.db
    for target in diving.db diving.db-wal; do
      wine "$program" commands.txt 1<>"src/data/$target" </dev/null 2>error.txt
      grep -q "Failed to write to standard output: standard output is the database" error.txt ||
        { cat error.txt >&2; exit 1; }
      cmp database-before.db src/data/diving.db
      echo "standard output onto src/data/$target by the shell: refused, $(sed 's/^.*\[ERROR\] //' error.txt | tr -d '\r')"
    done
    [ ! -s src/data/diving.db-wal ] || { echo "the answer went into diving.db-wal" >&2; exit 1; }
    rm src/data/diving.db-wal
    rm commands.txt linux.txt linux-first.txt database-before.db error.txt
  )
  # File names as typed, outside the code page 1252 or only look-alikes in it, each beside the
  # look-alike that a program taking its arguments in that code page would read or overwrite
  # instead: the same answer as the Linux build's, and the look-alikes untouched.
  (
    cd "$(dirname "$program")"
    for name in 'Ωmega' 'Ωut' '北京 2008' '答案' '🏊' 'Zürich'; do
      printf 'players\nresult men'"'"'s 3m springboard london 2012\n' >"$name.txt"
      printf 'a file of its own\n' | tee Omega.txt Out.txt >look-alike.txt
      "$linux" "$name.txt" linux.txt
      wine "$program" "$name.txt" "$name answer.txt" </dev/null
      cmp linux.txt "$name answer.txt"
      mkdir "$name" && cp "$unpacked/springboard-results.csv" "$name.csv"
      wine "$makedb" "$name\\$name.db" "$name.csv" </dev/null
      wine "$makedb" --check "$name\\$name.db" </dev/null | sed 's/\r$//' >check.txt
      grep -qF "vexo can answer every command from $name\\$name.db (" check.txt ||
        { cat check.txt >&2; exit 1; }
      cmp look-alike.txt Omega.txt && cmp look-alike.txt Out.txt
      rm -r "$name" "$name.txt" "$name answer.txt" "$name.csv"
      echo "the same answer from both builds, and a database built and checked, for: $name"
    done
    rm linux.txt check.txt look-alike.txt Omega.txt Out.txt
  )
else
  echo "no Linux build in build/: the comparison with it is left out"
fi

# A standard output that cannot take --help or --version fails the run with a message; one that
# is closed, with an empty answer to write, is no failure.
(
  cd "$(dirname "$program")"
  for exe in "$program" "$makedb"; do
    for redirection in ">/dev/full" ">&-"; do
      status=0
      eval 'wine "$exe" --help </dev/null 2>error.txt '"$redirection" || status=$?
      [ "$status" = 1 ] && grep -q 'write to standard output' error.txt ||
        { echo "$(basename "$exe") --help $redirection: status $status" >&2; cat error.txt >&2; exit 1; }
    done
  done
  : >empty.txt
  wine "$program" empty.txt </dev/null 2>error.txt >&-
  [ ! -s error.txt ] || { cat error.txt >&2; exit 1; }
  rm empty.txt error.txt
  echo "--help onto a full or closed standard output fails with a message; an empty answer does not"
)

# An answer file that is a link to a missing companion of the database, made as a Unix link,
# which Wine follows: the open makes the companion through the link and says that the file was
# there already. The answer is refused all the same, and the companion made goes again.
(
  cd "$(dirname "$program")"
  printf 'players\n' >commands.txt
  for companion in journal wal shm; do
    ln -s "src/data/diving.db-$companion" answer.txt
    wine "$program" commands.txt answer.txt </dev/null 2>error.txt
    grep -q 'Failed to create/open file' error.txt || { cat error.txt >&2; exit 1; }
    [ ! -e "src/data/diving.db-$companion" ] || { echo "the answer made diving.db-$companion" >&2; exit 1; }
    rm answer.txt
  done
  rm commands.txt error.txt
  echo "an answer file that links to a missing -journal, -wal or -shm is refused"
)

wineserver --wait
echo "-- Windows stage took $(($(date +%s) - started)) s"
