#pragma once

// The one open of both programs, and the limits that grow with the file. Where the database is,
// the run's wait for other programs' locks and its one read transaction each have a header of
// their own, included here for the callers of the open.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sqlite.h"
#include "db/database_path.h"
#include "db/lock_wait.h"
#include "db/read_transaction.h"

struct sqlite3_snapshot;

namespace Vexo {

// How much memory SQLite may take for the whole process and how much the records of one query
// may take. A database can hold
// views that never end; with these bounds such a query fails with a message instead of taking
// the machine's memory. They grow with what the database's own files take on the disk, so that
// a real table of any size fits:
// - a row of a table takes at least 10 bytes of the file (its 2-byte cell pointer and an 8-byte
//   cell of empty values), and its record at most 80 bytes (a MatchResultDetail) plus its
//   text, which was in the file too: 24 bytes of records per byte of file hold any table, with
//   room for the list's own blocks;
// - sorting a table that has no index for the order takes SQLite about 1.5 bytes of heap per
//   byte of file (the rows as sort records, and the merge of the sorted runs, all in memory);
//   4 leave room for the page cache and the join of a match's stages.
// Never below the bounds of a small database: 256 MiB of heap, 512 MiB of records. Never above
// the machine, whatever a file claims: the heap at most half its physical memory, the records
// of one query at most all of it; an answer that needed more
// could not be held on the machine anyway.
inline constexpr std::int64_t minimumHeapLimit = std::int64_t{256} << 20;
inline constexpr std::size_t minimumRecordsLimit = std::size_t{512} << 20;
inline constexpr std::uint64_t heapPerFileByte = 4;
inline constexpr std::uint64_t recordsPerFileByte = 24;

struct Limits {
    std::int64_t heap = minimumHeapLimit;
    std::size_t records = minimumRecordsLimit;
};

// The bounds for a database whose files (the database and its write-ahead log) take
// `fileBytes` on the disk, on a machine of `physicalMemory` bytes (0: not known, no cap).
Limits limitsFor(std::uint64_t fileBytes, std::uint64_t physicalMemory);

// What the database's files hold, the measure of its bounds: of the database file and of its
// write-ahead log each the smaller of its length and what it takes on the disk, the log only
// where its header is that of a write-ahead log of the database's page size. A file made long
// with a hole takes less than its length, and space reserved past its end (fallocate
// --keep-size) lies beyond its length: neither holds a row. Any other -wal is no log SQLite
// would read for this database (it resets or ignores it), so its bytes are no rows of this
// database either.
std::uint64_t databaseFileBytes(const std::string& database, const std::string& wal);

// A database as a program holds it open: vexo's one connection of the process, or one that
// vexo-makedb reads or writes. `connection` is null when the open failed.
struct Database {
    Connection connection;
    // What the database's files took on the disk when it was opened (databaseFileBytes), and the
    // bounds that grow with that.
    std::uint64_t fileBytes = 0;
    Limits limits;
    // The committed state the run reads, from the read of its first answer on: PRAGMA
    // data_version then, and in write-ahead-log mode, where SQLite keeps snapshots, that state
    // itself.
    // Until a query has answered, each begin of the read transaction takes its state afresh: a
    // failure before any answer leaves no earlier answer to keep to.
    std::optional<long long> firstVersion;
    std::shared_ptr<sqlite3_snapshot> snapshot;
    bool answered = false;
    // Why the next query may not read, or "" when it may: a check of the state that failed
    // (SQLite's message, this query only), or databaseChangedMessage for the rest of the run.
    std::string refusal;
};

// How a program opens a database file, as named options: what it may do to the file, and
// whether the file is one made elsewhere, read with the guard up. A name is always a file name,
// never a URI, and the statements of every connection wait for other programs' locks through
// runLockWait(): a results system may be writing the file at that moment.
struct OpenOptions {
    // Read-only: never written, never made. Otherwise read-write, and made when missing only
    // with `create`.
    bool readOnly = false;
    bool create = false;
    // A file made elsewhere: refused when one of its databaseFiles is there but no regular file
    // (SQLite would wait on a FIFO for ever; a companion that is gone by the time it is looked
    // at is missing, as a results system deletes its journal after every commit), and when it
    // is missing or empty while a -wal lies beside it (SQLite would delete the log of a
    // database that has no pages), with SQLite's temporary storage in memory, its defences for
    // files from elsewhere on and the process's heap bounded by the limits for the file's size.
    // Its -wal is not looked at while the database is in rollback-journal mode and the -wal
    // holds no log of it, so that SQLite makes no -shm beside it. The files a program makes
    // itself need none of it.
    bool madeElsewhere = true;
};

// vexo's database, the one it answers from: made when missing, guarded.
inline constexpr OpenOptions answeringOptions{
    .readOnly = false, .create = true, .madeElsewhere = true};
// A database made elsewhere that vexo-makedb only reads (--check, --add's copy, the season's
// list): read-only, guarded.
inline constexpr OpenOptions readingOptions{
    .readOnly = true, .create = false, .madeElsewhere = true};
// The files vexo-makedb writes (the database it builds, the one it holds locked while it
// replaces it, whose files its write path has looked at first, a schema in memory): read-write,
// never made by the open, unguarded.
inline constexpr OpenOptions writingOptions{
    .readOnly = false, .create = false, .madeElsewhere = false};

// The one open of both programs. On failure the connection is null and `failure` says why, in
// SQLite's words where SQLite refused.
Database openDatabase(const std::string& path, const OpenOptions& options, std::string& failure);

// vexo's open: answeringOptions, a failure logged as "Can't open database: ...".
Database openDatabase(const char* path);

// The log line of a database that is missing or empty while a -wal lies beside it, which is
// not opened: "diving.db is empty but diving.db-wal is beside it: the log is left as it is".
std::string emptyBesideLogMessage(const std::string& database, const std::string& wal);

}  // namespace Vexo
