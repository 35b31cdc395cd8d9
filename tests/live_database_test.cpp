// The database as a results system beside vexo writes it: another connection holds the lock,
// and vexo's own queries meet it. In-process, so that the wait can be shortened on vexo's
// connection itself, which no user can do.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/queries.h"
#include "report/match_report.h"
#include "report/players_report.h"
#include "support/sandbox.h"

namespace Vexo {
namespace {

namespace fs = std::filesystem;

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

// Vexo's database opened from `path` in place of the process-wide one while it lives: its
// connection, its limits and the count of what its reports took.
class DatabaseInPlace {
public:
    explicit DatabaseInPlace(const fs::path& path) : database(getDatabase()), saved(*database) {
        finishReading();
        *database = openDatabase(path.string().c_str());
    }
    ~DatabaseInPlace() {
        sqlite3_close(database->connection);
        *database = saved;
    }
    DatabaseInPlace(const DatabaseInPlace&) = delete;
    DatabaseInPlace& operator=(const DatabaseInPlace&) = delete;

    sqlite3* connection() const { return database->connection; }
    Limits& limits() const { return database->limits; }

private:
    Database* database;
    Database saved;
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
    ASSERT_EQ(
        sqlite3_exec(inPlace.connection(), "PRAGMA busy_timeout = 20", nullptr, nullptr, nullptr),
        SQLITE_OK);
    {
        const testing::DatabaseLock lock(sandbox.databaseFile());
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(queryMatchResults("Women's 3m Springboard London 2012").empty());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::logMessages(err),
                  std::vector<std::string>{
                      "[ERROR] Error while executing query: SQL error: database is locked"});
        EXPECT_TRUE(err.ends_with('\n'));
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

// Each spelling of a match name is a report of its own; together they may take no more than the
// run's bound. Here `player` and `Score` are views of 3,000 rows with names of 100 characters:
// each match report takes about 0.4 MiB, and the bound is set to 1 MiB.
TEST(ReportRoom, AReportPastTheRunsBoundFailsAsAQueryPastItsOwnBoundDoes) {
    getDatabase();
    const testing::Sandbox sandbox;
    sandbox.createDatabase(
        "CREATE VIEW player AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
        " LIMIT 3000) SELECT i AS id, printf('%0100d', i) AS last_name, 'Ann' AS first_name,"
        " 'F' AS gender, 'AAA' AS country_code FROM n;"
        "CREATE TABLE Match (match_id INTEGER PRIMARY KEY, match_name TEXT, match_type TEXT);"
        "INSERT INTO Match VALUES (1, 'Room', 'Final');"
        "CREATE VIEW Score AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
        " LIMIT 3000) SELECT i AS score_id, 1 AS match_id, printf('%0100d', i) AS player_name,"
        " i AS rank, '1.00' AS score_text FROM n;");
    const DatabaseInPlace inPlace(sandbox.databaseFile());
    ASSERT_NE(inPlace.connection(), nullptr);
    // A small file gets the bounds of a small database.
    EXPECT_EQ(inPlace.limits().reports, std::size_t{1} << 30);
    inPlace.limits().reports = std::size_t{1} << 20;

    const TextView first = getMatchResultReport("Room");
    ASSERT_GT(first.size(), std::size_t{350} << 10);
    ASSERT_LT(first.size(), std::size_t{500} << 10);
    EXPECT_EQ(getMatchResultReport("room").size(), first.size());

    const std::string pastTheBound =
        "Query result too large: the reports of the run would take more than 1 MiB";
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(getMatchResultReport("ROOM").empty());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::logMessages(err),
              std::vector<std::string>{"[ERROR] Error while executing query: " + pastTheBound});
    EXPECT_TRUE(err.ends_with('\n'));
    // The reports that fit stay as they were, and the one that did not is not asked again.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(getMatchResultReport("Room").data(), first.data());
    EXPECT_TRUE(getMatchResultReport("ROOM").empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    try {
        getPlayersReport();
        ADD_FAILURE() << "the players report passed the run's bound";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), pastTheBound);
    }
    finishReading();
}

}  // namespace
}  // namespace Vexo
