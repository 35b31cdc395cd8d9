#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The one connection of the process; `connection` is null when the open failed.
struct Database {
    sqlite3* connection = nullptr;
};

// Opens `path` as the database (creating a missing file); logs "Can't open database: ..."
// and leaves the connection null on failure.
Database openDatabase(const char* path);

// The process-wide database, opened from databasePath on the first call and never again.
Database* getDatabase();

}  // namespace Vexo
