// vexo-makedb and the files around the database it writes: what it refuses to write over,
// what an interrupted writer left beside an old database, and readers that keep reading while
// a new database takes the old one's place.

#include <gtest/gtest.h>
#include <sqlite3.h>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;

const std::string header = "match_name,stage,rank,score,last_name,first_name,gender,country_code\n";
const std::string newResults = header +
                               "Cup,Final,1,9.50,Doe,Jane,F,USA\n"
                               "Cup,Final,2,9.00,Roe,Ann,F,CAN\n";
const std::string newPlayers =
    "Full Name:Roe Ann\nGender:F\nCountry:CAN\n-----\n"
    "Full Name:Doe Jane\nGender:F\nCountry:USA\n-----\n";

// Every file under a folder with its bytes; anything that is not a regular file (a folder, a
// FIFO) only as being there, since reading a FIFO would wait for a writer.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).generic_string();
        files[name] = entry.is_regular_file() ? readBytes(entry.path()) : "(not a regular file)";
    }
    return files;
}

// One value of a query on a database file, as text.
std::string queryValue(const fs::path& database, const std::string& sql) {
    sqlite3* connection = nullptr;
    std::string value = "(cannot open)";
    if (sqlite3_open_v2(database.string().c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        value = "(no row)";
        if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            value = sqlite3_errmsg(connection);
        } else if (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            value = text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return value;
}

class MakeDbFiles : public ::testing::Test {
protected:
    RunResult makedb(const std::vector<std::string>& arguments, const fs::path& folder = {}) const {
        return runProcess(VEXO_MAKEDB, arguments, "", folder.empty() ? sandbox.folder() : folder);
    }

    static std::string database() { return (fs::path("src") / "data" / "diving.db").string(); }

    // src/data/diving.db built from the published results, for vexo in the sandbox to answer.
    void buildPublished() const {
        fs::create_directories(sandbox.databaseFile().parent_path());
        sandbox.writeFile("published.csv", publishedResults);
        ASSERT_EQ(makedb({"--replace", database(), "published.csv"}).exitCode, 0);
    }

    Sandbox sandbox;
    const std::string publishedResults = readBytes(VEXO_RESULTS_CSV);
};

struct Refusal {
    const char* what;
    std::vector<std::string> arguments;
    int exitCode;
    // The whole of standard error.
    std::string message;
    // Sets up what the case needs beyond r.csv and out.db built from it.
    std::function<void(const fs::path& folder)> prepare = [](const fs::path&) {};
};

// The two lines of a mistake in the arguments.
std::string mistake(const std::string& what) {
    return "vexo-makedb: " + what + "\nTry vexo-makedb --help\n";
}

TEST_F(MakeDbFiles, RefusalsSayWhyAndLeaveEveryFileAsItWas) {
    const std::string overwritten =
        " itself (or one that goes with it), which would be written over; nothing written\n";
    const std::vector<Refusal> refusals = {
        {"OUTPUT is the input",
         {"--replace", "r.csv", "r.csv"},
         1,
         "vexo-makedb: r.csv is the file r.csv" + overwritten},
        {"OUTPUT is the input under another spelling",
         {"--replace", "./r.csv", "r.csv"},
         1,
         "vexo-makedb: r.csv is the file ./r.csv" + overwritten},
        {"OUTPUT is a hard link to the input",
         {"--replace", "link.csv", "r.csv"},
         1,
         "vexo-makedb: r.csv is the file link.csv" + overwritten,
         [](const fs::path& folder) {
             fs::create_hard_link(folder / "r.csv", folder / "link.csv");
         }},
        {"an existing OUTPUT without --replace or --add",
         {"out.db", "r.csv"},
         1,
         "vexo-makedb: out.db exists: --replace rebuilds it from FILE... alone, --add adds "
         "FILE... to it\n"},
        {"--add to nothing",
         {"--add", "new.db", "r.csv"},
         1,
         "vexo-makedb: new.db does not exist, and --add adds to a database; nothing written\n"},
        {"--update of nothing",
         {"--update", "new.db", "r.csv"},
         1,
         "vexo-makedb: new.db does not exist, and --update changes a database; nothing written\n"},
        {"--remove of a name that matches no match",
         {"--remove", "out.db", "Women's 3m Springboard London 2012", "men's 3m springboard"},
         1,
         "vexo-makedb: no match in out.db is named \"men's 3m springboard\"; 1 holds every "
         "word of it: \"Men's 3m Springboard London 2012\"; nothing written\n"},
        {"--list of two databases",
         {"--list", "out.db", "r.csv"},
         2,
         mistake("--list takes one DATABASE")},
        {"OUTPUT is a folder",
         {"--replace", "empty", "r.csv"},
         1,
         "vexo-makedb: empty is not a regular file; nothing written\n",
         [](const fs::path& folder) { fs::create_directory(folder / "empty"); }},
        {"a script that leaves a transaction open",
         {"--replace", "out.db", "r.csv", "open.sql"},
         1,
         "vexo-makedb: open.sql: the script leaves a transaction open (a BEGIN without its "
         "COMMIT or ROLLBACK); nothing written; out.db is as it was\n",
         [](const fs::path& folder) {
             std::ofstream(folder / "open.sql") << "BEGIN; CREATE TABLE mine (x);";
         }},
        {"a NUL byte past the first 2 MiB of a script",
         {"--replace", "out.db", "r.csv", "late.sql"},
         1,
         "vexo-makedb: late.sql: the script holds a NUL byte at byte offset 3145755, where SQLite "
         "would end it and pass over the rest; nothing written; out.db is as it was\n",
         [](const fs::path& folder) {
             std::ofstream(folder / "late.sql", std::ios::binary)
                 << "CREATE TABLE mine (x);\n-- " + std::string(std::size_t{3} << 20, 'x') + "\n" +
                        std::string(1, '\0') + "DROP TABLE Score;\n";
         }},
        {"a script that writes to OUTPUT through ATTACH (after the wait for its lock)",
         {"--add", "out.db", "attach.sql"},
         1,
         "vexo-makedb: attach.sql: the script writes to out.db through ATTACH, which this run "
         "holds locked to replace it: a script writes the new database (main), and may only read "
         "out.db; nothing written; out.db is as it was\n",
         [](const fs::path& folder) {
             std::ofstream(folder / "attach.sql")
                 << "ATTACH 'out.db' AS old; DELETE FROM old.Score;";
         }},
        {"scripts alone that make none of vexo's tables",
         {"new.db", "empty.sql", "notes.sql"},
         1,
         "vexo-makedb: new.db would hold none of vexo's tables player, Match and Score: they are "
         "made only when a results file goes in; nothing written\n",
         [](const fs::path& folder) {
             std::ofstream(folder / "empty.sql");
             std::ofstream(folder / "notes.sql") << "CREATE TABLE notes (x);";
         }},
        {"an empty script in OUTPUT's place",
         {"--replace", "out.db", "empty.sql"},
         1,
         "vexo-makedb: out.db would hold none of vexo's tables player, Match and Score: they are "
         "made only when a results file goes in; nothing written; out.db is as it was\n",
         [](const fs::path& folder) { std::ofstream(folder / "empty.sql"); }},
        {"a script that makes one of vexo's tables",
         {"new.db", "player.sql"},
         1,
         "vexo-makedb: new.db would hold no table Match or Score: a script that makes one of "
         "vexo's tables player, Match and Score makes all three; nothing written\n",
         [](const fs::path& folder) {
             std::ofstream(folder / "player.sql") << "CREATE TABLE Player (id, last_name);";
         }},
        {"a results file that is not there",
         {"new.db", "missing.csv"},
         1,
         "vexo-makedb: missing.csv: no such file; nothing written\n"},
        {"a script that is not there",
         {"--replace", "out.db", "r.csv", "missing.sql"},
         1,
         "vexo-makedb: missing.sql: no such file\nvexo-makedb: nothing written; out.db is as it "
         "was\n"},
        {"OUTPUT in a folder that is not there",
         {"missing/new.db", "r.csv"},
         1,
         "vexo-makedb: the folder missing does not exist; nothing written\n"},
        {"OUTPUT in a folder that is a file",
         {"r.csv/new.db", "r.csv"},
         1,
         "vexo-makedb: r.csv is a file, not a folder; nothing written\n"},
        {"OUTPUT is a results file (two exports, the first named as OUTPUT)",
         {"--replace", "next2.csv", "r.csv"},
         2,
         mistake("next2.csv is a results file, and OUTPUT comes first: vexo-makedb --replace "
                 "OUTPUT FILE..."),
         [](const fs::path& folder) { std::ofstream(folder / "next2.csv") << "match_name\n"; }},
        {"OUTPUT is a script",
         {"--add", "make.sql", "r.csv"},
         1,
         "vexo-makedb: make.sql is a text file, not a database: nothing written\n",
         [](const fs::path& folder) {
             std::ofstream(folder / "make.sql") << "CREATE TABLE t (x);";
         }},
        {"OUTPUT is a file of another kind",
         {"--replace", "photo.jpg", "r.csv"},
         1,
         "vexo-makedb: photo.jpg is a file of another kind, not a database: nothing written\n",
         [](const fs::path& folder) {
             std::ofstream(folder / "photo.jpg", std::ios::binary)
                 << std::string("\xFF\xD8\0\x10", 4);
         }},
        {"a journal beside an OUTPUT that is not there",
         {"new.db", "r.csv"},
         1,
         "vexo-makedb: new.db-journal was found beside new.db, which holds no database for it "
         "to belong to; nothing written\n",
         [](const fs::path& folder) { std::ofstream(folder / "new.db-journal") << "hot"; }},
        {"--check of two databases",
         {"--check", "out.db", "r.csv"},
         2,
         mistake("--check takes one DATABASE")},
        {"--check of nothing", {"--check"}, 2, mistake("--check needs one DATABASE")},
        {"--version with a file",
         {"--version", "x.csv"},
         2,
         mistake("--version takes no other argument")},
        {"an option the tool does not have",
         {"--force", "new.db", "r.csv"},
         2,
         mistake("unknown option --force; a FILE whose name begins with - goes after --")},
        {"a FILE that looks like an option",
         {"new.db", "-r.csv"},
         2,
         mistake("unknown option -r.csv; a FILE whose name begins with - goes after --")},
        {"OUTPUT.previous is a folder",
         {"--replace", "out.db", "r.csv"},
         1,
         "vexo-makedb: out.db.previous is a folder: each write keeps the database it replaces "
         "under that name; nothing written\n",
         [](const fs::path& folder) { fs::create_directory(folder / "out.db.previous"); }},
#ifndef _WIN32
        {"a FIFO as OUTPUT's WAL index",
         {"--add", "out.db", "r.csv"},
         1,
         "vexo-makedb: out.db-shm is not a regular file; nothing written\n",
         [](const fs::path& folder) {
             ASSERT_EQ(::mkfifo((folder / "out.db-shm").c_str(), 0600), 0);
         }},
        {"a FIFO as OUTPUT's journal",
         {"--replace", "out.db", "r.csv"},
         1,
         "vexo-makedb: out.db-journal is not a regular file; nothing written\n",
         [](const fs::path& folder) {
             ASSERT_EQ(::mkfifo((folder / "out.db-journal").c_str(), 0600), 0);
         }},
#endif
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        Sandbox place;
        std::ofstream(place.folder() / "r.csv", std::ios::binary) << publishedResults;
        ASSERT_EQ(makedb({"out.db", "r.csv"}, place.folder()).exitCode, 0);
        refusal.prepare(place.folder());
        const auto before = filesUnder(place.folder());
        const RunResult result = makedb(refusal.arguments, place.folder());
        EXPECT_EQ(result.exitCode, refusal.exitCode);
        EXPECT_EQ(result.err, refusal.message);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(filesUnder(place.folder()), before);
    }
}

// The copy of what was there: each write keeps the database it replaced as OUTPUT.previous
// (replacing an older copy), says so in its last line, and a rename puts it back.
TEST_F(MakeDbFiles, TheDatabaseAWriteReplacedIsKeptAndARenamePutsItBack) {
    buildPublished();
    const std::string published = readBytes(sandbox.databaseFile());
    const fs::path previous = sandbox.databaseFile().string() + ".previous";
    sandbox.writeFile("wrong.csv", newResults);
    const RunResult added = makedb({"--add", database(), "wrong.csv"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.err, "");
    EXPECT_TRUE(
        added.out.ends_with("; the database it replaced is kept as " + database() + ".previous\n"))
        << added.out;
    EXPECT_EQ(readBytes(previous), published);

    const std::string afterAdd = readBytes(sandbox.databaseFile());
    ASSERT_EQ(makedb({"--replace", database(), "wrong.csv"}).exitCode, 0);
    EXPECT_EQ(readBytes(previous), afterAdd);

    fs::rename(previous, sandbox.databaseFile());
    EXPECT_EQ(readBytes(sandbox.databaseFile()), afterAdd);
    EXPECT_EQ(queryValue(sandbox.databaseFile(), "SELECT count(*) FROM player"), "23");
}

// The tool numbers the rows it adds itself, one above the largest id, whatever the column's
// declared type: an INT PRIMARY KEY gets no id from SQLite. Ids that are no integers leave no
// number to count from: --check says what vexo makes of them, and --add refuses.
TEST_F(MakeDbFiles, AddNumbersItsRowsWhateverTheDeclaredTypeAndRefusesIdsThatAreNoIntegers) {
    const std::string made =
        "CREATE TABLE player (id INT PRIMARY KEY, last_name TEXT, first_name TEXT, gender TEXT,"
        " country_code TEXT);"
        "CREATE TABLE Match (match_id INT PRIMARY KEY, match_name TEXT, match_type TEXT);"
        "CREATE TABLE Score (score_id INT PRIMARY KEY, match_id INT, player_name TEXT, rank INT,"
        " score_text TEXT);"
        "INSERT INTO player VALUES (5, 'Old', 'Al', 'M', 'USA');"
        "INSERT INTO Match VALUES (7, 'Old Cup', 'Final');"
        "INSERT INTO Score VALUES (9, 7, 'Old Al', 1, '8.00');";
    fs::create_directories(sandbox.databaseFile().parent_path());
    executeSql(sandbox.databaseFile(), made);
    sandbox.writeFile("new.csv", newResults);
    const RunResult added = makedb({"--add", database(), "new.csv"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    const fs::path file = sandbox.databaseFile();
    EXPECT_EQ(queryValue(file, "SELECT group_concat(id, ' ') FROM player"), "5 6 7");
    EXPECT_EQ(queryValue(file, "SELECT group_concat(match_id, ' ') FROM Match"), "7 8");
    EXPECT_EQ(queryValue(file, "SELECT group_concat(score_id || ':' || match_id, ' ') FROM Score"),
              "9:7 10:8 11:8");
    EXPECT_EQ(sandbox.answer("result cup\n").out,
              "Full Name:Doe Jane\nRank:1\nScore:9.50\n-----\n"
              "Full Name:Roe Ann\nRank:2\nScore:9.00\n-----\n");
    const RunResult checked = makedb({"--check", database()});
    EXPECT_NE(checked.out.find("Warning: The column match_id of Match is declared as INT "
                               "PRIMARY KEY, not INTEGER PRIMARY KEY"),
              std::string::npos)
        << checked.out;

    executeSql(file, "UPDATE player SET id = 'P1' WHERE id = 5");
    const std::string before = readBytes(file);
    const RunResult refused = makedb({"--add", database(), "new.csv"});
    EXPECT_EQ(refused.exitCode, 1);
    const std::string finding =
        "Warning: 1 player row has an id that is not an integer (\"P1\"); vexo lists such "
        "players, but vexo-makedb --add cannot number new ones after them. Give them integer "
        "ids (and the rows that point at them the same).";
    EXPECT_EQ(refused.err, finding + "\nvexo-makedb: --check finds ids that are not integers in " +
                               database() +
                               ", and --add numbers the rows it adds after the integer ones; "
                               "nothing written; " +
                               database() + " is as it was\n");
    EXPECT_EQ(readBytes(file), before);
    EXPECT_NE(makedb({"--check", database()}).out.find(finding), std::string::npos);
}

// Ids run out at the largest 64-bit integer: the row that would need one past it is refused,
// naming the column, and the one that takes the largest itself is added.
TEST_F(MakeDbFiles, AddRefusesARowThatNeedsAnIdPastTheLargestThereIs) {
    const std::string largest = "9223372036854775807";
    const std::string twoNew = header +
                               "Spring Cup 2013,Final,1,9.50,Doe,Jane,F,USA\n"
                               "Spring Cup 2013,Final,2,9.00,Roe,Ann,F,CAN\n";
    struct Case {
        const char* what;
        std::string sql;
        std::string csv;
        // Standard error of a refusal; "" for a write.
        std::string refusal;
    };
    const std::string refused = "vexo-makedb: new.csv: no id is left after the largest in ";
    const std::string end =
        ", to number a new row; nothing written; " + database() + " is as it was\n";
    const Case cases[] = {
        {"one diver to the largest id", "UPDATE player SET id = " + largest + " - 1 WHERE id = 21",
         header + "Spring Cup 2013,Final,1,9.50,Doe,Jane,F,USA\n", ""},
        {"two divers past it", "UPDATE player SET id = " + largest + " - 1 WHERE id = 21", twoNew,
         refused + "player.id, " + largest + end},
        {"a diver past it", "UPDATE player SET id = " + largest + " WHERE id = 21", twoNew,
         refused + "player.id, " + largest + end},
        {"a stage past it",
         "UPDATE Match SET match_id = " + largest +
             " WHERE match_id = 4;"
             "UPDATE Score SET match_id = " +
             largest + " WHERE match_id = 4",
         twoNew, refused + "Match.match_id, " + largest + end},
    };
    for (const Case& added : cases) {
        SCOPED_TRACE(added.what);
        buildPublished();
        executeSql(sandbox.databaseFile(), added.sql);
        sandbox.writeFile("new.csv", added.csv);
        const std::string before = readBytes(sandbox.databaseFile());
        const RunResult result = makedb({"--add", database(), "new.csv"});
        EXPECT_EQ(result.err, added.refusal);
        if (added.refusal.empty()) {
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(
                queryValue(sandbox.databaseFile(), "SELECT id FROM player WHERE last_name = 'Doe'"),
                largest);
        } else {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(readBytes(sandbox.databaseFile()) == before);
        }
    }
}

// A database that SQLite finds damaged (its schema's page, or a table's page that only a read
// of every page finds) cannot be added to, updated or removed from: each says so, and points at
// --replace, which builds the new database and keeps the damaged file as it was.
TEST_F(MakeDbFiles, ADamagedDatabaseIsRebuiltOnlyWithReplaceWhichKeepsIt) {
    const std::string damaged = "out.db is damaged (SQLite: database disk image is malformed): ";
    const struct {
        const char* what;
        // Where the bytes go, given the page size and the Score table's first page.
        std::function<std::uint64_t(std::uint64_t pageSize, std::uint64_t scorePage)> offset;
        // The note --replace writes: only a damage that opening the database finds is known
        // to it, since it reads nothing of the old file.
        std::string note;
    } damages[] = {
        {"the schema's page", [](std::uint64_t, std::uint64_t) { return std::uint64_t{100}; },
         "vexo-makedb: note: the old out.db was damaged (SQLite: database disk image is "
         "malformed); it is kept as it was\n"},
        {"a table's page",
         [](std::uint64_t pageSize, std::uint64_t scorePage) { return pageSize * (scorePage - 1); },
         ""},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        Sandbox place;
        const fs::path out = place.folder() / "out.db";
        std::ofstream(place.folder() / "r.csv", std::ios::binary) << publishedResults;
        std::ofstream(place.folder() / "new.csv", std::ios::binary) << newResults;
        ASSERT_EQ(makedb({"out.db", "r.csv"}, place.folder()).exitCode, 0);
        const std::uint64_t pageSize = std::stoull(queryValue(out, "PRAGMA page_size"));
        const std::uint64_t scorePage =
            std::stoull(queryValue(out, "SELECT rootpage FROM sqlite_schema WHERE name = 'Score'"));
        {
            std::fstream file(out, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(static_cast<std::streamoff>(damage.offset(pageSize, scorePage)));
            file << std::string(100, '\xFF');
        }
        const std::string bytes = readBytes(out);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--add", "out.db", "new.csv"},
              std::vector<std::string>{"--update", "out.db", "r.csv"},
              std::vector<std::string>{"--remove", "out.db", "Cup"}}) {
            SCOPED_TRACE(arguments[0]);
            const RunResult refused = makedb(arguments, place.folder());
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_EQ(refused.err, "vexo-makedb: " + damaged + arguments[0] +
                                       " cannot read it; --replace rebuilds it from FILE... "
                                       "alone, and keeps the damaged file as out.db.previous; "
                                       "nothing written; out.db is as it was\n");
            EXPECT_EQ(readBytes(out), bytes);
            EXPECT_EQ(leftBeside(out), std::vector<std::string>{});
        }
        const RunResult replaced = makedb({"--replace", "out.db", "new.csv"}, place.folder());
        EXPECT_EQ(replaced.exitCode, 0);
        EXPECT_EQ(replaced.err, damage.note);
        EXPECT_TRUE(
            replaced.out.ends_with("; the database it replaced is kept as "
                                   "out.db.previous\n"))
            << replaced.out;
        EXPECT_TRUE(readBytes(place.folder() / "out.db.previous") == bytes);
        EXPECT_EQ(makedb({"--check", "out.db"}, place.folder()).exitCode, 0);
        EXPECT_EQ(queryValue(out, "SELECT count(*) FROM player"), "2");
        EXPECT_EQ(leftBeside(out), std::vector<std::string>{});
    }
}

// A script may read the database it replaces through an ATTACH of OUTPUT: what it held is there
// as it was before the run.
TEST_F(MakeDbFiles, AScriptReadsTheOldDatabaseThroughAnAttachOfOutput) {
    buildPublished();
    sandbox.writeFile("carry.sql", "ATTACH '" + database() +
                                       "' AS old; CREATE TABLE earlier AS SELECT count(*) AS "
                                       "players FROM old.player; DETACH old;");
    sandbox.writeFile("new.csv", newResults);
    const RunResult replaced = makedb({"--replace", database(), "carry.sql", "new.csv"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(queryValue(sandbox.databaseFile(), "SELECT players FROM earlier"), "21");
    EXPECT_EQ(queryValue(sandbox.databaseFile(), "SELECT count(*) FROM player"), "2");
}

// The bound on SQLite's memory that reading the database made elsewhere needs is its reading's
// alone: a script of the user's own after it runs as in a new build.
TEST_F(MakeDbFiles, AScriptAfterTheCopyHasTheMemoryOfANewBuild) {
    // A value larger than the heap a small database made elsewhere is read with.
    sandbox.writeFile("heavy.sql", "SELECT length(randomblob(300000000));\n");
    sandbox.writeFile("new.csv", newResults);
    buildPublished();
    const RunResult added = makedb({"--add", database(), "heavy.sql", "new.csv"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.err, "");
}

#ifndef _WIN32
// On Windows ':' is no character of a file name.
TEST_F(MakeDbFiles, ANameIsAFileNameNeverAUri) {
    sandbox.writeFile("r.csv", publishedResults);
    ASSERT_EQ(makedb({"out.db", "r.csv"}).exitCode, 0);
    const std::string before = sandbox.readFile("out.db");

    const RunResult made = makedb({"file:out.db", "r.csv"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(queryValue(sandbox.folder() / "file:out.db", "SELECT count(*) FROM player"), "21");

    // A failing build under a name with a URI's query leaves out.db alone, and no file behind.
    sandbox.writeFile("broken.sql", "INSERT INTO nowhere VALUES (1);");
    const RunResult failed = makedb({"file:out.db?mode=rwc", "r.csv", "broken.sql"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err, "vexo-makedb: broken.sql: no such table: nowhere; nothing written\n");
    EXPECT_FALSE(fs::exists(sandbox.folder() / "file:out.db?mode=rwc"));
    EXPECT_EQ(leftBeside(sandbox.folder() / "file:out.db?mode=rwc"), std::vector<std::string>{});

    // --check reads the file of that name too.
    const RunResult checked = makedb({"--check", "file:out.db"});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    EXPECT_EQ(sandbox.readFile("out.db"), before);
}
#endif

// What a writer leaves when it dies mid-transaction: the database's files copied while the
// transaction is open. In rollback-journal mode the copy has a hot journal, its pages already
// half changed (the cache is too small to hold the change); in WAL mode, a WAL whose commit is
// not checkpointed yet.
void leaveInterruptedWriter(const fs::path& database, bool wal) {
    const fs::path copy = database.string() + ".copy";
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(database.string().c_str(), &connection), SQLITE_OK);
    const std::string change =
        "UPDATE Score SET score_text = '0.00'; DELETE FROM player WHERE id > 3;";
    const std::string sql =
        wal ? "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;" + change
            : "PRAGMA cache_size = 1; BEGIN;" + change;
    ASSERT_EQ(sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string companion = wal ? "-wal" : "-journal";
    ASSERT_TRUE(fs::exists(database.string() + companion));
    fs::copy_file(database, copy);
    fs::copy_file(database.string() + companion, copy.string() + companion);
    sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(connection);
    fs::remove(database);
    fs::rename(copy, database);
    fs::rename(copy.string() + companion, database.string() + companion);
}

TEST_F(MakeDbFiles, ARebuildFirstLetsSQLiteFinishWhatAWriterThatDiedLeft) {
    for (const bool wal : {false, true}) {
        SCOPED_TRACE(wal ? "WAL" : "rollback journal");
        buildPublished();
        leaveInterruptedWriter(sandbox.databaseFile(), wal);
        sandbox.writeFile("new.csv", newResults);
        const RunResult made = makedb({"--replace", database(), "new.csv"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        for (const char* companion : {"-journal", "-wal"}) {
            EXPECT_FALSE(fs::exists(sandbox.databaseFile().string() + companion)) << companion;
        }
        EXPECT_EQ(queryValue(sandbox.databaseFile(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(sandbox.answer("players\n").out, newPlayers);
        EXPECT_EQ(sandbox.answer("result cup\n").out,
                  "Full Name:Doe Jane\nRank:1\nScore:9.50\n-----\n"
                  "Full Name:Roe Ann\nRank:2\nScore:9.00\n-----\n");
    }
}

TEST_F(MakeDbFiles, AWalThatAnotherProgramKeepsIsRefusedAndKept) {
    buildPublished();
    sqlite3* keeper = nullptr;
    ASSERT_EQ(sqlite3_open(sandbox.databaseFile().string().c_str(), &keeper), SQLITE_OK);
    // Closing must not checkpoint either, so that the files can be compared afterwards.
    sqlite3_db_config(keeper, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(keeper,
                           "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                           "UPDATE Score SET score_text = '1.00';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sandbox.writeFile("new.csv", newResults);
    const RunResult made = makedb({"--replace", database(), "new.csv"});
    sqlite3_close(keeper);
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_EQ(made.err, "vexo-makedb: other programs kept " + database() +
                            " open for 5 s (readers or writers that do not let go), and a WAL "
                            "database is replaced only once none has it open; nothing written; " +
                            database() + " is as it was\n");
    EXPECT_EQ(queryValue(sandbox.databaseFile(), "SELECT min(score_text) FROM Score"), "1.00");
    EXPECT_EQ(leftBeside(sandbox.databaseFile()), std::vector<std::string>{});
}

// A writer that holds its lock past the wait keeps its database: the new one would lose what
// it is committing.
TEST_F(MakeDbFiles, AWriterThatKeepsItsLockKeepsItsDatabase) {
    buildPublished();
    sandbox.writeFile("new.csv", newResults);
    RunResult made;
    {
        const DatabaseLock lock(sandbox.databaseFile());
        made = makedb({"--replace", database(), "new.csv"});
    }
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_EQ(made.err, "vexo-makedb: another program is writing to " + database() +
                            " and holds its lock; nothing written\n");
    EXPECT_EQ(leftBeside(sandbox.databaseFile()), std::vector<std::string>{});
    EXPECT_EQ(queryValue(sandbox.databaseFile(), "SELECT count(*) FROM player"), "21");
}

// vexo answering over and over while the database is rebuilt over and over from two versions
// of the results: every answer is the one or the other, never a missing database.
TEST_F(MakeDbFiles, AReaderFindsTheOldDatabaseOrTheNewOneNeverNeither) {
#ifdef _WIN32
    GTEST_SKIP() << "the test harness starts no two Windows processes at once: each would "
                    "inherit the other's standard output and error files";
#endif
    buildPublished();
    const fs::path builder = sandbox.folder() / "builder";
    fs::create_directory(builder);
    const std::string changed = [&] {
        std::string text = publishedResults;
        const std::size_t at = text.find("555.90");
        return at == std::string::npos ? text : text.replace(at, 6, "111.11");
    }();
    ASSERT_NE(changed, publishedResults);
    std::ofstream(builder / "a.csv", std::ios::binary) << publishedResults;
    std::ofstream(builder / "b.csv", std::ios::binary) << changed;
    const std::string target = (fs::path("..") / database()).string();
    const std::string command = "result men's 3m springboard london 2012\n";
    sandbox.writeFile("commands.txt", command);
    const std::string answerA = sandbox.run({"commands.txt"}).out;
    ASSERT_EQ(makedb({"--replace", target, "b.csv"}, builder).exitCode, 0);
    const std::string answerB = sandbox.run({"commands.txt"}).out;
    ASSERT_NE(answerA, answerB);
    ASSERT_NE(answerA.find("Score:"), std::string::npos);

    std::atomic<bool> done{false};
    std::atomic<int> rebuilds{0};
    std::atomic<int> failedRebuilds{0};
    std::thread rebuilding([&] {
        while (!done) {
            const char* input = rebuilds % 2 == 0 ? "a.csv" : "b.csv";
            if (makedb({"--replace", target, input}, builder).exitCode != 0) {
                ++failedRebuilds;
            }
            ++rebuilds;
        }
    });
    int unexpected = 0;
    constexpr int runs = 300;
    for (int i = 0; i < runs; ++i) {
        const RunResult answered = sandbox.run({"commands.txt"});
        if (answered.exitCode != 0 || !answered.err.empty() ||
            (answered.out != answerA && answered.out != answerB)) {
            if (++unexpected <= 3) {
                ADD_FAILURE() << "run " << i << ": " << answered.out << answered.err;
            }
        }
    }
    done = true;
    rebuilding.join();
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(failedRebuilds, 0);
    EXPECT_GT(rebuilds, 2);
}

// The players of the published results, by id, as the database holds them.
std::string playersById(const fs::path& database) {
    return queryValue(database,
                      "SELECT group_concat(id || ' ' || last_name || ' ' || first_name, ', ')"
                      " FROM (SELECT * FROM player ORDER BY id)");
}

TEST_F(MakeDbFiles, AddPutsANewEventBesideTheOldOnesWhoseIdsStay) {
    for (const bool wal : {false, true}) {
        SCOPED_TRACE(wal ? "WAL" : "rollback journal");
        buildPublished();
        if (wal) {
            executeSql(sandbox.databaseFile(), "PRAGMA journal_mode = WAL;");
        }
        const std::string before = playersById(sandbox.databaseFile());
        const std::string oldResult =
            sandbox.answer("result women's 3m springboard london 2012 detail\n").out;
        // One competitor of the published results, and two new ones.
        sandbox.writeFile("event.csv", header +
                                           "Cup,Final,1,9.50,Wu,Minxia,F,CHN\n"
                                           "Cup,Final,2,9.00,Doe,Jane,F,USA\n"
                                           "Cup,Final,3,8.00,Roe,Ann,F,CAN\n");
        const RunResult added = makedb({"--add", database(), "event.csv"});
        ASSERT_EQ(added.exitCode, 0) << added.err;
        EXPECT_EQ(added.err, "");
        EXPECT_EQ(added.out, database() +
                                 ": added 1 match (1 stage) and 2 divers; it holds 3 matches (5 "
                                 "stages) and 23 divers; the database it replaced is kept as " +
                                 database() + ".previous\n");
        EXPECT_EQ(playersById(sandbox.databaseFile()), before + ", 22 Doe Jane, 23 Roe Ann");
        EXPECT_EQ(playersById(sandbox.databaseFile().string() + ".previous"), before);
        EXPECT_EQ(sandbox.answer("result cup\n").out,
                  "Full Name:Wu Minxia\nRank:1\nScore:9.50\n-----\n"
                  "Full Name:Doe Jane\nRank:2\nScore:9.00\n-----\n"
                  "Full Name:Roe Ann\nRank:3\nScore:8.00\n-----\n");
        EXPECT_EQ(sandbox.answer("result women's 3m springboard london 2012 detail\n").out,
                  oldResult);
        EXPECT_EQ(queryValue(sandbox.databaseFile(), "PRAGMA journal_mode"),
                  wal ? "wal" : "delete");
        EXPECT_EQ(queryValue(sandbox.databaseFile(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(leftBeside(sandbox.databaseFile()), std::vector<std::string>{});
    }
}

TEST_F(MakeDbFiles, ARefusedAddLeavesTheDatabaseByteForByte) {
    buildPublished();
    const std::string before = readBytes(sandbox.databaseFile());
    const std::string name = database();
    sandbox.writeFile("event.csv",
                      header +
                          "Men's 3m Springboard London 2012,Final,13,1.00,He,Chong,M,CHN\n"
                          "Cup,Final,1,9.50,Wu,Minxia,M,CHN\n"
                          "CUP,Final,1,9.50,Doe,Jane,F,USA\n"
                          "Cup,Final,2,9.00,Yeoh Ken,Nee,M,MAS\n");
    const RunResult refused = makedb({"--add", name, "event.csv"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "event.csv:2: the Final of Men's 3m Springboard London 2012 is in " + name +
                  " already: --update replaces it\n"
                  "event.csv:3: gender \"M\" for Wu Minxia, who has \"F\" in " +
                  name +
                  " as player id 15\n"
                  "event.csv:4: match_name \"CUP\" differs from \"Cup\" on line 3 only in the case "
                  "of letters, and vexo would answer both as one match\n"
                  "event.csv:5: last_name \"Yeoh Ken\" and first_name \"Nee\" write the name Yeoh "
                  "Ken Nee, as last_name \"Yeoh\" and first_name \"Ken Nee\" do in " +
                  name +
                  " as player id 10, and vexo could not tell them apart\n"
                  "vexo-makedb: nothing written; " +
                  name + " is as it was\n");
    EXPECT_EQ(readBytes(sandbox.databaseFile()), before);

    // A database that vexo cannot answer from is not added to: what --check finds is said.
    executeSql(sandbox.databaseFile(), "DROP TABLE Score;");
    const std::string unusable = readBytes(sandbox.databaseFile());
    const RunResult gated = makedb({"--add", name, "event.csv"});
    EXPECT_EQ(gated.exitCode, 1);
    EXPECT_TRUE(
        gated.err.starts_with("Error: There is no table Score, which the result commands read.\n"))
        << gated.err;
    EXPECT_TRUE(gated.err.ends_with("vexo cannot answer every command from " + name +
                                    " (1 error, 0 warnings).\nvexo-makedb: --check finds that "
                                    "vexo cannot answer every command from " +
                                    name + "; nothing written; " + name + " is as it was\n"))
        << gated.err;
    EXPECT_EQ(readBytes(sandbox.databaseFile()), unusable);
    EXPECT_EQ(leftBeside(sandbox.databaseFile()), std::vector<std::string>{});
}

// A results system holds its write lock for moments at a time; the check waits for it instead
// of finding the database locked.
TEST_F(MakeDbFiles, CheckWaitsForAWritersLock) {
    buildPublished();
    std::optional<DatabaseLock> lock;
    lock.emplace(sandbox.databaseFile());
    RunResult checked;
    std::thread checking([&] { checked = makedb({"--check", database()}); });
    // Held a while after the check has started, and let go well within its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    lock.reset();
    checking.join();
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    EXPECT_TRUE(checked.out.ends_with("vexo can answer every command from " + database() +
                                      " (0 warnings).\n"))
        << checked.out;
}

// A database made to exhaust whatever reads it: the check reads it within vexo's bounds and
// stops, whether the view fills memory or goes on for ever in none.
TEST_F(MakeDbFiles, CheckStopsAtViewsWithoutEnd) {
    const std::string tables =
        playerTable +
        "CREATE TABLE Match (match_id INTEGER PRIMARY KEY, match_name TEXT, match_type TEXT);"
        "INSERT INTO Match VALUES (1, 'Cup', 'Final');"
        "CREATE VIEW Score AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
        " SELECT 1 AS match_id, ";
    const std::pair<const char*, std::string> views[] = {
        {"wide names without end", "printf('%0500d', i) AS player_name, 1 AS rank,"},
        {"short rows without end", "'x' AS player_name, 1 AS rank,"},
    };
    for (const auto& [what, columns] : views) {
        SCOPED_TRACE(what);
        fs::remove(sandbox.folder() / "endless.db");
        executeSql(sandbox.folder() / "endless.db",
                   tables + columns + " '1.00' AS score_text FROM n;");
        const RunResult checked = makedb({"--check", "endless.db"});
        EXPECT_EQ(checked.exitCode, 1);
        EXPECT_NE(checked.out.find("\nError: SQLite cannot read endless.db: "), std::string::npos)
            << checked.out;
        EXPECT_NE(checked.out.find("\nvexo cannot answer every command from endless.db (1 error, "),
                  std::string::npos)
            << checked.out;
    }
}

#ifndef _WIN32
// Inputs that would take the machine's memory as a script are refused before they do: endless
// zero bytes at their first bytes, a file that says it is past the bound on a script at once,
// an endless text once it has run past the bound, and one that runs out of a smaller memory
// first with one message.
TEST_F(MakeDbFiles, EndlessAndHugeScriptsAreRefusedBeforeTheyTakeTheMachine) {
#ifdef VEXO_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
    sandbox.writeFile("r.csv", publishedResults);
    ASSERT_EQ(makedb({"out.db", "r.csv"}).exitCode, 0);
    const std::string before = sandbox.readFile("out.db");
    fs::create_symlink("/dev/zero", sandbox.folder() / "zero.sql");
    // Text for as far as the first bytes are looked at, and a hole of zero bytes on to past
    // 1 GiB that takes no room on the disk.
    std::string statements;
    while (statements.size() < (std::size_t{3} << 20)) {
        statements += "SELECT 1;\n";
    }
    sandbox.writeFile("huge.sql", statements);
    fs::resize_file(sandbox.folder() / "huge.sql", (std::uintmax_t{1} << 30) + 1);
    ASSERT_EQ(::mkfifo((sandbox.folder() / "endless.sql").c_str(), 0600), 0);
    const std::string endless = "yes 'SELECT 1;' > endless.sql & ";
    const std::string tooLong =
        ": the script is longer than 1 GiB, far longer than any real one (an endless file?)";
    struct Case {
        const char* input;
        // The address space in KiB, what the shell starts beside the program, and the message.
        const char* addressSpace;
        std::string writer;
        std::string message;
        // The most it may hold resident, in MiB.
        std::uint64_t peakMiB;
    };
    const Case cases[] = {
        {"zero.sql", "131072", "",
         "zero.sql is a file of another kind, not text: neither results nor a UTF-8 SQL "
         "script\nvexo-makedb: ",
         64},
        {"huge.sql", "131072", "", "vexo-makedb: huge.sql" + tooLong + "; ", 64},
        // Room for the bound and then some, so that without it the run ends for want of memory.
        {"endless.sql", "4194304", endless, "vexo-makedb: endless.sql" + tooLong + "; ", 1536},
        {"endless.sql", "524288", endless, "vexo-makedb: endless.sql does not fit in memory; ",
         512},
    };
    for (const Case& input : cases) {
        SCOPED_TRACE(std::string(input.input) + " in " + input.addressSpace + " KiB");
        const RunResult result = runShell(
            sandbox, input.writer + "ulimit -v " + std::string(input.addressSpace) + " && exec '" +
                         std::string(VEXO_MAKEDB) + "' --replace out.db r.csv " + input.input);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, input.message + "nothing written; out.db is as it was\n");
        EXPECT_LT(result.peakMemoryKiB, input.peakMiB * 1024);
        EXPECT_EQ(sandbox.readFile("out.db"), before);
        EXPECT_EQ(leftBeside(sandbox.folder() / "out.db"), std::vector<std::string>{});
    }
}

// A results file as a hostile program or a broken export writes it: each is refused with the
// place it goes wrong, in a small room however long the file is.
TEST_F(MakeDbFiles, EndlessLinesAndFieldsAreRefusedInSmallRoom) {
#ifdef VEXO_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
    const std::string row = "Cup,Final,1,9.50,";
    // Grown with a hole: gigabytes of zero bytes that take no room on the disk.
    const auto withZeros = [&](const std::string& name, const std::string& start,
                               std::uintmax_t zeros, const std::string& end) {
        sandbox.writeFile(name, start);
        fs::resize_file(sandbox.folder() / name, start.size() + zeros);
        std::ofstream(sandbox.folder() / name, std::ios::binary | std::ios::app) << end;
    };
    fs::create_symlink("/dev/zero", sandbox.folder() / "zero.csv");
    withZeros("open.csv", header + row + "\"Doe", std::uintmax_t{2} << 30, "\"\n");
    withZeros("name.csv", header + row, 300'000'000, ",Jane,F,USA\n" + row + "Roe,Ann,F,USA\n");
    const std::pair<const char*, std::string> cases[] = {
        {"zero.csv",
         "zero.csv:1: the first line is longer than 1 MiB, far longer than the header of a "
         "results file"},
        {"open.csv",
         "open.csv:2: last_name: a quoted field runs on past 4 KiB: its closing quote is "
         "missing, and what follows cannot be read as meant"},
        {"name.csv",
         "name.csv:2: last_name: the field is longer than 4 KiB, far longer than any value of a "
         "results file"},
    };
    for (const auto& [input, message] : cases) {
        SCOPED_TRACE(input);
        // 128 MiB of address space, and 64 MiB resident at most.
        const RunResult result = runShell(
            sandbox, "ulimit -v 131072 && exec '" + std::string(VEXO_MAKEDB) + "' out.db " + input);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, message + "\nvexo-makedb: nothing written\n");
        EXPECT_LT(result.peakMemoryKiB, 64U * 1024);
        EXPECT_FALSE(fs::exists(sandbox.folder() / "out.db"));
        EXPECT_EQ(leftBeside(sandbox.folder() / "out.db"), std::vector<std::string>{});
    }
}

TEST_F(MakeDbFiles, CheckRefusesAFifoAtOnce) {
    sandbox.writeFile("r.csv", publishedResults);
    ASSERT_EQ(makedb({"out.db", "r.csv"}).exitCode, 0);
    ASSERT_EQ(::mkfifo((sandbox.folder() / "fifo.db").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((sandbox.folder() / "out.db-journal").c_str(), 0600), 0);
    const std::pair<const char*, const char*> cases[] = {{"fifo.db", "fifo.db"},
                                                         {"out.db", "out.db-journal"}};
    for (const auto& [checked, fifo] : cases) {
        const RunResult result = makedb({"--check", checked});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "Error: SQLite cannot read " + std::string(checked) + ": " + fifo +
                                  " is not a regular file.\nvexo cannot answer every command "
                                  "from " +
                                  checked + " (1 error, 0 warnings).\n");
    }
}

// OUTPUT behind symbolic links, as vexo follows its database's: the real file is replaced and
// its copy kept beside it, and each link stays a link.
TEST_F(MakeDbFiles, ALinkedOutputIsTheRealFileBehindItAndStaysALink) {
    fs::create_directories(sandbox.folder() / "app");
    fs::create_directories(sandbox.folder() / "real");
    sandbox.writeFile("r.csv", publishedResults);
    sandbox.writeFile("new.csv", newResults);
    ASSERT_EQ(makedb({"real/all.db", "r.csv"}).exitCode, 0);
    fs::create_symlink("../real/all.db", sandbox.folder() / "app" / "link.db");
    fs::create_symlink("link.db", sandbox.folder() / "app" / "chain.db");
    fs::create_symlink("../real/none.db", sandbox.folder() / "app" / "dangling.db");
    struct Case {
        const char* link;
        std::vector<std::string> arguments;
        const char* real;
    };
    const Case cases[] = {
        {"app/link.db", {"--replace", "app/link.db", "new.csv"}, "real/all.db"},
        {"app/chain.db", {"--add", "app/chain.db", "r.csv"}, "real/all.db"},
        {"app/dangling.db", {"app/dangling.db", "new.csv"}, "real/none.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const RunResult made = makedb(c.arguments);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        EXPECT_TRUE(fs::is_symlink(sandbox.folder() / c.link));
        EXPECT_EQ(queryValue(sandbox.folder() / c.real, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(leftBeside(sandbox.folder() / c.real), std::vector<std::string>{});
    }
    EXPECT_EQ(queryValue(sandbox.folder() / "real/all.db", "SELECT count(*) FROM player"), "23");
    EXPECT_EQ(queryValue(sandbox.folder() / "real/all.db.previous", "SELECT count(*) FROM player"),
              "2");
    EXPECT_EQ(queryValue(sandbox.folder() / "real/none.db", "SELECT count(*) FROM player"), "2");
    EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.folder() / "app"), {}), 3);
}

// A copy of vexo-makedb in folder/bin, for a run as another user: the build tree may lie where
// only its owner can reach it (a clone in root's home folder), the test's own folder does not.
fs::path copyOfMakedbIn(const fs::path& folder) {
    const fs::path bin = folder / "bin";
    fs::path copy = bin / fs::path(VEXO_MAKEDB).filename();
    if (!fs::exists(copy)) {
        fs::create_directory(bin);
        fs::copy_file(VEXO_MAKEDB, copy);
        fs::permissions(bin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    return copy;
}

// Starts vexo-makedb in `folder` with its standard error in errors.txt there, as `user` when
// one is given (root's child, its ids given up before the program starts, running a copy of the
// program that the user can reach); awaitMakedb ends it.
pid_t startMakedb(const fs::path& folder, const std::vector<std::string>& arguments,
                  std::optional<uid_t> user = std::nullopt) {
    const std::string program = user ? copyOfMakedbIn(folder).string() : VEXO_MAKEDB;
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open((folder / "errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int out = ::open((folder / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0 || out < 0 ||
            ::dup2(out, STDOUT_FILENO) < 0 || ::chdir(folder.c_str()) != 0 ||
            (user &&
             (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0))) {
            ::_exit(127);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

// Waits for the run startMakedb began: its exit status (-1 for none) and standard error.
RunResult awaitMakedb(pid_t child, const fs::path& folder) {
    int status = 0;
    ::waitpid(child, &status, 0);
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = readBytes(folder / "errors.txt");
    result.out = readBytes(folder / "output.txt");
    fs::remove(folder / "errors.txt");
    fs::remove(folder / "output.txt");
    return result;
}

// The new file gets the old one's mode, owner and group: a database shared through its group
// stays shared, a private one stays private. A user who may not give the file away keeps the
// mode, and is told.
TEST_F(MakeDbFiles, TheNewFileKeepsTheOldOnesModeOwnerAndGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "files of other owners and groups, and a run as another user, need root "
                        "to set up";
    }
    const uid_t nobody = 65534;
    const gid_t users = 100;
    sandbox.writeFile("r.csv", publishedResults);
    sandbox.writeFile("new.csv", newResults);
    fs::permissions(sandbox.folder(), fs::perms::all);
    ASSERT_EQ(makedb({"out.db", "r.csv"}).exitCode, 0);
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        gid_t group;
        // The user who runs the tool; root but for the last.
        uid_t runner;
        uid_t ownerAfter;
        gid_t groupAfter;
        std::string note;
    };
    const std::string kept = "; the database it replaced is kept as out.db.previous\n";
    const Case cases[] = {
        {"shared with a group", 0660, 0, users, 0, 0, users, ""},
        {"private", 0600, 0, 0, 0, 0, 0, ""},
        {"another user's", 0640, nobody, nobody, 0, nobody, nobody, ""},
        {"run by a user who cannot give it away", 0666, 0, users, nobody, nobody, nobody,
         "vexo-makedb: note: the new out.db keeps the old one's mode, but belongs to this user "
         "and group: only the system's administrator can give it its owner and group\n"},
    };
    const fs::path file = sandbox.folder() / "out.db";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const std::vector<std::string> arguments = {"--replace", "out.db", "new.csv"};
        const RunResult made =
            c.runner == 0
                ? makedb(arguments)
                : awaitMakedb(startMakedb(sandbox.folder(), arguments, c.runner), sandbox.folder());
        ASSERT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(made.err, c.note);
        EXPECT_TRUE(made.out.ends_with(kept)) << made.out;
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        EXPECT_EQ(status.st_uid, c.ownerAfter);
        EXPECT_EQ(status.st_gid, c.groupAfter);
    }
}

// Ctrl-C (or a TERM) in the middle of a build: the building file goes, OUTPUT stays as it was
// (or stays missing), and the run says so. The build is caught in its middle by a FIFO as its
// input: the tool opens it only once the build has begun.
TEST_F(MakeDbFiles, AnInterruptedBuildLeavesNothingAndSaysSo) {
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::to_string(signal) + (existing ? " over out.db" : " new out.db"));
            Sandbox place;
            std::ofstream(place.folder() / "r.csv") << publishedResults;
            if (existing) {
                ASSERT_EQ(makedb({"out.db", "r.csv"}, place.folder()).exitCode, 0);
            }
            ASSERT_EQ(::mkfifo((place.folder() / "fifo.csv").c_str(), 0600), 0);
            const auto before = filesUnder(place.folder());
            const pid_t child =
                startMakedb(place.folder(),
                            existing ? std::vector<std::string>{"--replace", "out.db", "fifo.csv"}
                                     : std::vector<std::string>{"out.db", "fifo.csv"});
            // Opening blocks until the tool opens its end, in the middle of its build.
            const int input = ::open((place.folder() / "fifo.csv").c_str(), O_WRONLY);
            ASSERT_GE(input, 0);
            const std::string rows = header + "Cup,Final,1,9.50,Doe,Jane,F,USA\n";
            ASSERT_EQ(::write(input, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
            ::kill(child, signal);
            const RunResult interrupted = awaitMakedb(child, place.folder());
            ::close(input);
            EXPECT_EQ(interrupted.exitCode, 1);
            EXPECT_EQ(interrupted.err, existing ? "vexo-makedb: interrupted: nothing written; "
                                                  "out.db is as it was\n"
                                                : "vexo-makedb: interrupted: nothing written\n");
            EXPECT_EQ(filesUnder(place.folder()), before);
        }
    }
}

// The same while the run waits, holding the lock file, for a program that keeps OUTPUT open in
// WAL mode: the lock file goes too.
TEST_F(MakeDbFiles, AnInterruptWhileWaitingForReadersLeavesNoLockFile) {
    std::ofstream(sandbox.folder() / "r.csv") << publishedResults;
    ASSERT_EQ(makedb({"out.db", "r.csv"}).exitCode, 0);
    sqlite3* keeper = nullptr;
    ASSERT_EQ(sqlite3_open((sandbox.folder() / "out.db").c_str(), &keeper), SQLITE_OK);
    // A read transaction kept open: the run cannot take the file out of WAL mode meanwhile.
    ASSERT_EQ(sqlite3_exec(keeper, "PRAGMA journal_mode = WAL; BEGIN; SELECT count(*) FROM player",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Names only: reading a file of the database here would let go of the reader's locks, which
    // a process holds only until it closes any descriptor of the file.
    const auto namesUnder = [&] {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(sandbox.folder())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = namesUnder();
    const pid_t child = startMakedb(sandbox.folder(), {"--replace", "out.db", "r.csv"});
    // The lock file is there once the run holds it, and the wait for the reader is seconds long.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(sandbox.folder() / "out.db.lock") &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(sandbox.folder() / "out.db.lock"));
    // Past the moment the file is made and locked, well within the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, SIGINT);
    const RunResult interrupted = awaitMakedb(child, sandbox.folder());
    // Looked at before the reader closes, which takes its log and index away.
    EXPECT_EQ(namesUnder(), before);
    sqlite3_close(keeper);
    EXPECT_EQ(interrupted.exitCode, 1);
    EXPECT_EQ(interrupted.err, "vexo-makedb: interrupted: nothing written; out.db is as it was\n");
}

// Every write of a WAL database leaves it a WAL database, --replace too, and so does a write
// that is refused once it has begun.
TEST_F(MakeDbFiles, EveryWriteKeepsAWalDatabaseInWalMode) {
    sandbox.writeFile("r.csv", publishedResults);
    sandbox.writeFile("new.csv", newResults);
    sandbox.writeFile("broken.sql", "INSERT INTO nowhere VALUES (1);");
    const std::vector<std::string> writes[] = {
        {"--replace", "out.db", "new.csv"},
        {"--add", "out.db", "r.csv"},
        {"--update", "out.db", "new.csv"},
        {"--remove", "out.db", "Cup"},
        {"--replace", "out.db", "r.csv", "broken.sql"},
    };
    ASSERT_EQ(makedb({"out.db", "new.csv"}).exitCode, 0);
    executeSql(sandbox.folder() / "out.db", "PRAGMA journal_mode = WAL");
    for (const std::vector<std::string>& write : writes) {
        SCOPED_TRACE(write.back());
        const RunResult made = makedb(write);
        EXPECT_EQ(made.exitCode, write.back() == "broken.sql" ? 1 : 0) << made.err;
        EXPECT_EQ(queryValue(sandbox.folder() / "out.db", "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(queryValue(sandbox.folder() / "out.db", "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(leftBeside(sandbox.folder() / "out.db"), std::vector<std::string>{});
    }
}

// OUTPUT with other names (hard links): the new file takes this name only, and the run says
// so; OUTPUT.previous that is already one of them is the kept copy, with no note.
TEST_F(MakeDbFiles, OtherNamesOfOutputAreToldAndTheCopyThatIsOneOfThemStays) {
    sandbox.writeFile("r.csv", publishedResults);
    sandbox.writeFile("new.csv", newResults);
    const fs::path file = sandbox.folder() / "out.db";
    struct Case {
        const char* other;
        std::string note;
    };
    const Case cases[] = {
        {"copy.db",
         "vexo-makedb: note: out.db had 2 names; only this one holds the new database\n"},
        {"out.db.previous", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        fs::remove(sandbox.folder() / "out.db.previous");
        fs::remove(file);
        ASSERT_EQ(makedb({"out.db", "r.csv"}).exitCode, 0);
        const std::string before = readBytes(file);
        fs::create_hard_link(file, sandbox.folder() / c.other);
        const RunResult made = makedb({"--replace", "out.db", "new.csv"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(made.err, c.note);
        EXPECT_TRUE(made.out.ends_with("; the database it replaced is kept as out.db.previous\n"))
            << made.out;
        EXPECT_EQ(readBytes(sandbox.folder() / c.other), before);
        EXPECT_EQ(readBytes(sandbox.folder() / "out.db.previous"), before);
        EXPECT_EQ(queryValue(file, "SELECT count(*) FROM player"), "2");
        EXPECT_EQ(leftBeside(file), std::vector<std::string>{});
    }
}

// A co-user of a shared folder meets files of other users: refused before anything is made,
// with the cause and what to do, and nothing left behind that this user could not remove.
TEST_F(MakeDbFiles, FilesOfOtherUsersInASharedFolderAreRefusedWithTheirCause) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "files of another owner, and a run as another user, need root to set up";
    }
    const uid_t nobody = 65534;
    sandbox.writeFile("r.csv", publishedResults);
    fs::permissions(sandbox.folder(), fs::perms::all);
    struct Case {
        const char* what;
        // The folder's mode, and a lock file of root's left by a run that was stopped.
        mode_t folder;
        bool lockLeft;
        std::string message;
    };
    const Case cases[] = {
        {"a sticky folder", 01777, false,
         "vexo-makedb: out.db belongs to root, and its folder has the sticky bit (as /tmp has): "
         "only root, the folder's owner or the administrator may replace it; nothing written\n"},
        {"a lock file its user alone may read", 0777, true,
         "vexo-makedb: cannot open out.db.lock, which belongs to root and which this user may "
         "not read; unless a run of vexo-makedb is writing out.db, one that was stopped left "
         "it, and removing it lets the next run make it anew; nothing written\n"},
        {"a lock file its user alone may read, in a sticky folder", 01777, true,
         "vexo-makedb: out.db belongs to root, and its folder has the sticky bit (as /tmp has): "
         "only root, the folder's owner or the administrator may replace it; nothing written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path shared = sandbox.folder() / "shared";
        fs::remove_all(shared);
        fs::create_directory(shared);
        fs::copy_file(sandbox.folder() / "r.csv", shared / "r.csv");
        ASSERT_EQ(makedb({"out.db", "r.csv"}, shared).exitCode, 0);
        ASSERT_EQ(::chmod((shared / "out.db").c_str(), 0666), 0);
        if (c.lockLeft) {
            const mode_t saved = ::umask(077);
            const std::ofstream lock(shared / "out.db.lock");
            ::umask(saved);
        }
        copyOfMakedbIn(shared);
        ASSERT_EQ(::chmod(shared.c_str(), c.folder), 0);
        const auto before = filesUnder(shared);
        const RunResult made =
            awaitMakedb(startMakedb(shared, {"--replace", "out.db", "r.csv"}, nobody), shared);
        EXPECT_EQ(made.exitCode, 1);
        EXPECT_EQ(made.err, c.message);
        EXPECT_EQ(filesUnder(shared), before);
    }
}
#endif

}  // namespace
}  // namespace Vexo::testing
