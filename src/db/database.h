#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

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

// How much memory SQLite may take for the whole process, how much the records of one query may
// take, and how much text the cached reports of a run may hold together. A database can hold
// views that never end; with these bounds such a query fails with a message instead of taking
// the machine's memory. They grow with the size of the database's own files, so that a real
// table of any size fits:
// - a row of a table takes at least 10 bytes of the file (its 2-byte cell pointer and an 8-byte
//   cell of empty values), and its record at most 224 bytes (a MatchResultDetail) plus its
//   text, which was in the file too: 24 bytes of records per byte of file hold any table;
// - sorting a table that has no index for the order takes SQLite about 1.5 bytes of heap per
//   byte of file (the rows as sort records, and the merge of the sorted runs, all in memory);
//   4 leave room for the page cache and the join of a match's stages;
// - the reports: twice the records' bound, as a report's text takes about what its records do.
// Never below the bounds of a small database: 256 MiB of heap, 512 MiB of records.
inline constexpr std::int64_t minimumHeapLimit = std::int64_t{256} << 20;
inline constexpr std::size_t minimumRecordsLimit = std::size_t{512} << 20;
inline constexpr std::uint64_t heapPerFileByte = 4;
inline constexpr std::uint64_t recordsPerFileByte = 24;

struct Limits {
    std::int64_t heap = minimumHeapLimit;
    std::size_t records = minimumRecordsLimit;
    std::size_t reports = 2 * minimumRecordsLimit;
};

// The bounds for a database whose files (the database and its write-ahead log) take
// `fileBytes`.
Limits limitsFor(std::uint64_t fileBytes);

// How long a statement waits for another program's lock on the database before it fails with
// "database is locked". A results system beside vexo holds its lock a few milliseconds per
// commit; without the wait a reader that meets it fails at once.
inline constexpr int busyTimeoutMilliseconds = 5000;

// The one connection of the process; `connection` is null when the open failed.
struct Database {
    sqlite3* connection = nullptr;
    // What the database's files (the database and its write-ahead log) took when it was
    // opened, and the bounds that grow with that.
    std::uint64_t fileBytes = 0;
    Limits limits;
    // The text of the reports cached from it so far, counted against limits.reports.
    std::size_t reportText = 0;
};

// Opens `path` as the database (creating a missing file), with SQLite's temporary storage in
// memory, its heap bounded by the limits for the database's files, its defences for files from
// elsewhere on and each statement waiting up to busyTimeoutMilliseconds for a writer's lock.
// Logs "Can't open database: ..." and leaves the connection null on failure, and so when one
// of the databaseFiles is there but no regular file: SQLite would wait on a FIFO for ever.
Database openDatabase(const char* path);

// The same checks, defences and limits for a program that only reads a database made elsewhere
// (vexo-makedb --check): the file opened read-only, never created, and the reason of a failure
// given back in `failure` instead of logged.
Database openDatabaseReadOnly(const char* path, std::string& failure);

// The process-wide database, opened from databasePath on the first call and never again. Every
// call also makes sure that the run's read transaction is open, so that all the queries of a
// run read one committed state of the database, however a results system writes to it
// meanwhile. The transaction takes its lock at the first statement: a run that asks nothing of
// the database never opens it and locks nothing.
Database* getDatabase();

// Ends the run's read transaction, where a query began one; the connection stays open. Until
// then a writer in rollback-journal mode waits for this run to commit, so the run calls it
// once its last query is done, before it writes the answer.
void finishReading();

}  // namespace Vexo
