/*
 * Runs the program in a sandbox whose database is missing, empty, unreadable, incomplete or
 * locked, and compares its output, its log and the files it leaves. Each test sets up the data
 * folder it needs, passes command lines through the fixture, and checks the log as a whole list,
 * so one message too many fails like one too few. Two kinds of failure run through the tests: a
 * failed match query puts its own text into the answer and the run goes on, while a failed
 * "players" query ends the run and discards everything answered before it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;

using Messages = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so each starts with an empty sandbox: no
// database, and not even its folder.
class DatabaseRun : public ::testing::Test {
protected:
    RunResult answer(const std::string& lines, const std::vector<std::string>& more = {}) {
        return sandbox.answer(lines, more);
    }

    fs::path dataFolder() const { return sandbox.databaseFile().parent_path(); }

    Sandbox sandbox;
};

TEST_F(DatabaseRun, WithoutADataFolderTheOpenFailsOnceAndEveryQueryAfterIt) {
    // SQLite names a missing connection "out of memory".
    const RunResult matches = answer("result Cup\nresult Cup detail\nresult Cup\n");
    EXPECT_EQ(matches.out, notAvailable + notAvailable + notAvailable);
    // Three commands log only two query errors: the second "result Cup" repeats the first and adds
    // none, though its text still appears in the output.
    EXPECT_EQ(logMessages(matches.err),
              (Messages{"[ERROR] Can't open database: unable to open database file",
                        "[ERROR] Error while executing query: SQL error: out of memory",
                        "[ERROR] Error while executing query: SQL error: out of memory"}));

    // The block for "hello" is lost when "players" fails, and "result Cup" after it is never
    // reached, so it logs nothing.
    const RunResult players = answer("hello\nplayers\nresult Cup\n");
    EXPECT_EQ(players.out, "");
    EXPECT_EQ(logMessages(players.err),
              (Messages{"[ERROR] Can't open database: unable to open database file",
                        "[ERROR] SQL error: out of memory"}));
    EXPECT_FALSE(fs::exists(sandbox.folder() / "src"));
}

TEST_F(DatabaseRun, ADataFolderWithoutTheDatabaseGetsAnEmptyOne) {
    fs::create_directories(dataFolder());
    const RunResult matches = answer("result Cup\n");
    EXPECT_EQ(matches.out, notAvailable);
    EXPECT_EQ(logMessages(matches.err),
              Messages{"[ERROR] Error while executing query: SQL error: no such table: Match"});
    ASSERT_TRUE(fs::is_regular_file(sandbox.databaseFile()));
    // SQLite creates the file on opening but writes no page until something is stored, hence zero
    // bytes.
    EXPECT_EQ(fs::file_size(sandbox.databaseFile()), 0u);

    fs::remove(sandbox.databaseFile());
    const RunResult players = answer("players\n");
    EXPECT_EQ(players.out, "");
    EXPECT_EQ(logMessages(players.err), Messages{"[ERROR] SQL error: no such table: player"});
    EXPECT_TRUE(fs::is_regular_file(sandbox.databaseFile()));
}

TEST_F(DatabaseRun, LinesThatNeedNoQueryNeverOpenTheDatabase) {
    // With the folder present, any open would create the file, so its absence at the end proves
    // that none took place.
    fs::create_directories(dataFolder());
    // Six lines give six error blocks: the empty line counts, and so do names or commands spoilt
    // by a trailing space.
    const RunResult fromFile = answer("hello\nresult \nresult  detail\nplayers \n\nresult\n");
    EXPECT_EQ(fromFile.out,
              errorBlock + errorBlock + errorBlock + errorBlock + errorBlock + errorBlock);
    EXPECT_EQ(fromFile.err, "");
    const RunResult fromStdin = sandbox.runChecked({}, "result  detail\n");
    EXPECT_EQ(fromStdin.out, errorBlock);
    EXPECT_FALSE(fs::exists(sandbox.databaseFile()));
}

TEST_F(DatabaseRun, AFailedPlayersQueryEndsTheRunWithNothingWritten) {
    // There is no player table, so the match queries succeed and only "players" can fail.
    sandbox.createDatabase(
        matchTables +
        "INSERT INTO Match VALUES (1, 'Cup', 'Final');"
        "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES (1, 'P1', 1, '1.00');");
    const std::string lines =
        "result Cup\nresult Cup detail\nhello\nresult nowhere\nplayers\n"
        "result Cup\nplayers\nresult other\nhello\nresult Cup detail\n";
    // One message for two "players" lines: the run stops at the first.
    const Messages failure{"[ERROR] SQL error: no such table: player"};

    const RunResult toStdout = answer(lines);
    EXPECT_EQ(toStdout.out, "");
    EXPECT_EQ(logMessages(toStdout.err), failure);

    const RunResult toNewFile = answer(lines, {"answer.txt"});
    EXPECT_EQ(toNewFile.out, "");
    EXPECT_EQ(logMessages(toNewFile.err), failure);
    EXPECT_FALSE(fs::exists(sandbox.folder() / "answer.txt"));

    // An existing output file must survive a failed run unchanged, not be emptied or removed.
    sandbox.writeFile("answer.txt", "an earlier answer\n");
    const RunResult toOldFile = answer(lines, {"answer.txt"});
    EXPECT_EQ(logMessages(toOldFile.err), failure);
    EXPECT_EQ(sandbox.readFile("answer.txt"), "an earlier answer\n");
}

TEST_F(DatabaseRun, AFileThatIsNoDatabaseFailsAtTheFirstStatement) {
    fs::create_directories(dataFolder());
    sandbox.writeFile("src/data/diving.db", std::string(2048, 'x'));
    const RunResult result = answer("result Cup\nhello\nplayers\n");
    EXPECT_EQ(result.out, "");
    // The open logs nothing, because SQLite reads the file's header only when a statement needs
    // it.
    EXPECT_EQ(logMessages(result.err),
              (Messages{"[ERROR] Error while executing query: SQL error: file is not a database",
                        "[ERROR] SQL error: file is not a database"}));
    EXPECT_EQ(sandbox.readFile("src/data/diving.db"), std::string(2048, 'x'));
}

// A writer's lock that goes within the wait is waited for: the run answers as if there had been
// none. (A lock held past it is in live_database_test.cpp, where the wait can be shortened.)
TEST_F(DatabaseRun, ALockReleasedWithinTheWaitIsWaitedFor) {
    sandbox.useSampleDatabase();
    sandbox.writeFile("commands.txt", "result Women's 3m Springboard London 2012\nplayers\n");
    // The optional lets the other thread release the lock early; it is taken before the run
    // starts, so the program can meet it.
    std::optional<DatabaseLock> lock(std::in_place, sandbox.databaseFile());
    std::thread release([&lock] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock.reset();
    });
    const RunResult waited = sandbox.run({"commands.txt"});
    // The thread refers to the local lock, so it must finish before the lock goes out of scope.
    release.join();
    EXPECT_EQ(waited.exitCode, 0);
    EXPECT_EQ(waited.err, "");
    EXPECT_TRUE(waited.out.starts_with("Full Name:")) << waited.out;
    EXPECT_NE(waited.out.find("Country:"), std::string::npos) << waited.out;
}

}  // namespace
}  // namespace Vexo::testing
