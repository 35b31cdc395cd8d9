// The database as a results system beside vexo writes it: another connection holds the lock,
// and vexo's own queries meet it. In-process, so that the wait can be shortened on vexo's
// connection itself, which no user can do.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/queries.h"
#include "platform/platform.h"
#include "report/match_report.h"
#include "report/players_report.h"
#include "report/report_budget.h"
#include "support/fixtures.h"
#include "support/sandbox.h"

namespace Vexo {
namespace {

namespace fs = std::filesystem;

// Vexo's database opened from `path` in place of the process-wide one while it lives: its
// connection and its limits, with a room for the reports of its own.
class DatabaseInPlace {
public:
    explicit DatabaseInPlace(const fs::path& path) : database(getDatabase()) {
        finishReading();
        saved = std::move(*database);
        *database = openDatabase(path.string().c_str());
        savedBudget = std::exchange(reportBudget(), ReportBudget{});
    }
    ~DatabaseInPlace() {
        *database = std::move(saved);
        reportBudget() = savedBudget;
    }
    DatabaseInPlace(const DatabaseInPlace&) = delete;
    DatabaseInPlace& operator=(const DatabaseInPlace&) = delete;

    sqlite3* connection() const { return database->connection.get(); }
    Limits& limits() const { return database->limits; }

private:
    Database* database;
    Database saved;
    ReportBudget savedBudget;
};

// Past the wait the queries fail as they always did: a match is logged and answered with no
// rows, the players query raises the message that ends the run. The wait is the run's: the first
// statement that meets the lock waits it out, and every later one fails at once.
TEST(LockedDatabase, ALockHeldPastTheWaitCostsTheRunOneWait) {
    getDatabase();  // the real open, with whatever it logs, before anything is captured
    const testing::Sandbox sandbox;
    sandbox.useSampleDatabase();
    constexpr std::chrono::milliseconds wait(400);
    LockWait shortWait(wait);
    const DatabaseInPlace inPlace(sandbox.databaseFile());
    ASSERT_NE(inPlace.connection(), nullptr);
    ASSERT_TRUE(shortWait.serve(inPlace.connection()));
    {
        const testing::DatabaseLock lock(sandbox.databaseFile());
        const auto start = std::chrono::steady_clock::now();
        ::testing::internal::CaptureStderr();
        for (int line = 0; line < 6; ++line) {
            EXPECT_TRUE(queryMatchResults("Women's 3m Springboard London 2012").empty());
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        try {
            queryPlayers();
            ADD_FAILURE() << "the players query did not fail";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "SQL error: database is locked");
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(testing::logMessages(err),
                  std::vector<std::string>(
                      6, "[ERROR] Error while executing query: SQL error: database is locked"));
        EXPECT_TRUE(err.ends_with('\n'));
        // Seven statements met the lock; one wait per statement would take seven times as long.
        EXPECT_GE(took, wait);
        EXPECT_LT(took, 3 * wait);
    }
    // Once the lock is gone the next query of the same run is answered.
    EXPECT_EQ(queryMatchResults("Women's 3m Springboard London 2012").size(), 7u);
    finishReading();
}

// SQLite's own sleeps come out of the run's wait: each sleeps what it asks while the wait lasts,
// no more than is left, and nothing once it is spent.
TEST(LockedDatabase, SQLitesOwnSleepsComeOutOfTheRunsWait) {
    using std::chrono::microseconds;
    LockWait wait(std::chrono::milliseconds(30));
    EXPECT_EQ(wait.sleep(microseconds(0)), microseconds(0));
    EXPECT_EQ(wait.sleep(microseconds(1000)), microseconds(1000));
    const microseconds rest = wait.sleep(std::chrono::seconds(10));
    EXPECT_GT(rest, microseconds(0));
    EXPECT_LE(rest, microseconds(29000));
    EXPECT_EQ(wait.sleep(microseconds(1000)), microseconds(0));
    EXPECT_EQ(wait.sleep(std::chrono::seconds(10)), microseconds(0));
}

// The scores of a match's answer, in its order.
std::vector<std::string> scores(const ResultList<MatchResult>& results) {
    std::vector<std::string> found;
    for (const MatchResult& result : results) {
        found.emplace_back(result.text(result.score));
    }
    return found;
}

// A results system that commits on command, from a thread of its own, as another program would.
// Every call of SQLite it makes falls in commitNow, while the thread that asks waits: this
// process's SQLite is set up for one thread, so the two may not run at once.
class Committer {
public:
    explicit Committer(fs::path database)
        : path(std::move(database)), thread([this] { serve(); }) {}
    ~Committer() {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
    Committer(const Committer&) = delete;
    Committer& operator=(const Committer&) = delete;

    // Commits a new score to match 1 and waits until the commit is done; the outcome ("" or
    // SQLite's message).
    std::string commitNow() {
        std::unique_lock<std::mutex> lock(mutex);
        asked = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !asked; });
        return outcome;
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return asked || stop; });
            if (stop) {
                break;
            }
            if (connection == nullptr &&
                sqlite3_open(path.string().c_str(), &connection) == SQLITE_OK) {
                sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            }
            outcome = sqlite3_exec(connection,
                                   "UPDATE ScoreRows SET score_text = '9.00' WHERE match_id = 1",
                                   nullptr, nullptr, nullptr) == SQLITE_OK
                          ? ""
                          : sqlite3_errmsg(connection);
            asked = false;
            changed.notify_all();
        }
        sqlite3_close(connection);
    }

    const fs::path path;
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool stop = false;
    std::string outcome;
    sqlite3* connection = nullptr;
    std::thread thread;
};

// The scores of match 1 as they are committed now, read apart from vexo's connection.
std::string committedScore(const fs::path& database) {
    sqlite3* connection = nullptr;
    std::string score;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open(database.string().c_str(), &connection) == SQLITE_OK &&
        sqlite3_prepare_v2(connection, "SELECT score_text FROM ScoreRows WHERE match_id = 1", -1,
                           &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        score = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return score;
}

// A failure that ends the run's read transaction (SQLite rolls back when it runs out of memory),
// with a commit of another program before the next query: that query must not answer from the
// newer commit. Either it reads the run's own state again (a snapshot, in write-ahead-log mode
// where SQLite keeps them), or it and every later query fail, saying why. The failing match's
// rows call a function that has the results system commit first and then fails as SQLite does
// when its heap is full: in write-ahead-log mode the commit lands while the run's transaction is
// still open, in rollback-journal mode, where the writer waits for the run's lock, right after
// the failure let go of it. Where the failure came before any answer, no answer holds the run
// to an older state: the later queries answer from the newer commit.
class ChangedAfterFailure : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {
};

TEST_P(ChangedAfterFailure, LaterQueriesReadTheRunsStateOrFailSayingWhy) {
    getDatabase();
    const testing::Sandbox sandbox;
    const bool wal = std::string(std::get<0>(GetParam())) == "WAL";
    const bool answeredFirst = std::string(std::get<1>(GetParam())) == "an answer first";
    sandbox.createDatabase(
        testing::playerTable +
        "CREATE TABLE Match (match_id INTEGER PRIMARY KEY, match_name TEXT, match_type TEXT);"
        "CREATE TABLE ScoreRows (score_id INTEGER PRIMARY KEY, match_id INTEGER,"
        " player_name TEXT, rank INTEGER, score_text TEXT);"
        "CREATE VIEW Score AS SELECT score_id, match_id, player_name, rank, CASE match_id"
        " WHEN 99 THEN commit_and_fail() ELSE score_text END AS score_text FROM ScoreRows;"
        "INSERT INTO Match VALUES (1, 'Cup', 'Final'), (2, 'Other', 'Final'),"
        " (99, 'Boom', 'Final');"
        "INSERT INTO ScoreRows VALUES (1, 1, 'Zeta Ann', 1, '1.00'), (2, 2, 'Zeta Ann', 1,"
        " '2.00'), (3, 99, 'Zeta Ann', 1, '3.00');");
    if (wal) {
        // A commit in the log already, as a results system at work leaves it: SQLite takes no
        // snapshot of a log that holds nothing since its last checkpoint.
        ASSERT_NO_FATAL_FAILURE(
            testing::commitInWal(sandbox.databaseFile(),
                                 "INSERT INTO player (id, last_name, first_name, gender, "
                                 "country_code) VALUES (1, 'Zeta', 'Ann', 'F', 'AAA');"));
    }
    Committer committer(sandbox.databaseFile());
    const DatabaseInPlace inPlace(sandbox.databaseFile());
    ASSERT_NE(inPlace.connection(), nullptr);
    struct Call {
        Committer* committer;
        bool commit;
        std::string outcome = "not called";
    } call{&committer, wal};
    const auto commitAndFail = [](sqlite3_context* context, int, sqlite3_value**) {
        Call& self = *static_cast<Call*>(sqlite3_user_data(context));
        self.outcome = self.commit ? self.committer->commitNow() : "";
        sqlite3_result_error_nomem(context);
    };
    ASSERT_EQ(sqlite3_create_function(inPlace.connection(), "commit_and_fail", 0,
                                      SQLITE_UTF8 | SQLITE_INNOCUOUS, &call, commitAndFail, nullptr,
                                      nullptr),
              SQLITE_OK);

    if (answeredFirst) {
        EXPECT_EQ(scores(queryMatchResults("Cup")), std::vector<std::string>{"1.00"});
    }
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(queryMatchResults("Boom").empty());
    if (!wal) {
        call.outcome = committer.commitNow();
    }
    const std::vector<std::string> after = scores(queryMatchResults("CUP"));
    const std::vector<std::string> other = scores(queryMatchResults("Other"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(call.outcome, "");
    ASSERT_EQ(committedScore(sandbox.databaseFile()), "9.00");

    const std::string outOfMemory = "[ERROR] Error while executing query: SQL error: out of memory";
    if (!answeredFirst) {
        EXPECT_EQ(testing::logMessages(err), std::vector<std::string>{outOfMemory});
        EXPECT_EQ(after, std::vector<std::string>{"9.00"});
        EXPECT_EQ(other, std::vector<std::string>{"2.00"});
    } else if (wal && keepsSnapshots) {
        EXPECT_EQ(testing::logMessages(err), std::vector<std::string>{outOfMemory});
        EXPECT_EQ(after, std::vector<std::string>{"1.00"});
        EXPECT_EQ(other, std::vector<std::string>{"2.00"});
    } else {
        const std::string changed =
            std::string("[ERROR] Error while executing query: ") + databaseChangedMessage;
        EXPECT_EQ(testing::logMessages(err),
                  (std::vector<std::string>{outOfMemory, changed, changed}));
        EXPECT_TRUE(after.empty());
        EXPECT_TRUE(other.empty());
        try {
            queryPlayers();
            ADD_FAILURE() << "the players query did not fail";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), databaseChangedMessage);
        }
    }
    finishReading();
}

INSTANTIATE_TEST_SUITE_P(JournalModes, ChangedAfterFailure,
                         ::testing::Combine(::testing::Values("DELETE", "WAL"),
                                            ::testing::Values("an answer first",
                                                              "a failure first")));

// With nothing committed since, the run goes on after such a failure as if nothing had happened.
TEST(ChangedAfterFailure, WithoutACommitSinceTheRunGoesOn) {
    getDatabase();
    const testing::Sandbox sandbox;
    sandbox.useSampleDatabase();
    const DatabaseInPlace inPlace(sandbox.databaseFile());
    ASSERT_NE(inPlace.connection(), nullptr);
    const auto fail = [](sqlite3_context* context, int, sqlite3_value**) {
        sqlite3_result_error_nomem(context);
    };
    ASSERT_EQ(
        sqlite3_create_function(inPlace.connection(), "fail_now", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS,
                                nullptr, fail, nullptr, nullptr),
        SQLITE_OK);
    const std::string match = "Women's 3m Springboard London 2012";
    const std::vector<std::string> before = scores(queryMatchResults(match));
    ASSERT_EQ(before.size(), 7u);
    ASSERT_NE(sqlite3_exec(inPlace.connection(), "SELECT fail_now() FROM player", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    ASSERT_NE(sqlite3_get_autocommit(inPlace.connection()), 0) << "the transaction did not end";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(scores(queryMatchResults("WOMEN'S 3M SPRINGBOARD LONDON 2012")), before);
    EXPECT_EQ(queryMatchResultDetails(match).size(), 7u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    finishReading();
}

// Each spelling of a match name is a report of its own; together they may take no more than the
// run's bound. Here `player` and `Score` are views of 3,000 rows with names of 100 characters:
// each match report takes about 0.4 MiB, and the bound is set to 1 MiB.
TEST(ReportBudget, AReportPastTheRunsBoundFailsAsAQueryPastItsOwnBoundDoes) {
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
    EXPECT_EQ(reportsLimitFor(inPlace.limits().records, platform::physicalMemory()),
              std::size_t{1} << 30);
    reportBudget() = ReportBudget{std::size_t{1} << 20, 0};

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
