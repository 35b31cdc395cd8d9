#!/usr/bin/env bash
# What a run of vexo costs beside another program's locks, all inside the run's one 5 s wait.
# A benchmark figure, not a test:
#   bench/lock_wait.sh [VEXO] [CPU]   (default build/vexo, CPU 3)
# VEXO may be a vexo.exe, which then runs under Wine (WINEPREFIX as the Windows stage sets it).
#
# Two holders, each a Python process of its own beside the run, as another program would be:
# - read marks: a database in write-ahead-log mode whose five read marks in the -shm another
#   program holds (SQLite retries such a read for about 10 s per statement, sleeping where no
#   busy handler sees it); the run asks 8 matches and then the players;
# - write lock: a database in rollback-journal mode whose write lock a writer holds for longer
#   than the wait; the run asks 10,000 matches, each a statement that meets the lock once the
#   wait is spent. The figure after the wait is (run - 5 s) / 10,000.
# Needs python3 and, for a vexo.exe, wine.
set -euo pipefail
cd "$(dirname "$0")/.."

program="$(realpath "${1:-build/vexo}")"
cpu="${2:-3}"
database="$(realpath build/src/data/diving.db)"
work="$(mktemp -d)"
holder=""
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/src/data"
cp "$program" "$work/"
run=("taskset" "-c" "$cpu")
case "$program" in
  *.exe) run+=(wine) ;;
esac
run+=("$work/$(basename "$program")")

# Seconds the run took, to the millisecond.
timed() {
  local start end
  start=$(date +%s%N)
  "${run[@]}" "$work/commands.txt" "$work/answer.txt" </dev/null 2>"$work/log.txt" || true
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}

hold() {
  python3 - "$@" <<'EOF' &
import fcntl, os, sqlite3, sys, time
mode, db = sys.argv[1], sys.argv[2]
if mode == "read-marks":
    c = sqlite3.connect(db, isolation_level=None)
    c.execute("PRAGMA journal_mode = WAL")
    c.execute("CREATE TABLE IF NOT EXISTS bench_filler (x)")
    c.execute("INSERT INTO bench_filler VALUES (1)")
    shm = os.open(db + "-shm", os.O_RDWR)
    # The five read marks (bytes 123-127) held, and the byte every connection holds shared.
    fcntl.lockf(shm, fcntl.LOCK_EX | fcntl.LOCK_NB, 5, 123, os.SEEK_SET)
    fcntl.lockf(shm, fcntl.LOCK_SH | fcntl.LOCK_NB, 1, 128, os.SEEK_SET)
else:
    c = sqlite3.connect(db, isolation_level=None)
    c.execute("BEGIN EXCLUSIVE")
open(db + ".held", "w").close()
time.sleep(600)
EOF
  holder=$!
  while [ ! -e "$2.held" ]; do sleep 0.1; done
}

release() {
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  holder=""
  rm -f "$work/src/data/diving.db.held"
}

echo "program: $program (CPU $cpu)"

cp "$database" "$work/src/data/diving.db"
: >"$work/commands.txt"
for i in 1 2 3 4 5 6 7 8; do echo "result match $i" >>"$work/commands.txt"; done
echo players >>"$work/commands.txt"
hold read-marks "$work/src/data/diving.db"
seconds=$(timed)
release
echo "read marks held: 9 lines in $seconds s, $(grep -c ERROR "$work/log.txt") log lines," \
  "the first: $(head -n 1 "$work/log.txt" | sed 's/^.*\[ERROR\] //' | tr -d '\r')"

rm -f "$work/src/data/"diving.db*
cp "$database" "$work/src/data/diving.db"
: >"$work/commands.txt"
for i in $(seq 1 10000); do echo "result match $i" >>"$work/commands.txt"; done
hold write-lock "$work/src/data/diving.db"
seconds=$(timed)
release
echo "write lock held: 10,000 lines in $seconds s," \
  "$(echo "scale=3; ($seconds - 5) * 1000 / 10000" | bc) ms a statement after the wait"
