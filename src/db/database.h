#pragma once

// vexo's database: where it is, the one open of both programs, the limits that grow with the
// file, the run's wait for other programs' locks and its one read transaction.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sqlite.h"

struct sqlite3;
struct sqlite3_snapshot;

namespace Vexo {

// The database file for an executable at `executablePath`: the executable's folder (the text
// before the last `separator`, or the whole path when there is none) + src/data/diving.db.
std::string databasePathFor(std::string_view executablePath, char separator);

// Works the path out from the running executable; "" when that fails (logged).
const char* buildDatabasePath();

// The same from a given lookup of the executable's path, so that a failing lookup can be tried.
// The lookup logs its own failure, since only it knows which system call failed.
std::string buildDatabasePath(
    const std::function<std::optional<std::string>()>& executablePathLookup);

// Set before main runs and never changed afterwards.
extern const char* const databasePath;

// The database file at `path` and the companions SQLite keeps beside it (its rollback journal and
// the write-ahead log with its index), in that order: the files that make up the database. Where
// SQLite follows a symbolic link at `path` (POSIX), these are the real file at the link's end
// and the companions beside it. None for the empty path, which SQLite takes as a private
// database of its own in memory.
std::vector<std::string> databaseFiles(const std::string& path);

// How much memory SQLite may take for the whole process and how much the records of one query
// may take. A database can hold
// views that never end; with these bounds such a query fails with a message instead of taking
// the machine's memory. They grow with what the database's own files take on the disk, so that
// a real table of any size fits:
// - a row of a table takes at least 10 bytes of the file (its 2-byte cell pointer and an 8-byte
//   cell of empty values), and its record at most 224 bytes (a MatchResultDetail) plus its
//   text, which was in the file too: 24 bytes of records per byte of file hold any table;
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

// How long a run waits, all told, for other programs' locks on the database before its
// statements fail with "database is locked". A results system beside vexo holds its lock a few
// milliseconds per commit; without a wait a reader that meets it fails at once.
inline constexpr std::chrono::milliseconds lockWait{5000};

// The run's wait for other programs' locks, as SQLite's busy handler of each connection it
// serves: a statement that meets a lock sleeps in short steps while the run has waited less
// than `length` in all, and fails once it has. So a lock held past the wait costs the run one
// wait, not one per statement, and every later statement that meets it fails at once. SQLite's
// own sleeps, which no busy handler sees (the retries of a write-ahead log's read), come out of
// the same wait through sleep().
class LockWait {
public:
    explicit LockWait(std::chrono::milliseconds wait) : length(wait) {}
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;

    // Makes the connection's statements wait through this; false when SQLite refuses.
    bool serve(sqlite3* connection);

    // Sleeps for `asked`, or for what is left of the wait when that is less, and counts it
    // against the wait; nothing once the wait is spent. What it slept.
    std::chrono::microseconds sleep(std::chrono::microseconds asked);

private:
    static int onBusy(void* wait, int count);

    const std::chrono::milliseconds length;
    std::chrono::steady_clock::duration waited{};
};

// The process's wait, lockWait long: each run of either program is a process of its own.
LockWait& runLockWait();

// Whether this build's SQLite can keep a read transaction's state to begin again in it
// (sqlite3_snapshot_get and sqlite3_snapshot_open, which only a build with
// SQLITE_ENABLE_SNAPSHOT has).
extern const bool keepsSnapshots;

// Said by every query of a run after a failure ended the run's read transaction and another
// program committed since: its answer would come from a newer state than the run's earlier
// answers.
inline constexpr const char* databaseChangedMessage =
    "the database changed after the failure above, so this query was not run";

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

// Makes sure that the run's read transaction is open, so that all the queries of a run read one
// committed state of the database, however a results system writes to it meanwhile. A failed
// statement may end the transaction (SQLite rolls back on running out of memory, an I/O error, a
// full disk), and the next query then begins again here: in the same state where the snapshot
// of it can be opened again, otherwise only when PRAGMA data_version says that nothing was
// committed since the run's first read. Where it was, the database's refusal says so to every
// later query. The transaction takes its lock at its first read: a run that asks nothing of the
// database never begins one and locks nothing.
void beginReading(Database& database);

// A query answered from the transaction that is open: its state is the run's from now on.
void keepAnsweredState(Database& database);

// The log line of a database that is missing or empty while a -wal lies beside it, which is
// not opened: "diving.db is empty but diving.db-wal is beside it: the log is left as it is".
std::string emptyBesideLogMessage(const std::string& database, const std::string& wal);

// The process-wide database, opened from databasePath on the first call and never again, with
// the run's read transaction begun (beginReading) on every call.
Database* getDatabase();

// Ends the run's read transaction, where a query began one; the connection stays open. Until
// then a writer in rollback-journal mode waits for this run to commit, so the run calls it
// once its last query is done, before it writes the answer.
void finishReading();

}  // namespace Vexo
