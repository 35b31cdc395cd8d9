#include "db/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "common/sqlite.h"
#include "db/file_headers.h"
#include "db/file_layer.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace Vexo {

Limits limitsFor(std::uint64_t fileBytes, std::uint64_t physicalMemory) {
    // No file of a terabyte is opened on the machines this runs on; the cap keeps the products
    // within 64 bits.
    const std::uint64_t bytes = std::min(fileBytes, std::uint64_t{1} << 40);
    Limits limits;
    limits.heap = std::max(limits.heap, static_cast<std::int64_t>(bytes * heapPerFileByte));
    limits.records = std::max(limits.records, static_cast<std::size_t>(bytes * recordsPerFileByte));
    if (physicalMemory != 0) {
        const std::uint64_t memory = std::min(physicalMemory, std::uint64_t{1} << 50);
        limits.heap = std::min(limits.heap, static_cast<std::int64_t>(memory / 2));
        limits.records = std::min(limits.records, static_cast<std::size_t>(memory));
    }
    return limits;
}

namespace {

std::uint64_t heldBytes(const std::string& file) {
    return std::min(platform::fileSize(file), platform::allocatedSize(file));
}

}  // namespace

std::uint64_t databaseFileBytes(const std::string& database, const std::string& wal) {
    std::uint64_t bytes = heldBytes(database);
    if (isWalOfPageSize(wal, readDatabaseHeader(database).pageSize)) {
        bytes += heldBytes(wal);
    }
    return bytes;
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

int openFlags(const OpenOptions& options) {
    if (options.readOnly) {
        return SQLITE_OPEN_READONLY;
    }
    return SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0);
}

// The guard of a file made elsewhere, before SQLite touches it: the reason it is refused, or
// nothing, with the run's bounds set from the database as the run found it.
std::optional<std::string> guardFiles(const std::string& path, Database& database) {
    const std::vector<std::string> files = databaseFiles(path);
    if (const std::optional<std::string> irregular = irregularDatabaseFile(files)) {
        return *irregular + " is not a regular file";
    }
    // SQLite deletes the -wal of a database that has no pages at its first read, and the
    // committed rows with it: a -wal beside a database that is not there or empty is somebody's
    // log (a copy that lost its database, a database being replaced), and is left to them.
    if (!files.empty() && platform::fileSize(files[0]) == 0 &&
        platform::fileKind(files[2]) != platform::FileKind::missing) {
        return emptyBesideLogMessage(files[0], files[2]);
    }
    database.fileBytes = files.empty() ? 0 : databaseFileBytes(files[0], files[2]);
    database.limits = limitsFor(database.fileBytes, platform::physicalMemory());
    sqlite3_hard_heap_limit64(database.limits.heap);
    return std::nullopt;
}

}  // namespace

Database openDatabase(const std::string& path, const OpenOptions& options, std::string& failure) {
    configureSqlite();
    Database database;
    failure.clear();
    if (options.madeElsewhere) {
        if (std::optional<std::string> refused = guardFiles(path, database)) {
            failure = std::move(*refused);
            return database;
        }
    }
    sqlite3* opened = nullptr;
    const int status = sqlite3_open_v2(platform::sqliteFileName(path).c_str(), &opened,
                                       openFlags(options), waitingLayer(options.madeElsewhere));
    database.connection.reset(opened);
    if (status != SQLITE_OK || (options.madeElsewhere && !applyDefences(opened)) ||
        !runLockWait().serve(opened)) {
        // sqlite3_errmsg gives SQLite's text for a connection it could not even make, too.
        failure = sqlite3_errmsg(opened);
        database.connection.reset();
    }
    return database;
}

Database openDatabase(const char* path) {
    std::string failure;
    Database database = openDatabase(path, answeringOptions, failure);
    if (!database.connection) {
        const std::vector<std::string> files = databaseFiles(path);
        // The log left alone is no failure of the open: the line says what was found.
        const bool logBeside =
            files.size() > 2 && failure == emptyBesideLogMessage(files[0], files[2]);
        logError(logBeside ? failure : "Can't open database: " + failure);
    }
    return database;
}

std::string emptyBesideLogMessage(const std::string& database, const std::string& wal) {
    return platform::splitPath(database).second + " is empty but " +
           platform::splitPath(wal).second + " is beside it: the log is left as it is";
}

}  // namespace Vexo
