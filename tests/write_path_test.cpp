// vexo-makedb's write path driven step by step, with other runs and other programs let in
// between the steps: what they find while one run holds OUTPUT, and what that run leaves.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"
#include "write/database_file.h"

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;

const std::string results =
    "match_name,stage,rank,score,last_name,first_name,gender,country_code\n"
    "Cup,Final,1,9.50,Doe,Jane,F,USA\n";

class WritePath : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.writeFile("r.csv", results);
        sandbox.writeFile("bad.csv", "not,a,results,file\n");
        ASSERT_EQ(makedb({"out.db", "r.csv"}).exitCode, 0);
        before = readBytes(output());
    }

    fs::path output() const { return sandbox.folder() / "out.db"; }

    RunResult makedb(const std::vector<std::string>& arguments) const {
        return runProcess(VEXO_MAKEDB, arguments, "", sandbox.folder());
    }

    // Begins a write of out.db as a run would, and builds into it a table of its own.
    static void beginOwnBuild(makedb::DatabaseWrite& write) {
        ASSERT_EQ(write.look(), std::nullopt);
        ASSERT_EQ(write.begin(), std::nullopt);
        executeSql(write.buildingPath(), "CREATE TABLE mine (x); INSERT INTO mine VALUES (42)");
    }

    static std::string journalMode(const fs::path& database) {
        sqlite3* reader = nullptr;
        std::string mode;
        sqlite3_open_v2(database.string().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(
            reader, "PRAGMA journal_mode",
            [](void* into, int, char** values, char**) {
                *static_cast<std::string*>(into) = values[0];
                return 0;
            },
            &mode, nullptr);
        sqlite3_close(reader);
        return mode;
    }

    static std::string tables(const fs::path& database) {
        sqlite3* connection = nullptr;
        std::string names;
        sqlite3_open_v2(database.string().c_str(), &connection, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(
            connection, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name",
            [](void* into, int, char** values, char**) {
                *static_cast<std::string*>(into) += std::string(values[0]) + " ";
                return 0;
            },
            &names, nullptr);
        sqlite3_close(connection);
        return names;
    }

    Sandbox sandbox;
    std::string before;
};

// Another run on the same OUTPUT while one builds: refused, and nothing of the first run's is
// touched, whether it stopped at once (OUTPUT exists) or waited for the lock and gave up.
TEST_F(WritePath, ARunThatIsRefusedLeavesTheRunningBuildItsFiles) {
    makedb::DatabaseWrite write(output().string());
    beginOwnBuild(write);
    const std::string building = write.buildingPath();

    const RunResult exists = makedb({"out.db", "r.csv"});
    EXPECT_EQ(exists.exitCode, 1);
    EXPECT_EQ(exists.err,
              "vexo-makedb: out.db exists: --replace rebuilds it from FILE... alone, --add adds "
              "FILE... to it\n");
    EXPECT_TRUE(fs::exists(building));

    // The second --replace comes in at the last step before the rename, where the first used
    // to let its lock go.
    RunResult replaced;
    write.onStep = [&](std::string_view step) {
        if (step == "renaming") {
            replaced = makedb({"--replace", "out.db", "bad.csv"});
            EXPECT_TRUE(fs::exists(building));
        }
    };
    std::vector<std::string> notes;
    ASSERT_EQ(write.commit(notes), std::nullopt);
    EXPECT_EQ(notes, std::vector<std::string>{});
    EXPECT_EQ(replaced.exitCode, 1);
    EXPECT_EQ(replaced.err,
              "vexo-makedb: another run of vexo-makedb is writing out.db and holds its lock file "
              "out.db.lock; nothing written\n");
    EXPECT_EQ(tables(output()), "mine ");
    EXPECT_EQ(readBytes(sandbox.folder() / "out.db.previous"), before);
    EXPECT_EQ(leftBeside(output()), std::vector<std::string>{});
}

#ifndef _WIN32
// Windows renames no file that SQLite holds open: there the old file's lock goes before the
// rename (the tool's lock file still keeps its own runs out).
//
// A program that has the old database open and commits while the tool writes: it waits for
// the lock until the new file is in place, and then its commit fails (the file it has open was
// moved) instead of going into the old file and being lost.
TEST_F(WritePath, AWriterWaitingForTheLockCannotCommitIntoTheReplacedFile) {
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(output().string().c_str(), &writer), SQLITE_OK);
    const auto commit = [&] {
        return sqlite3_exec(writer, "INSERT INTO player VALUES (99, 'Late', 'Lou', 'M', 'USA')",
                            nullptr, nullptr, nullptr);
    };
    makedb::DatabaseWrite write(output().string());
    beginOwnBuild(write);
    EXPECT_EQ(commit(), SQLITE_BUSY);
    write.onStep = [&](std::string_view step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(commit(), SQLITE_BUSY);
    };
    std::vector<std::string> notes;
    ASSERT_EQ(write.commit(notes), std::nullopt);
    EXPECT_EQ(commit(), SQLITE_READONLY);
    EXPECT_EQ(sqlite3_extended_errcode(writer), SQLITE_READONLY_DBMOVED);
    sqlite3_close(writer);
    EXPECT_EQ(tables(output()), "mine ");
    EXPECT_EQ(readBytes(sandbox.folder() / "out.db.previous"), before);
}
#endif

// A reader that has a WAL database open when the new file is to take its place is waited for;
// once it lets go the old file leaves WAL mode (its WAL written back into it) and the rename
// goes on. Until then the database stays in WAL mode, for the reader and for any interrupt.
TEST_F(WritePath, AWalReaderIsWaitedForAndTheWalGoesBeforeTheRename) {
    executeSql(output(), "PRAGMA journal_mode = WAL");
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(output().string().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM player", nullptr, nullptr, nullptr),
              SQLITE_OK);
    makedb::DatabaseWrite write(output().string());
    std::vector<std::string> steps;
    write.onStep = [&](std::string_view step) {
        steps.emplace_back(step);
        if (step == "waiting for readers" && reader != nullptr) {
            EXPECT_EQ(journalMode(output()), "wal");
            sqlite3_close(reader);
            reader = nullptr;
        }
        if (step == "renaming") {
            EXPECT_FALSE(fs::exists(output().string() + "-wal"));
        }
    };
    beginOwnBuild(write);
    EXPECT_TRUE(write.wasWal());
    std::vector<std::string> notes;
    ASSERT_EQ(write.commit(notes), std::nullopt);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"locked", "waiting for readers", "renaming", "renamed"}));
    EXPECT_EQ(tables(output()), "mine ");
    EXPECT_EQ(tables(sandbox.folder() / "out.db.previous"), "Match Score player ");
}

// A write that stops before its new file is in place leaves a WAL database in WAL mode again,
// as it found it.
TEST_F(WritePath, AWriteThatStopsLeavesAWalDatabaseInWalMode) {
    executeSql(output(), "PRAGMA journal_mode = WAL");
    {
        makedb::DatabaseWrite write(output().string());
        beginOwnBuild(write);
        EXPECT_TRUE(write.wasWal());
    }
    EXPECT_EQ(journalMode(output()), "wal");
    EXPECT_EQ(tables(output()), "Match Score player ");
}

// What runs that died left (no run holds their lock) goes at the next run, under the names of
// runs and under the one name earlier versions used; a file of another name stays.
TEST_F(WritePath, TheBuildingFilesOfRunsThatDiedGoAtTheNextRun) {
    for (const char* left : {"out.db.building-1", "out.db.building-1-journal", "out.db.building"}) {
        sandbox.writeFile(left, "left by a run that died");
    }
    sandbox.writeFile("out.db.buildings.txt", "someone's notes");
    makedb::DatabaseWrite write(output().string());
    beginOwnBuild(write);
    EXPECT_EQ(leftBeside(output()),
              (std::vector<std::string>{fs::path(write.buildingPath()).filename().string(),
                                        "out.db.buildings.txt", "out.db.lock"}));
}

}  // namespace
}  // namespace Vexo::testing
