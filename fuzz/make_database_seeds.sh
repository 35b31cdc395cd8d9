#!/usr/bin/env bash
# Rebuilds the seed databases of the database fuzzer: small files (512-byte pages) that are
# valid, so that mutations start from the structures SQLite really reads.
#   fuzz/make_database_seeds.sh BUILD_DIR   (BUILD_DIR holds vexo-makedb)
set -euo pipefail
makedb="$1/vexo-makedb"
out="$(cd "$(dirname "$0")" && pwd)/corpus/database"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

seed() {  # seed NAME SQL
    printf '%s\n' "$2" > "$work/$1.sql"
    "$makedb" --replace "$out/$1.db" "$work/$1.sql"
}

tables="
CREATE TABLE player (id INTEGER PRIMARY KEY, last_name TEXT, first_name TEXT, gender TEXT,
                     country_code TEXT);
CREATE TABLE Match (match_id INTEGER PRIMARY KEY, match_name TEXT, match_type TEXT);
CREATE TABLE Score (score_id INTEGER PRIMARY KEY, match_id INTEGER, player_name TEXT,
                    rank INTEGER, score_text TEXT);"
rows="
INSERT INTO player VALUES (1, 'Zeta', 'Ann', 'F', 'BBB'), (2, 'Alpha', 'Bo', 'M', 'AAA');
INSERT INTO Match VALUES (1, 'Cup', 'Preliminary'), (2, 'Cup', 'Semifinal'), (3, 'Cup', 'Final');
INSERT INTO Score VALUES (1, 1, 'Ann Zeta', 2, '10.50'), (2, 1, 'Bo Alpha', 1, '11.00'),
                         (3, 2, 'Ann Zeta', 1, '15.00'), (4, 3, 'Bo Alpha', 1, '20.00');"

seed plain "PRAGMA page_size = 512; $tables $rows"
seed indexed "PRAGMA page_size = 512; $tables
CREATE INDEX player_by_country ON player (country_code, last_name);
CREATE INDEX match_by_name ON Match (lower(match_name), match_type);
CREATE INDEX score_by_match ON Score (match_id); $rows"
seed wal "PRAGMA page_size = 512; PRAGMA journal_mode = WAL; $tables $rows"
# Texts longer than a page live in overflow pages; NULLs and extreme integers.
seed overflow "PRAGMA page_size = 512; $tables
INSERT INTO player VALUES (1, printf('%.900c', 'L'), NULL, '', 'AAA');
INSERT INTO Match VALUES (1, 'Cup', 'Final'), (2, 'cup', 'Final');
INSERT INTO Score VALUES (1, 1, printf('%.700c', 'N'), 2147483647, NULL),
                         (2, 2, NULL, -2147483648, '1.00'), (3, 1, 'x', 9999999999, 'y');"
# Columns missing, and of other types than expected.
seed narrow "PRAGMA page_size = 512;
CREATE TABLE player (id INTEGER PRIMARY KEY, last_name TEXT);
INSERT INTO player VALUES (1, 'Only');
CREATE TABLE Match (match_id INTEGER, match_name BLOB, match_type TEXT);
INSERT INTO Match VALUES (1, CAST('Cup' AS BLOB), 'Final');
CREATE TABLE Score (match_id INTEGER, player_name INTEGER, rank TEXT, score_text REAL);
INSERT INTO Score VALUES (1, 42, 'first', 3.5);"
seed empty_tables "PRAGMA page_size = 512; $tables"
