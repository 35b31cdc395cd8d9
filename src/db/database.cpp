#include "db/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "log/log.h"
#include "platform/platform.h"

namespace Vexo {

std::string databasePathFor(std::string_view executablePath, char separator) {
    std::string path(executablePath.substr(0, executablePath.rfind(separator)));
    for (const char* part : {"src", "data", "diving.db"}) {
        path += separator;
        path += part;
    }
    return path;
}

std::string buildDatabasePath(
    const std::function<std::optional<std::string>()>& executablePathLookup) {
    if (const std::optional<std::string> executable = executablePathLookup()) {
        return databasePathFor(*executable, platform::pathSeparator);
    }
    return {};
}

const char* buildDatabasePath() {
    static const std::string path = buildDatabasePath(platform::executablePath);
    return path.c_str();
}

const char* const databasePath = buildDatabasePath();

std::vector<std::string> databaseFiles(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    const std::string file = platform::databaseFileName(path);
    return {file, file + "-journal", file + "-wal", file + "-shm"};
}

Limits limitsFor(std::uint64_t fileBytes) {
    // No file of a terabyte is opened on the machines this runs on; the cap keeps the products
    // within 64 bits.
    const std::uint64_t bytes = std::min(fileBytes, std::uint64_t{1} << 40);
    Limits limits;
    limits.heap = std::max(limits.heap, static_cast<std::int64_t>(bytes * heapPerFileByte));
    limits.records = std::max(limits.records, static_cast<std::size_t>(bytes * recordsPerFileByte));
    limits.reports = 2 * limits.records;
    return limits;
}

namespace {

// SQLite opens the journal of a database that looks interrupted before anything else, and a
// FIFO there would hold that open for ever; a folder or a device is no journal either.
std::optional<std::string> irregularDatabaseFile(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (platform::fileKind(file) == platform::FileKind::other) {
            return file;
        }
    }
    return std::nullopt;
}

// What a file from elsewhere may not do to the program that reads it, none of which a real
// competition database needs:
// - temp_store = MEMORY: sorts and temporary tables stay in memory, where the heap limit holds
//   them, and never fill the disk;
// - SQLITE_DBCONFIG_DEFENSIVE: no statement may write the schema or the file's pages directly;
// - trusted_schema off: views, triggers and indexes of the file may only call functions that
//   have no effect outside the query.
bool applyDefences(sqlite3* connection) {
    return sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) == SQLITE_OK &&
           sqlite3_db_config(connection, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) == SQLITE_OK &&
           sqlite3_exec(connection, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) ==
               SQLITE_OK;
}

// Opens with the flags of sqlite3_open_v2; on failure the reason, with the connection null.
std::optional<std::string> open(const char* path, int flags, Database& database) {
    // Everything runs on the one main thread, so SQLite's locking around every call buys
    // nothing. The setting only takes before SQLite's first use; after that it is refused and
    // changes nothing.
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    const std::vector<std::string> files = databaseFiles(path);
    if (const std::optional<std::string> irregular = irregularDatabaseFile(files)) {
        return *irregular + " is not a regular file";
    }
    // Measured once, before SQLite touches the files: the run's bounds are those of the
    // database as the run found it.
    database.fileBytes =
        files.empty() ? 0 : platform::fileSize(files[0]) + platform::fileSize(files[2]);
    database.limits = limitsFor(database.fileBytes);
    sqlite3_hard_heap_limit64(database.limits.heap);
    if (sqlite3_open_v2(path, &database.connection, flags, nullptr) != SQLITE_OK ||
        !applyDefences(database.connection) ||
        sqlite3_busy_timeout(database.connection, busyTimeoutMilliseconds) != SQLITE_OK) {
        std::string failure = sqlite3_errmsg(database.connection);
        sqlite3_close(database.connection);
        database.connection = nullptr;
        return failure;
    }
    return std::nullopt;
}

}  // namespace

Database openDatabase(const char* path) {
    Database database;
    if (const std::optional<std::string> failure =
            open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, database)) {
        logError("Can't open database: " + *failure);
    }
    return database;
}

Database openDatabaseReadOnly(const char* path, std::string& failure) {
    Database database;
    failure = open(path, SQLITE_OPEN_READONLY, database).value_or("");
    return database;
}

namespace {

// The process-wide database once a query has opened it. Never destroyed: the connection stays
// open until the process ends.
Database* openedDatabase = nullptr;

}  // namespace

Database* getDatabase() {
    if (openedDatabase == nullptr) {
        openedDatabase = new Database(openDatabase(databasePath));
    }
    Database* const database = openedDatabase;
    // Asked of the connection rather than remembered: a failed statement may end the
    // transaction (SQLite rolls back on some errors), and the next query then begins another.
    // A deferred BEGIN takes no lock and fails only where nothing else could succeed either,
    // so its failure is left to the query's own statement to report.
    if (database->connection != nullptr && sqlite3_get_autocommit(database->connection) != 0) {
        sqlite3_exec(database->connection, "BEGIN", nullptr, nullptr, nullptr);
    }
    return database;
}

void finishReading() {
    if (openedDatabase != nullptr && openedDatabase->connection != nullptr &&
        sqlite3_get_autocommit(openedDatabase->connection) == 0) {
        // A transaction that only read has nothing to write back: the end only lets go of
        // the lock.
        sqlite3_exec(openedDatabase->connection, "COMMIT", nullptr, nullptr, nullptr);
    }
}

}  // namespace Vexo
