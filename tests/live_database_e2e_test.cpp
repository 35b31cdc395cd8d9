// The database as it lives during a competition: a results system commits new scores while
// vexo answers, in either of SQLite's journal modes.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sandbox.h"

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;

// One match of three stages with six competitors each, and a match beside it that nobody writes.
std::string liveFixtureSql() {
    std::string sql =
        "CREATE TABLE player (id INTEGER PRIMARY KEY, last_name TEXT, first_name TEXT,"
        " gender TEXT, country_code TEXT);"
        "CREATE TABLE Match (match_id INTEGER PRIMARY KEY, match_name TEXT, match_type TEXT);"
        "CREATE TABLE Score (score_id INTEGER PRIMARY KEY, match_id INTEGER, player_name TEXT,"
        " rank INTEGER, score_text TEXT);"
        "INSERT INTO Match VALUES (1, 'Cup', 'Preliminary'), (2, 'Cup', 'Semifinal'),"
        " (3, 'Cup', 'Final'), (4, 'Other', 'Final');";
    for (int diver = 1; diver <= 6; ++diver) {
        const std::string name = "'Diver" + std::to_string(diver) + "'";
        sql += "INSERT INTO player VALUES (" + std::to_string(diver) + ", " + name +
               ", 'Ann', 'F', 'AAA');";
        for (int stage = 1; stage <= 4; ++stage) {
            sql += "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES (" +
                   std::to_string(stage) + ", " + name + " || ' Ann', " + std::to_string(diver) +
                   ", '0.00');";
        }
    }
    return sql;
}

// A results system: commits a new score to every row of the match, again and again, each
// transaction holding its lock a few milliseconds as a writer does while it works.
class ScoreWriter {
public:
    explicit ScoreWriter(const fs::path& database)
        : thread([this, path = database.string()] { write(path); }) {}
    ~ScoreWriter() { finish(); }
    ScoreWriter(const ScoreWriter&) = delete;
    ScoreWriter& operator=(const ScoreWriter&) = delete;

    // Stops the writer after its current transaction; what it did may be read from then on.
    void finish() {
        stop = true;
        if (thread.joinable()) {
            thread.join();
        }
    }
    int commits() const { return committed; }
    const std::string& failure() const { return failed; }

private:
    void write(const std::string& path) {
        sqlite3* connection = nullptr;
        if (sqlite3_open(path.c_str(), &connection) != SQLITE_OK ||
            sqlite3_busy_timeout(connection, 10000) != SQLITE_OK) {
            failed = sqlite3_errmsg(connection);
        }
        for (int commit = 1; !stop && failed.empty(); ++commit) {
            const std::string update = "BEGIN EXCLUSIVE; UPDATE Score SET score_text = '" +
                                       std::to_string(commit) +
                                       ".00' WHERE match_id IN (1, 2, 3);";
            if (sqlite3_exec(connection, update.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                failed = sqlite3_errmsg(connection);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            if (sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                failed = sqlite3_errmsg(connection);
                break;
            }
            committed = commit;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        sqlite3_close(connection);
    }

    std::atomic<bool> stop{false};
    int committed = 0;
    std::string failed;
    std::thread thread;
};

// Every score that an answer shows, plain or detailed.
std::vector<std::string> scoresIn(const std::string& answer) {
    std::vector<std::string> scores;
    std::istringstream lines(answer);
    std::string line;
    while (std::getline(lines, line)) {
        for (const std::string label :
             {"Score:", "Preliminary Score:", "Semifinal Score:", "Final Score:"}) {
            if (line.starts_with(label)) {
                scores.push_back(line.substr(label.size()));
            }
        }
    }
    return scores;
}

class LiveDatabase : public ::testing::TestWithParam<const char*> {};

TEST_P(LiveDatabase, EveryRunAnswersFromOneCommittedStateWithoutErrors) {
    const Sandbox sandbox;
    sandbox.createDatabase(liveFixtureSql());
    executeSql(sandbox.databaseFile(), std::string("PRAGMA journal_mode = ") + GetParam());
    sandbox.writeFile("commands.txt", "result Cup\nplayers\nresult cup detail\nresult CUP\n");

    std::set<std::string> states;
    {
        ScoreWriter writer(sandbox.databaseFile());
        for (int run = 0; run < 100; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const RunResult result = sandbox.run({"commands.txt"});
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out.find("N/A"), std::string::npos);
            const std::vector<std::string> scores = scoresIn(result.out);
            // Six plain scores twice, and six competitors with three scores each in detail.
            ASSERT_EQ(scores.size(), 6u + 18u + 6u) << result.out;
            EXPECT_EQ(std::set<std::string>(scores.begin(), scores.end()).size(), 1u)
                << result.out;
            states.insert(scores.front());
        }
        writer.finish();
        EXPECT_EQ(writer.failure(), "");
        EXPECT_GT(writer.commits(), 10);
    }
    // The runs met the writer at work: they answered from many different commits.
    EXPECT_GT(states.size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(JournalModes, LiveDatabase, ::testing::Values("DELETE", "WAL"));

}  // namespace
}  // namespace Vexo::testing
