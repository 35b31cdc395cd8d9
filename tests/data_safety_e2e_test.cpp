// What a run must never do to the machine it runs on: write its answer over the database (under
// any of the database's names, or over the companions that hold its last transactions), hang on
// something that is not a file beside it, or let a database that never ends fill the disk or the
// memory. Every run here ends with exit status 0, and the database keeps every byte.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;
using Messages = std::vector<std::string>;

const Messages refused = {"[ERROR] Failed to create/open file"};

class DataSafety : public ::testing::Test {
protected:
    void SetUp() override { sandbox.createDatabase(oneCompetitorSql); }

    // The names under which the database's file can be given as the output file: the path as
    // the program builds it, other spellings of it, and links to it where the system has them.
    std::vector<std::string> namesOfTheDatabase() const {
        std::vector<std::string> names = {
            "src/data/diving.db",
            "src/../src/data/./diving.db",
            sandbox.databaseFile().string(),
        };
        std::error_code failed;
        fs::create_symlink(sandbox.databaseFile(), sandbox.folder() / "symbolic.db", failed);
        if (!failed) {
            names.emplace_back("symbolic.db");
        }
        fs::create_hard_link(sandbox.databaseFile(), sandbox.folder() / "hard.db", failed);
        if (!failed) {
            names.emplace_back("hard.db");
        }
        return names;
    }

    Sandbox sandbox;
};

TEST_F(DataSafety, TheAnswerNeverReplacesTheDatabaseUnderAnyOfItsNames) {
    const std::vector<std::string> names = namesOfTheDatabase();
    // With a query the database is open when the answer is written; with no query it never is.
    for (const std::string commands : {"players\n", "hello\n"}) {
        for (const std::string& name : names) {
            SCOPED_TRACE(commands + " into " + name);
            const RunResult result = sandbox.answer(commands, {name});
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(logMessages(result.err), refused);
        }
    }
    EXPECT_EQ(sandbox.answer("players\n").out, oneCompetitorPlayers);
}

TEST_F(DataSafety, AMissingJournalIsNotMadeOutOfTheAnswer) {
    const fs::path journal = sandbox.folder() / "src" / "data" / "diving.db-journal";
    const RunResult result = sandbox.answer("players\n", {"src/data/diving.db-journal"});
    EXPECT_EQ(logMessages(result.err), refused);
    EXPECT_FALSE(fs::exists(journal));
}

// A transaction committed in write-ahead-log mode lives in diving.db-wal until a checkpoint
// copies it into the database: that file is as much the database as the database's own.
TEST_F(DataSafety, TheWriteAheadLogKeepsItsCommittedRows) {
    ASSERT_NO_FATAL_FAILURE(commitInWal(sandbox.databaseFile(),
                                        "INSERT INTO player (id, last_name, first_name, gender, "
                                        "country_code) VALUES (2, 'Ypsilon', 'Bo', 'M', 'BBB');"));
    const fs::path wal = sandbox.folder() / "src" / "data" / "diving.db-wal";
    const std::string logged = readBytes(wal);
    ASSERT_FALSE(logged.empty());

    for (const std::string name : {"src/data/diving.db-wal", "src/data/diving.db-shm"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(logMessages(sandbox.answer("players\n", {name}).err), refused);
    }
    EXPECT_EQ(readBytes(wal), logged);
    EXPECT_EQ(sandbox.answer("players\n").out,
              oneCompetitorPlayers + "Full Name:Ypsilon Bo\nGender:M\nCountry:BBB\n-----\n");
}

// SQLite looks into the journal of a database that seems interrupted before anything else, and
// opening a FIFO there waits for a writer that never comes.
TEST_F(DataSafety, ACompanionThatIsNoRegularFileFailsTheOpenAtOnce) {
    struct Case {
        std::string companion;
        void (*make)(const fs::path& path);
    };
    std::vector<Case> cases = {
        {"diving.db-journal", [](const fs::path& path) { fs::create_directory(path); }},
    };
#ifndef _WIN32
    const auto makeFifo = [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
    cases.push_back({"diving.db-journal", makeFifo});
    cases.push_back({"diving.db-wal", makeFifo});
    cases.push_back(
        {"diving.db-shm", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }});
    cases.push_back({"diving.db", [](const fs::path& path) {
                         fs::remove(path);
                         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                     }});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.companion);
        Sandbox fresh;
        fresh.createDatabase(oneCompetitorSql);
        const fs::path path = fresh.folder() / "src" / "data" / c.companion;
        c.make(path);
        fresh.writeFile("commands.txt", "result Cup\n");
        const RunResult result = fresh.run({"commands.txt"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, notAvailable);
        const Messages messages = logMessages(result.err);
        ASSERT_EQ(messages.size(), 2u) << result.err;
        EXPECT_TRUE(messages[0].starts_with("[ERROR] Can't open database: ")) << messages[0];
        EXPECT_TRUE(messages[0].ends_with(c.companion + " is not a regular file")) << messages[0];
        fs::remove_all(path);
    }
}

// Views that never end: the sort of "players" and the stages of "result" would grow without end.
const std::string endlessViewsSql = [] {
    const std::string endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)";
    return "CREATE VIEW player AS " + endless +
           " SELECT i AS id, 'Last' || i AS last_name, 'First' AS first_name,"
           " 'F' AS gender, 'C' || (i % 7) AS country_code FROM n;"
           "CREATE TABLE Match (match_id INTEGER PRIMARY KEY, match_name TEXT,"
           " match_type TEXT);"
           "INSERT INTO Match VALUES (1, 'Cup', 'Final'), (2, 'Cup', 'Preliminary');"
           "CREATE VIEW Score AS " +
           endless +
           " SELECT 1 AS match_id, 'Name' || i AS player_name, i AS rank,"
           " '1.00' AS score_text FROM n;";
}();

// SQLite's heap and the records each have their bound; what is left over is the program itself
// and the allocator's spare room. A sanitizer's bookkeeping comes on top.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t boundsKiB = std::uint64_t{3} << 20;
#else
constexpr std::uint64_t boundsKiB = std::uint64_t{1} << 20;
#endif

// The endless views, in temporary files and then in memory: both are bounded, and the run ends
// with the error.
TEST(DataSafetyBounds, ViewsWithoutEndFailWithinTheMemoryBoundAndWriteNoFile) {
    Sandbox sandbox;
    sandbox.createDatabase(endlessViewsSql);
    struct Case {
        std::string line;
        std::string out;
        Messages messages;
    };
    const Case cases[] = {
        {"players", "", {"[ERROR] SQL error: out of memory"}},
        {"result Cup",
         notAvailable,
         {"[ERROR] Error while executing query: SQL error: out of memory"}},
        {"result Cup detail",
         notAvailable,
         {"[ERROR] Error while executing query: SQL error: out of memory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        sandbox.writeFile("commands.txt", c.line + "\n");
#ifdef _WIN32
        const RunResult result = sandbox.runChecked({"commands.txt"});
#else
        // Files may grow to 32 KiB only: a temporary file of SQLite's would fail with an I/O
        // error, not run out of memory.
        const RunResult result =
            runShell(sandbox, "ulimit -f 64 && exec " + shellProgram(sandbox) + " commands.txt");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_LT(result.peakMemoryKiB, boundsKiB);
#endif
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(logMessages(result.err), c.messages);
    }
}

#ifndef _WIN32

// A database made long with a hole (truncate -s 4G), and a write-ahead log made so beside a small
// database, take a few kilobytes of the disk, and get the bounds of what they take: the endless
// views stop where they stop in a small file, well inside an address space that the bounds of a
// 4 GiB file would pass long before they stopped anything. Blocks reserved past a small file's
// end (fallocate --keep-size) are no more of it than a hole.
TEST(DataSafetyBounds, FilesMadeLongWithAHoleGetTheBoundsOfWhatTheyTake) {
#ifdef VEXO_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
    constexpr std::uintmax_t long4GiB = std::uintmax_t{4} << 30;
    struct Case {
        const char* what;
        bool inTheWal;
        bool reserved;
    };
    for (const Case& c : {Case{"a 4 GiB database", false, false}, Case{"a 4 GiB -wal", true, false},
                          Case{"1 GiB reserved past the database's end", false, true},
                          Case{"1 GiB reserved past the -wal's end", true, true}}) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        sandbox.createDatabase(endlessViewsSql);
        fs::path file = sandbox.databaseFile();
        if (c.inTheWal) {
            // A real log's header, so that the log is one of this database's, and nothing after
            // it but the hole or the reserved blocks.
            ASSERT_NO_FATAL_FAILURE(
                commitInWal(sandbox.databaseFile(), "CREATE TABLE filler (x);"));
            file = sandbox.databaseFile().string() + "-wal";
            fs::resize_file(file, 32);
        }
        if (c.reserved) {
            const int descriptor = ::open(file.c_str(), O_RDWR);
            ASSERT_GE(descriptor, 0);
            const int reserved = ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, off_t{1} << 30);
            ::close(descriptor);
            if (reserved != 0) {
                continue;  // a file system that reserves nothing past the end
            }
        } else {
            fs::resize_file(file, long4GiB);
        }
        for (const std::string line : {"players", "result Cup"}) {
            SCOPED_TRACE(line);
            sandbox.writeFile("commands.txt", line + "\n");
            // 2 GiB of address space.
            const RunResult result = runShell(
                sandbox, "ulimit -v 2097152 && exec " + shellProgram(sandbox) + " commands.txt");
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.out, line == "players" ? "" : notAvailable);
            EXPECT_EQ(
                logMessages(result.err),
                Messages{line == "players"
                             ? "[ERROR] SQL error: out of memory"
                             : "[ERROR] Error while executing query: SQL error: out of memory"});
            EXPECT_LT(result.peakMemoryKiB, boundsKiB);
        }
    }
}

// Another program may cut the answer file short while the answer is being copied into its
// mapping; touching the pages past its new end raises SIGBUS. The run logs it and ends normally.
// Whether the cut comes during the copy is up to the two programs' timing, so the run is tried a
// few times; none of them may end by a signal.
TEST(DataSafetyShrinking, AnAnswerFileCutShortDuringTheCopyIsLoggedAndTheRunEnds) {
    Sandbox sandbox;
    std::string sql =
        "CREATE TABLE player (id INTEGER PRIMARY KEY, last_name TEXT, first_name TEXT,"
        " gender TEXT, country_code TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 4000)"
        " INSERT INTO player (id, last_name, first_name, gender, country_code) SELECT i, "
        "'Lastname' || i, 'Firstname', 'F', 'AAA' FROM n;";
    sandbox.createDatabase(sql);
    std::string commands;
    for (int i = 0; i < 1500; ++i) {
        commands += "players\n";
    }
    sandbox.writeFile("commands.txt", commands);
    const fs::path answer = sandbox.folder() / "answer.txt";
    const Messages cutShort = {
        "[ERROR] Output file was shortened by another program while the answer was written"};

    bool seen = false;
    for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
        fs::remove(answer);
        std::atomic<bool> done = false;
        std::thread cutter([&] {
            // The file gets its whole size just before the copy into it starts.
            struct stat status {};
            while (!done && (::stat(answer.c_str(), &status) != 0 || status.st_size == 0)) {
            }
            ::truncate(answer.c_str(), 0);
        });
        const RunResult result = sandbox.runChecked({"commands.txt", "answer.txt"});
        done = true;
        cutter.join();
        EXPECT_EQ(result.exitCode, 0);
        const Messages messages = logMessages(result.err);
        EXPECT_TRUE(messages.empty() || messages == cutShort) << result.err;
        seen = messages == cutShort;
    }
    EXPECT_TRUE(seen) << "the answer file was never cut short during the copy";
}

#endif

}  // namespace
}  // namespace Vexo::testing
