// The database as it lives during a competition: a results system commits new scores while
// vexo answers, in either of SQLite's journal modes.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;

// One match of three stages with six competitors each, and a match beside it that nobody writes.
std::string liveFixtureSql() {
    std::string sql = playerTable + matchTables +
                      "INSERT INTO Match VALUES (1, 'Cup', 'Preliminary'), (2, 'Cup', 'Semifinal'),"
                      " (3, 'Cup', 'Final'), (4, 'Other', 'Final');";
    for (int diver = 1; diver <= 6; ++diver) {
        const std::string name = "'Diver" + std::to_string(diver) + "'";
        sql += "INSERT INTO player (id, last_name, first_name, gender, country_code) VALUES (" +
               std::to_string(diver) + ", " + name + ", 'Ann', 'F', 'AAA');";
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
    // Why the open failed, or why each transaction that failed did ("commit: ... (code)").
    const std::vector<std::string>& failures() const { return failed; }

private:
    void write(const std::string& path) {
        sqlite3* connection = nullptr;
        if (sqlite3_open(path.c_str(), &connection) != SQLITE_OK ||
            sqlite3_busy_timeout(connection, 10000) != SQLITE_OK) {
            fail(connection, "open");
            stop = true;
        }
        // A transaction that fails is rolled back and the next one written, as a results
        // system would do.
        for (int commit = committed + 1; !stop; commit = committed + 1) {
            const std::string update = "BEGIN EXCLUSIVE; UPDATE Score SET score_text = '" +
                                       std::to_string(commit) + ".00' WHERE match_id IN (1, 2, 3);";
            if (sqlite3_exec(connection, update.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                fail(connection, "update");
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            if (sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                fail(connection, "commit");
                continue;
            }
            committed = commit;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        sqlite3_close(connection);
    }

    void fail(sqlite3* connection, const char* step) {
        failed.push_back(std::string(step) + ": " + sqlite3_errmsg(connection) + " (" +
                         std::to_string(sqlite3_extended_errcode(connection)) + ")");
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    std::atomic<bool> stop{false};
    int committed = 0;
    std::vector<std::string> failed;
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
            RunResult result = sandbox.run({"commands.txt"});
#ifdef _WIN32
            // Under Wine the runner now and then cannot start a process at all (no exit status,
            // nothing written); of 200 starts here, that is no run of vexo, so it starts again.
            if (result.exitCode == -1 && result.rawOut.empty() && result.rawErr.empty()) {
                result = sandbox.run({"commands.txt"});
            }
#endif
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out.find("N/A"), std::string::npos);
            const std::vector<std::string> scores = scoresIn(result.out);
            // Six plain scores twice, and six competitors with three scores each in detail.
            ASSERT_EQ(scores.size(), 6u + 18u + 6u) << result.out;
            EXPECT_EQ(std::set<std::string>(scores.begin(), scores.end()).size(), 1u) << result.out;
            states.insert(scores.front());
        }
        writer.finish();
        EXPECT_GT(writer.commits(), 10);
        for (const std::string& failure : writer.failures()) {
#ifdef _WIN32
            // Under Wine, SQLite's Windows VFS now and then fails the writer's own transaction
            // in rollback-journal mode, finding a journal that is being deleted as readers come
            // and go (SQLITE_IOERR_DELETE_NOENT), one it cannot open while its deletion is
            // pending (SQLITE_CANTOPEN), or, on a busy machine, one that a reader still held
            // open through every retry of its deletion (SQLITE_IOERR_DELETE); the writer writes
            // the next one.
            if (failure.ends_with(": disk I/O error (5898)") ||
                failure.ends_with(": disk I/O error (2570)") ||
                failure.ends_with(": unable to open database file (14)")) {
                continue;
            }
#endif
            ADD_FAILURE() << "the writer failed: " << failure;
        }
    }
    // The runs met the writer at work: they answered from many different commits.
    EXPECT_GT(states.size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(JournalModes, LiveDatabase, ::testing::Values("DELETE", "WAL"));

// A results system's companions come and go: it deletes its journal after every commit, and a
// writer that opens and closes per commit its -wal and -shm. Each is made and deleted here over
// and over, as fast as the file system allows, while vexo runs: one that is gone by the time vexo
// looks at it is missing, and every run answers.
TEST(VanishingCompanions, ACompanionDeletedOverAndOverIsNoFault) {
    const Sandbox sandbox;
    sandbox.createDatabase(liveFixtureSql());
    sandbox.writeFile("commands.txt", "result Cup\nplayers\n");
    const RunResult calm = sandbox.run({"commands.txt"});
    ASSERT_EQ(calm.err, "");
    ASSERT_FALSE(calm.out.empty());
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
        SCOPED_TRACE(companion);
        const fs::path file = sandbox.databaseFile().string() + companion;
        std::atomic<bool> stop{false};
        std::atomic<long> made{0};
        std::thread churn([&] {
            // Bounded: a few million files at most, should the runs never end.
            for (long turn = 0; turn < 5'000'000 && !stop; ++turn) {
#ifdef _WIN32
                // Deleted while still open, as a program that holds its journal deletes it: the
                // deletion is pending until the handle closes, and meanwhile the file opens for
                // nobody.
                const HANDLE opened =
                    ::CreateFileW(file.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (opened != INVALID_HANDLE_VALUE) {
                    ++made;
                    ::DeleteFileW(file.c_str());
                    std::this_thread::yield();
                    ::CloseHandle(opened);
                }
#else
                std::FILE* const opened = std::fopen(file.c_str(), "wb");
                if (opened != nullptr) {
                    std::fclose(opened);
                    ++made;
                }
                ::unlink(file.c_str());
#endif
            }
        });
        int failed = 0;
        for (int run = 0; run < 150; ++run) {
            RunResult result = sandbox.run({"commands.txt"});
#ifdef _WIN32
            // Under Wine the runner now and then cannot start a process at all (see above).
            if (result.exitCode == -1 && result.rawOut.empty() && result.rawErr.empty()) {
                result = sandbox.run({"commands.txt"});
            }
#endif
            if (result.exitCode != 0 || !result.err.empty() || result.out != calm.out) {
                ++failed;
                ADD_FAILURE() << "run " << run << ": " << result.err;
            }
        }
        stop = true;
        churn.join();
        EXPECT_EQ(failed, 0);
        EXPECT_GT(made.load(), 150) << "the companion hardly came and went";
    }
}

// Another program holding the read marks of the -shm (a broken or hostile program; SQLite's
// own readers take them shared, one at a time): SQLite retries the read for about 10 s per
// statement, sleeping where no busy handler sees it. Those sleeps come out of the run's one
// wait: the run ends, and every line says why. The holder holds the shared lock a living
// connection holds too, so that vexo finds the log's index as it is and does not rebuild it.
// Nothing is timed but that the run ends.
class ReadMarksHolder {
public:
    explicit ReadMarksHolder(const fs::path& shm) {
#ifdef _WIN32
        file = ::CreateFileW(shm.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        held = file != INVALID_HANDLE_VALUE && lock(readMarks, 5, true) && lock(deadMan, 1, false);
#else
        file = ::open(shm.c_str(), O_RDWR);
        held = file >= 0 && lock(readMarks, 5, true) && lock(deadMan, 1, false);
#endif
    }
    ~ReadMarksHolder() {
#ifdef _WIN32
        ::CloseHandle(file);
#else
        ::close(file);
#endif
    }
    ReadMarksHolder(const ReadMarksHolder&) = delete;
    ReadMarksHolder& operator=(const ReadMarksHolder&) = delete;

    bool holds() const {
        return held;
    }

private:
    // The -shm's locks start at byte 120: the writer's, the checkpointer's, the recoverer's,
    // then the five read marks; the ninth is the one every connection holds shared.
    static constexpr long readMarks = 123;
    static constexpr long deadMan = 128;

    bool lock(long at, long count, bool exclusive) const {
#ifdef _WIN32
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(at);
        return ::LockFileEx(file,
                            LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0),
                            0, static_cast<DWORD>(count), 0, &place) != 0;
#else
        struct flock range {};
        range.l_type = exclusive ? F_WRLCK : F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_start = at;
        range.l_len = count;
        return ::fcntl(file, F_SETLK, &range) == 0;
#endif
    }

#ifdef _WIN32
    HANDLE file = INVALID_HANDLE_VALUE;
#else
    int file = -1;
#endif
    bool held = false;
};

TEST(HeldReadMarks, TheRunEndsAndEveryLineSaysWhy) {
    const Sandbox sandbox;
    sandbox.createDatabase(liveFixtureSql());
    ASSERT_NO_FATAL_FAILURE(commitInWal(
        sandbox.databaseFile(), "UPDATE Score SET score_text = '1.00' WHERE match_id = 3;"));
    const ReadMarksHolder holder(sandbox.databaseFile().string() + "-shm");
    ASSERT_TRUE(holder.holds());
    // Twenty statements: at SQLite's 10 s each the run would pass the test's own time limit.
    std::string lines;
    for (const char* match : {"Cup", "CUP", "cup", "cUP", "Other", "OTHER", "other", "oTHER",
                              "Cup detail", "CUP detail", "cup detail", "cUP detail", "cuP", "CuP",
                              "cUp", "OtheR", "OTHer", "otHER", "oTHer"}) {
        lines += std::string("result ") + match + "\n";
    }
    const RunResult result = sandbox.answer(lines + "players\n");
    EXPECT_EQ(result.out, "");
    const std::string why = "SQL error: locking protocol";
    std::vector<std::string> expected(19, "[ERROR] Error while executing query: " + why);
    expected.push_back("[ERROR] " + why);
    EXPECT_EQ(logMessages(result.err), expected);
}

// A -wal beside a database that is missing or has no pages is somebody's log, which SQLite would
// delete at the first read: the database is not opened (nor made), the log is left as it is, and
// every query fails as after a failed open.
TEST(LogBesideNoDatabase, IsLeftAsItIsAndEveryQueryFailsAsAfterAFailedOpen) {
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "no database" : "an empty database");
        const Sandbox sandbox;
        sandbox.createDatabase(liveFixtureSql());
        ASSERT_NO_FATAL_FAILURE(commitInWal(
            sandbox.databaseFile(), "UPDATE Score SET score_text = '1.00' WHERE match_id = 3;"));
        const fs::path wal = sandbox.databaseFile().string() + "-wal";
        const std::string log = readBytes(wal);
        ASSERT_FALSE(log.empty());
        fs::remove(sandbox.databaseFile().string() + "-shm");
        if (missing) {
            fs::remove(sandbox.databaseFile());
        } else {
            fs::resize_file(sandbox.databaseFile(), 0);
        }
        const RunResult result = sandbox.answer("result Cup\nplayers\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(
            logMessages(result.err),
            (std::vector<std::string>{"[ERROR] diving.db is empty but diving.db-wal is beside "
                                      "it: the log is left as it is",
                                      "[ERROR] Error while executing query: SQL error: out of "
                                      "memory",
                                      "[ERROR] SQL error: out of memory"}));
        EXPECT_EQ(readBytes(wal), log);
        EXPECT_EQ(fs::exists(sandbox.databaseFile()), !missing);
        EXPECT_FALSE(fs::exists(sandbox.databaseFile().string() + "-shm"));
    }
}

// A -wal beside a database in rollback-journal mode that holds no log of it (a stray file, the
// log of a database of another page size): SQLite would take the database into write-ahead-log mode
// for it and make a -shm. The run answers from the database, and nothing beside it changes.
TEST(StrayLogBesideARollbackDatabase, IsLeftAsItIsAndMakesNoIndex) {
    const Sandbox sandbox;
    sandbox.createDatabase(liveFixtureSql());
    sandbox.writeFile("commands.txt", "result Cup\nplayers\n");
    const RunResult calm = sandbox.run({"commands.txt"});
    ASSERT_EQ(calm.err, "");
    const fs::path other = sandbox.folder() / "other.db";
    executeSql(other, "PRAGMA page_size = 8192; CREATE TABLE t (x);");
    ASSERT_NO_FATAL_FAILURE(commitInWal(other, "INSERT INTO t VALUES (1);"));
    const std::string strays[] = {std::string(4096, 'w'), readBytes(other.string() + "-wal")};
    const fs::path wal = sandbox.databaseFile().string() + "-wal";
    for (const std::string& stray : strays) {
        ASSERT_GT(stray.size(), 32u);
        std::FILE* const file = std::fopen(wal.string().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(stray.data(), 1, stray.size(), file);
        std::fclose(file);
        const RunResult result = sandbox.answer("result Cup\nplayers\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, calm.out);
        EXPECT_EQ(readBytes(wal), stray);
        EXPECT_FALSE(fs::exists(sandbox.databaseFile().string() + "-shm"));
    }
}

#ifndef _WIN32
// src/data/diving.db as a chain of symbolic links, src/data/diving.db -> ../../hop.db ->
// real/real.db: SQLite keeps the journal and the write-ahead log beside real/real.db, so those
// are the database's companions, not the names beside the links.
class LinkedDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(sandbox.folder() / "real");
        fs::create_directories(sandbox.databaseFile().parent_path());
        executeSql(real(), liveFixtureSql());
        fs::create_symlink("real/real.db", sandbox.folder() / "hop.db");
        fs::create_symlink("../../hop.db", sandbox.databaseFile());
    }

    fs::path real() const { return sandbox.folder() / "real" / "real.db"; }

    Sandbox sandbox;
};

TEST_F(LinkedDatabase, TheCompanionsBesideTheRealFileAreNeverTheAnswer) {
    // A committed row that lives only in the write-ahead log, until a checkpoint that never
    // comes.
    ASSERT_NO_FATAL_FAILURE(commitInWal(real(),
                                        "INSERT INTO player (id, last_name, first_name, gender, "
                                        "country_code) VALUES (7, 'Walrow', 'Bo', 'M', 'ZZZ');"));
    const std::string logged = readBytes(real().string() + "-wal");
    ASSERT_FALSE(logged.empty());

    for (const std::string name :
         {"real/real.db-wal", "real/real.db-shm", "real/real.db-journal", "real/real.db"}) {
        SCOPED_TRACE(name);
        const bool existed = fs::exists(sandbox.folder() / name);
        const RunResult result = sandbox.answer("players\n", {name});
        EXPECT_EQ(logMessages(result.err),
                  std::vector<std::string>{"[ERROR] Failed to create/open file"});
        EXPECT_EQ(fs::exists(sandbox.folder() / name), existed);
    }
    EXPECT_EQ(readBytes(real().string() + "-wal"), logged);
    const RunResult answered = sandbox.answer("players\n");
    EXPECT_EQ(answered.err, "");
    EXPECT_TRUE(answered.out.ends_with("Full Name:Walrow Bo\nGender:M\nCountry:ZZZ\n-----\n"))
        << answered.out;
}

TEST_F(LinkedDatabase, AFifoBesideTheRealFileFailsTheOpenAtOnce) {
    for (const char* companion : {"real.db-journal", "real.db-wal"}) {
        SCOPED_TRACE(companion);
        const fs::path fifo = sandbox.folder() / "real" / companion;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const RunResult result = sandbox.answer("result Cup\n");
        EXPECT_EQ(result.out, notAvailable);
        const std::vector<std::string> messages = logMessages(result.err);
        ASSERT_EQ(messages.size(), 2u) << result.err;
        // The FIFO by the name the links lead to, whatever the spelling.
        const std::string prefix = "[ERROR] Can't open database: ";
        const std::string suffix = " is not a regular file";
        ASSERT_TRUE(messages[0].starts_with(prefix) && messages[0].ends_with(suffix))
            << messages[0];
        const std::string named =
            messages[0].substr(prefix.size(), messages[0].size() - prefix.size() - suffix.size());
        EXPECT_EQ(fs::canonical(named), fs::canonical(fifo));
        fs::remove(fifo);
    }
}
#endif

}  // namespace
}  // namespace Vexo::testing
