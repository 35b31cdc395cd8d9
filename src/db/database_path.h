#pragma once

// Where vexo's database is, and the files that make up a database.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The files SQLite keeps beside a database, by the ends of their names: its rollback journal,
// its write-ahead log and the log's index, in that order.
inline constexpr std::array<std::string_view, 3> companionSuffixes{"-journal", "-wal", "-shm"};

// The companions of the database file `file`, in the order of companionSuffixes.
std::vector<std::string> companionFiles(const std::string& file);

// The database file at `path` and the companions SQLite keeps beside it (its rollback journal and
// the write-ahead log with its index), in that order: the files that make up the database. Where
// SQLite follows a symbolic link at `path` (POSIX), these are the real file at the link's end
// and the companions beside it. None for the empty path, which SQLite takes as a private
// database of its own in memory.
std::vector<std::string> databaseFiles(const std::string& path);

}  // namespace Vexo
