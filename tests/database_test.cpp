#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/entities.h"
#include "db/executor.h"
#include "platform/platform.h"
#include "report/report_budget.h"
#include "support/sandbox.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace Vexo {
namespace {

namespace fs = std::filesystem;

TEST(DatabasePath, IsTheExecutablesFolderPlusSrcDataDivingDb) {
    struct Case {
        const char* executable;
        char separator;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\A\\B\\tool.exe", '\\', "C:\\A\\B\\src\\data\\diving.db"},
        {"C:\\Apps\\Scores\\query.exe", '\\', "C:\\Apps\\Scores\\src\\data\\diving.db"},
        // Only the separator given counts: forward slashes are part of the names.
        {"C:\\A/B\\c/tool.exe", '\\', "C:\\A/B\\src\\data\\diving.db"},
        {"C:/A/B/tool.exe", '\\', "C:/A/B/tool.exe\\src\\data\\diving.db"},
        {"tool.exe", '\\', "tool.exe\\src\\data\\diving.db"},
        {"C:\\Wettkämpfe\\tool.exe", '\\', "C:\\Wettkämpfe\\src\\data\\diving.db"},
        {"/opt/vexo/bin/vexo", '/', "/opt/vexo/bin/src/data/diving.db"},
        {"/vexo", '/', "/src/data/diving.db"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(databasePathFor(c.executable, c.separator), c.expected) << c.executable;
    }
}

TEST(OpenDatabase, CreatesAMissingFileButNoMissingFolder) {
    const testing::Sandbox sandbox;
    const fs::path folder = sandbox.folder() / "data";
    fs::create_directory(folder);

    ::testing::internal::CaptureStderr();
    {
        const Database opened = openDatabase((folder / "new.db").string().c_str());
        EXPECT_NE(opened.connection.get(), nullptr);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::is_regular_file(folder / "new.db"));
    EXPECT_EQ(fs::file_size(folder / "new.db"), 0u);

    ::testing::internal::CaptureStderr();
    {
        const Database opened =
            openDatabase((sandbox.folder() / "missing" / "new.db").string().c_str());
        EXPECT_EQ(opened.connection.get(), nullptr);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.ends_with(" [ERROR] Can't open database: unable to open database file\n"))
        << err;
    EXPECT_FALSE(fs::exists(sandbox.folder() / "missing"));
}

// What each program's named options let its open do: make the file, write it, take a name that
// looks like a URI as a file name, and guard a file made elsewhere.
TEST(OpenDatabase, EachNamedContractMakesWritesAndGuardsAsItSays) {
    const struct {
        const char* contract;
        OpenOptions options;
        bool makesAMissingFile;
        bool writes;
        bool refusesAFolderAsJournal;
    } cases[] = {
        {"vexo's database", answeringOptions, true, true, true},
        {"a database made elsewhere, read", readingOptions, false, false, true},
        {"a database vexo-makedb writes", writingOptions, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contract);
        const testing::Sandbox sandbox;
        // Names relative to the sandbox, the missing one read by SQLite as a URI unless the
        // open says it is a file name.
        const struct InFolder {
            const fs::path before = fs::current_path();
            explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
            ~InFolder() { fs::current_path(before); }
        } inSandbox(sandbox.folder());
        // On Windows a colon names a stream of a file, so the name there is a plain one.
#ifdef _WIN32
        const std::string missing = "missing.db";
#else
        const std::string missing = "file:missing.db";
#endif
        std::string failure;
        EXPECT_EQ(openDatabase(missing, c.options, failure).connection != nullptr,
                  c.makesAMissingFile)
            << failure;
        EXPECT_EQ(fs::exists(missing), c.makesAMissingFile);

        sandbox.writeFile("made.db", "");
        const Database made = openDatabase("made.db", c.options, failure);
        ASSERT_NE(made.connection, nullptr) << failure;
        EXPECT_EQ(sqlite3_exec(made.connection.get(), "CREATE TABLE t (a)", nullptr, nullptr,
                               nullptr) == SQLITE_OK,
                  c.writes)
            << sqlite3_errmsg(made.connection.get());

        fs::create_directory("made.db-journal");
        const Database guarded = openDatabase("made.db", c.options, failure);
        EXPECT_EQ(guarded.connection == nullptr, c.refusesAFolderAsJournal);
        if (c.refusesAFolderAsJournal) {
            EXPECT_EQ(failure, "made.db-journal is not a regular file");
        }
    }
}

class QueryExecutor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(db.connection.get(), nullptr);
        ASSERT_EQ(sqlite3_exec(db.connection.get(),
                               "CREATE TABLE t (a INTEGER, b TEXT);"
                               "INSERT INTO t VALUES (3, 'c'), (1, 'a'), (2, 'b');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }

    // No statement of the connection may be left unfinalized.
    void TearDown() override {
        EXPECT_EQ(sqlite3_next_stmt(db.connection.get(), nullptr), nullptr);
    }

    const Database db = openDatabase(":memory:");
};

struct Row {
    std::string a;
    std::string b;
    bool operator==(const Row&) const = default;
};

// Collects the rows of a two-column statement as texts.
struct RowCollector final : RowHandler {
    std::vector<Row> rows;
    void onRow(sqlite3_stmt* statement) override {
        auto text = [&](int column) {
            const unsigned char* value = sqlite3_column_text(statement, column);
            return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : "NULL";
        };
        rows.push_back({text(0), text(1)});
    }
};

TEST_F(QueryExecutor, DeliversRowsInStatementOrderWithParametersBoundAsText) {
    struct Case {
        const char* sql;
        Parameters parameters;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"SELECT a, b FROM t", {}, {{"3", "c"}, {"1", "a"}, {"2", "b"}}},
        {"SELECT a, b FROM t ORDER BY a DESC", {}, {{"3", "c"}, {"2", "b"}, {"1", "a"}}},
        {"SELECT a, b FROM t WHERE b = ?", {"x' OR '1'='1"}, {}},
        {"SELECT ?, typeof(?2)", {"x' OR '1'='1", "7"}, {{"x' OR '1'='1", "text"}}},
        {"SELECT ?2, ?1", {"first", "second"}, {{"second", "first"}}},
        {"SELECT length(?), ?", {"", ""}, {{"0", ""}}},
        // Only the first statement is compiled; the rest of the text is never run.
        {"SELECT a, b FROM t WHERE a = 1; DROP TABLE t", {}, {{"1", "a"}}},
        {"SELECT count(*), 'rows' FROM t", {}, {{"3", "rows"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        RowCollector collector;
        executeStatement(db, c.sql, c.parameters, collector);
        EXPECT_EQ(collector.rows, c.rows);
    }
}

TEST_F(QueryExecutor, ThrowsTheSqliteMessageForEveryFailingStep) {
    struct Case {
        const char* sql;
        Parameters parameters;
        const char* message;
    };
    const Case cases[] = {
        {"SELECT * FROM nowhere", {}, "SQL error: no such table: nowhere"},
        {"SELEC 1", {}, "SQL error: near \"SELEC\": syntax error"},
        {"SELECT ?", {"a", "b"}, "SQL error: column index out of range"},
        // Compiles, fails only while stepping, after the first row has been delivered.
        {"SELECT abs(a - 9223372036854775807 - 2), b FROM t", {}, "SQL error: integer overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        RowCollector collector;
        try {
            executeStatement(db, c.sql, c.parameters, collector);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST_F(QueryExecutor, FinalizesTheStatementWhenARowCannotBeTaken) {
    struct Refusing final : RowHandler {
        void onRow(sqlite3_stmt*) override { throw std::length_error("row refused"); }
    } refusing;
    EXPECT_THROW(executeStatement(db, "SELECT a FROM t", {}, refusing), std::length_error);
}

// A query without end stops at the records' bound rather than taking all memory.
TEST_F(QueryExecutor, StopsCollectingRecordsPastItsBound) {
    const std::string endless =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
        " SELECT 'Name' || i, i, '1.00' FROM n";
    try {
        runQuery<MatchResult>(db, endless, {}, std::size_t{1} << 20);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Query result too large: its records would take more than 1 MiB");
    }
    // The records and their text count: 1 MiB holds this many long names, and not one more.
    const std::string longNames =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT ?)"
        " SELECT replace(hex(zeroblob(500)), '0', 'x'), i, '1.00' FROM n";
    const std::size_t fitting = (std::size_t{1} << 20) / (sizeof(MatchResult) + 1004);
    const std::string count = std::to_string(fitting);
    EXPECT_EQ(runQuery<MatchResult>(db, longNames, {count}, std::size_t{1} << 20).size(), fitting);
    const std::string oneMore = std::to_string(fitting + 1);
    EXPECT_THROW(runQuery<MatchResult>(db, longNames, {oneMore}, std::size_t{1} << 20),
                 std::runtime_error);
}

// The bounds grow with the database's files, never fall below those of a small database and
// never pass the machine: half its memory for the heap, all of it for the records and reports.
TEST(DatabaseLimits, GrowWithTheFilesFromTheBoundsOfASmallDatabaseUpToTheMachine) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    struct Case {
        std::uint64_t fileBytes;
        std::uint64_t memory;
        std::uint64_t heap;
        std::uint64_t records;
        std::uint64_t reports;
    };
    const Case cases[] = {
        {0, 0, 256 * MiB, 512 * MiB, 1024 * MiB},
        {20 * MiB, 0, 256 * MiB, 512 * MiB, 1024 * MiB},
        // The records' bound starts to grow at 512 MiB / 24, the heap's at 256 MiB / 4.
        {22 * MiB, 0, 256 * MiB, 528 * MiB, 1056 * MiB},
        {64 * MiB, 0, 256 * MiB, 1536 * MiB, 3072 * MiB},
        {100 * MiB, 0, 400 * MiB, 2400 * MiB, 4800 * MiB},
        {1000 * MiB, 0, 4000 * MiB, 24000 * MiB, 48000 * MiB},
        // A machine of 23 GiB: the 1000 MiB file's records and reports stop at its memory.
        {1000 * MiB, 23552 * MiB, 4000 * MiB, 23552 * MiB, 23552 * MiB},
        {4000 * MiB, 23552 * MiB, 11776 * MiB, 23552 * MiB, 23552 * MiB},
        {100 * MiB, 23552 * MiB, 400 * MiB, 2400 * MiB, 4800 * MiB},
        // A machine smaller than the small database's bounds holds them down too.
        {0, 512 * MiB, 256 * MiB, 512 * MiB, 512 * MiB},
        {0, 256 * MiB, 128 * MiB, 256 * MiB, 256 * MiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fileBytes) + " bytes, memory " + std::to_string(c.memory));
        const Limits limits = limitsFor(c.fileBytes, c.memory);
        EXPECT_EQ(static_cast<std::uint64_t>(limits.heap), c.heap);
        EXPECT_EQ(limits.records, c.records);
        EXPECT_EQ(reportsLimitFor(limits.records, c.memory), c.reports);
    }
}

// The measure of the bounds: what the database holds (the smaller of its length and what it takes
// on the disk), and its -wal only where that is a log SQLite would read for it.
TEST(DatabaseLimits, AreMeasuredByWhatTheFilesTakeAndOnlyAWalOfTheDatabase) {
    const testing::Sandbox sandbox;
    const fs::path database = sandbox.folder() / "measured.db";
    const std::string wal = database.string() + "-wal";
    // Rows committed to the log alone: 300 pages of the log, none yet in the database.
    testing::commitInWal(database,
                         "CREATE TABLE t (x TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL"
                         " SELECT i + 1 FROM n LIMIT 300) INSERT INTO t SELECT"
                         " randomblob(4000) FROM n;");
    // What a file takes is read again at each comparison, after its data is on the disk: a file
    // system that allocates late (ext4 on a busy disk) may add a block of its own for the
    // file's extents when it writes the data out, between one reading and the next.
    const auto taken = [](const fs::path& file) {
#ifndef _WIN32
        const int descriptor = ::open(file.c_str(), O_RDONLY);
        if (descriptor >= 0) {
            ::fsync(descriptor);
            ::close(descriptor);
        }
#endif
        return std::min(platform::fileSize(file.string()), platform::allocatedSize(file.string()));
    };
    ASSERT_GT(taken(database), 0u);
    ASSERT_GT(taken(wal), std::uint64_t{1} << 20);
    EXPECT_EQ(databaseFileBytes(database.string(), wal), taken(database) + taken(wal));

    const std::string log = testing::readBytes(wal);
    const auto withHeaderByte = [&](std::size_t at, char value) {
        std::string changed = log;
        changed[at] = value;
        return changed;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case others[] = {
        {"a log of pages of 8192 bytes", withHeaderByte(10, '\x20')},
        // A byte of the salt, which is random: flipped, so that it differs whatever it was.
        {"a header whose checksum does not hold",
         withHeaderByte(20, static_cast<char>(log[20] ^ 0x55))},
        {"no log's magic number", withHeaderByte(3, '\x84')},
        {"a header cut short", log.substr(0, 31)},
        {"no header at all", std::string(log.size(), 'w')},
    };
    for (const Case& other : others) {
        SCOPED_TRACE(other.what);
        sandbox.writeFile("measured.db-wal", other.bytes);
        taken(wal);
        EXPECT_EQ(databaseFileBytes(database.string(), wal), taken(database));
    }
    sandbox.writeFile("measured.db-wal", log);
    const std::uint64_t both = taken(database) + taken(wal);
    [[maybe_unused]] const std::pair<std::uintmax_t, std::uintmax_t> before = {
        fs::file_size(database), fs::file_size(wal)};
    EXPECT_EQ(databaseFileBytes(database.string(), wal), both);
#ifndef _WIN32
    // Made long with a hole, the database and its log take no more than before.
    fs::resize_file(database, std::uint64_t{4} << 30);
    fs::resize_file(wal, std::uint64_t{4} << 30);
    EXPECT_EQ(databaseFileBytes(database.string(), wal),
              platform::allocatedSize(database.string()) + platform::allocatedSize(wal));
    EXPECT_LT(databaseFileBytes(database.string(), wal), both + (std::uint64_t{1} << 20));
    // Blocks reserved past the end (fallocate --keep-size) hold no byte of the file either.
    fs::resize_file(database, before.first);
    fs::resize_file(wal, before.second);
    for (const fs::path& file : {database, fs::path(wal)}) {
        const int descriptor = ::open(file.c_str(), O_RDWR);
        ASSERT_GE(descriptor, 0);
        const int reserved = ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, off_t{64} << 20);
        ::close(descriptor);
        if (reserved != 0) {
            GTEST_SKIP() << "the file system reserves no blocks past a file's end";
        }
        ASSERT_GT(platform::allocatedSize(file.string()), std::uint64_t{60} << 20);
    }
    EXPECT_EQ(databaseFileBytes(database.string(), wal), both);
#endif
}

#ifndef _WIN32
// Measuring leaves the locks that other connections of the process hold on the database: on
// POSIX a close of any descriptor of the file would drop them all (vexo-makedb --add opens the
// database it holds the write lock of). Another process is asked, as this one sees no conflict
// with its own locks.
TEST(DatabaseLimits, MeasuringKeepsTheLocksOfTheProcessOnTheDatabase) {
    const testing::Sandbox sandbox;
    const fs::path database = sandbox.folder() / "locked.db";
    testing::executeSql(database, "CREATE TABLE t (x);");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_GT(databaseFileBytes(database.string(), database.string() + "-wal"), 0u);
    const pid_t child = ::fork();
    if (child == 0) {
        // SQLite's reserved lock: one byte past the pending byte at 1 GiB.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000001;
        lock.l_len = 1;
        const int file = ::open(database.c_str(), O_RDONLY);
        ::_exit(file >= 0 && ::fcntl(file, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write lock was dropped";
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}
#endif

TEST(QueryExecutorWithoutConnection, FailsLikeAnyOtherStatement) {
    const Database absent;
    try {
        runQuery<Player>(absent, "SELECT * FROM player", {});
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        // SQLite's text for a null connection.
        EXPECT_STREQ(error.what(), "SQL error: out of memory");
    }
}

}  // namespace
}  // namespace Vexo
