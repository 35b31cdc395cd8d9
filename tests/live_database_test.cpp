// The database as a results system beside vexo writes it: another connection holds the lock,
// and vexo's own queries meet it. In-process, so that the wait can be shortened on vexo's
// connection itself, which no user can do.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "db/database.h"
#include "db/queries.h"
#include "support/sandbox.h"

namespace Vexo {
namespace {

namespace fs = std::filesystem;

std::string withoutTimeStamp(const std::string& line) {
    // "Www Mmm DD hh:mm:ss YYYY " is 25 bytes.
    return line.size() > 25 ? line.substr(25) : line;
}

// One integer that a statement gives back.
long long queryNumber(sqlite3* connection, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

// Vexo's database opened from `path` in place of the process-wide one while it lives.
class DatabaseInPlace {
public:
    explicit DatabaseInPlace(const fs::path& path)
        : database(getDatabase()), saved(database->connection) {
        finishReading();
        database->connection = openDatabase(path.string().c_str()).connection;
    }
    ~DatabaseInPlace() {
        sqlite3_close(database->connection);
        database->connection = saved;
    }
    DatabaseInPlace(const DatabaseInPlace&) = delete;
    DatabaseInPlace& operator=(const DatabaseInPlace&) = delete;

    sqlite3* connection() const { return database->connection; }

private:
    Database* database;
    sqlite3* saved;
};

TEST(LockedDatabase, AStatementWaitsFiveSecondsForTheLock) {
    const testing::Sandbox sandbox;
    const Database opened = openDatabase((sandbox.folder() / "wait.db").string().c_str());
    ASSERT_NE(opened.connection, nullptr);
    EXPECT_EQ(queryNumber(opened.connection, "PRAGMA busy_timeout"), 5000);
    sqlite3_close(opened.connection);
}

// Past the wait the queries fail as they always did: a match is logged and answered with no
// rows, the players query raises the message that ends the run.
TEST(LockedDatabase, ALockHeldPastTheWaitFailsWithTheUsualMessages) {
    getDatabase();  // the real open, with whatever it logs, before anything is captured
    const testing::Sandbox sandbox;
    sandbox.useSampleDatabase();
    const DatabaseInPlace inPlace(sandbox.databaseFile());
    ASSERT_NE(inPlace.connection(), nullptr);
    ASSERT_EQ(sqlite3_exec(inPlace.connection(), "PRAGMA busy_timeout = 20", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    {
        const testing::DatabaseLock lock(sandbox.databaseFile());
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(queryMatchResults("Women's 3m Springboard London 2012").empty());
        EXPECT_EQ(withoutTimeStamp(::testing::internal::GetCapturedStderr()),
                  "[ERROR] Error while executing query: SQL error: database is locked\n");
        try {
            queryPlayers();
            ADD_FAILURE() << "the players query did not fail";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "SQL error: database is locked");
        }
    }
    // Once the lock is gone the next query of the same run is answered.
    EXPECT_EQ(queryMatchResults("Women's 3m Springboard London 2012").size(), 7u);
    finishReading();
}

}  // namespace
}  // namespace Vexo
