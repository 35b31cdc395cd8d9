#include "db/read_transaction.h"

#include <sqlite3.h>

#include <optional>
#include <string>

#include "common/sqlite.h"
#include "db/database.h"

namespace Vexo {

#ifdef VEXO_SQLITE_SNAPSHOT
const bool keepsSnapshots = true;
#else
const bool keepsSnapshots = false;
#endif

namespace {

// The process-wide database once a query has opened it. Never destroyed: the connection stays
// open until the process ends.
Database* openedDatabase = nullptr;

// PRAGMA data_version as the connection sees it, beginning the read of the transaction that is
// open; nothing when it cannot be read.
std::optional<long long> dataVersion(sqlite3* connection) {
    const Statement statement = prepareStatement(connection, "PRAGMA data_version");
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
        return std::nullopt;
    }
    return sqlite3_column_int64(statement.get(), 0);
}

#ifdef VEXO_SQLITE_SNAPSHOT
// The state the open transaction reads; none outside write-ahead-log mode.
std::shared_ptr<sqlite3_snapshot> takeSnapshot(sqlite3* connection) {
    sqlite3_snapshot* snapshot = nullptr;
    if (sqlite3_snapshot_get(connection, "main", &snapshot) != SQLITE_OK) {
        return nullptr;
    }
    return std::shared_ptr<sqlite3_snapshot>(snapshot, sqlite3_snapshot_free);
}

// Sets the transaction just begun to read `snapshot`; false when SQLite no longer has that state
// (a checkpoint wrote it into the database and the log began anew).
bool openSnapshot(sqlite3* connection, sqlite3_snapshot* snapshot) {
    return snapshot != nullptr && sqlite3_snapshot_open(connection, "main", snapshot) == SQLITE_OK;
}
#else
std::shared_ptr<sqlite3_snapshot> takeSnapshot(sqlite3*) {
    return nullptr;
}
bool openSnapshot(sqlite3*, sqlite3_snapshot*) {
    return false;
}
#endif

}  // namespace

void beginReading(Database& database) {
    sqlite3* const connection = database.connection.get();
    if (connection == nullptr || database.refusal == databaseChangedMessage ||
        sqlite3_get_autocommit(connection) == 0) {
        return;
    }
    database.refusal.clear();
    // A deferred BEGIN takes no lock; the first read below does.
    const bool begun = sqlite3_exec(connection, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (begun && database.answered && openSnapshot(connection, database.snapshot.get())) {
        return;
    }
    const std::optional<long long> version =
        begun ? dataVersion(connection) : std::optional<long long>();
    if (!version) {
        // Whatever the query would read now is no state the run knows: it fails with SQLite's
        // reason, and the next query begins again.
        database.refusal = std::string("SQL error: ") + sqlite3_errmsg(connection);
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    if (!database.answered) {
        database.firstVersion = version;
        database.snapshot = takeSnapshot(connection);
    } else if (*version != *database.firstVersion) {
        database.refusal = databaseChangedMessage;
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void keepAnsweredState(Database& database) {
    if (database.firstVersion) {
        database.answered = true;
    }
}

Database* getDatabase() {
    if (openedDatabase == nullptr) {
        openedDatabase = new Database(openDatabase(databasePath));
    }
    beginReading(*openedDatabase);
    return openedDatabase;
}

void finishReading() {
    if (openedDatabase != nullptr && openedDatabase->connection &&
        sqlite3_get_autocommit(openedDatabase->connection.get()) == 0) {
        // A transaction that only read has nothing to write back: the end only lets go of
        // the lock.
        sqlite3_exec(openedDatabase->connection.get(), "COMMIT", nullptr, nullptr, nullptr);
    }
}

}  // namespace Vexo
