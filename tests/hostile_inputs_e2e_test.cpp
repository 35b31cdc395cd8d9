// Inputs that nobody should send and somebody will: command lines of any bytes, of any length,
// match names made to break SQL, and databases that are broken or built oddly. Whatever comes
// in, the run ends normally with exit status 0, the database keeps every byte (runChecked),
// and the answer is either right or absent, with a log line saying why.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;
using Messages = std::vector<std::string>;

std::string repeated(const std::string& text, std::size_t count) {
    std::string result;
    result.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        result += text;
    }
    return result;
}

// The text of an SQL string literal, without its outer quotes.
std::string sqlQuoted(const std::string& text) {
    std::string quoted;
    for (const char c : text) {
        quoted += c == '\'' ? "''" : std::string(1, c);
    }
    return quoted;
}

class HostileInput : public ::testing::Test {
protected:
    void SetUp() override { sandbox.createDatabase(oneCompetitorSql); }

    RunResult answer(const std::string& commands) const {
        sandbox.writeFile("commands.txt", commands);
        return sandbox.runChecked({"commands.txt"});
    }

    Sandbox sandbox;
};

TEST_F(HostileInput, LinesOfAnyBytesAreAnsweredOneByOne) {
    using namespace std::string_literals;
    struct Case {
        std::string line;
        std::string answer;
    };
    const Case cases[] = {
        {"players\0"s, errorBlock},
        {"\0players"s, errorBlock},
        {"pla\0yers"s, errorBlock},
        // A NUL is a character of the match name like any other: no match is named so.
        {"result Cup\0"s, notAvailable},
        {"result C\0up"s, notAvailable},
        {"result Cup\0 detail"s, notAvailable},
        {"result \0"s, notAvailable},
        {"result \xff\xfe\xfd", notAvailable},
        {"result \xc3", notAvailable},
        {"result Cup\xc3", notAvailable},
        {"\xef\xbb\xbfplayers", errorBlock},
        {"\xef\xbb\xbfresult Cup", errorBlock},
        {"\x1b[2Jplayers", errorBlock},
        {"result \x1b[31mCup", notAvailable},
        {"\x7f\x80\x81\xfe\xff", errorBlock},
        {"result Cup\r\r", notAvailable},
        {"\r", errorBlock},
        {"\t", errorBlock},
        // The line after all of them is still read as it should be.
        {"result cUP", oneCompetitorCup},
        {"players", oneCompetitorPlayers},
    };
    std::string commands;
    std::string expected;
    for (const Case& c : cases) {
        commands += c.line + "\n";
        expected += c.answer;
    }
    const RunResult result = answer(commands);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");

    // Standard input takes such a line up to its LF, NULs and all.
    const RunResult interactive = sandbox.runChecked({}, "result Cup\0x\nplayers\n"s);
    EXPECT_EQ(interactive.out, notAvailable);
    EXPECT_EQ(interactive.err, "");
}

TEST_F(HostileInput, BinaryGarbageIsAnErrorBlockPerLine) {
    // A megabyte of random bytes in which no line begins with the first letter of a command,
    // so that every line is malformed and the count of lines fixes the whole answer. No Ctrl-Z
    // either: on Windows it ends the input (RunMode.ACtrlZEndsTheInputOnWindowsOnly).
    std::mt19937 random(20260101);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string garbage(1 << 20, '\0');
    std::size_t lines = 0;
    bool lineStart = true;
    for (char& c : garbage) {
        c = static_cast<char>(byte(random));
        if ((lineStart && (c == 'p' || c == 'r')) || c == '\x1A') {
            c = '#';
        }
        lineStart = c == '\n';
        lines += lineStart ? 1 : 0;
    }
    if (!lineStart) {
        ++lines;
    }
    ASSERT_GT(lines, 1000u);
    sandbox.writeFile("garbage.bin", garbage);

    const RunResult toStdout = sandbox.runChecked({"garbage.bin"});
    EXPECT_EQ(toStdout.out, repeated(errorBlock, lines));
    EXPECT_EQ(toStdout.err, "");

    const RunResult toFile = sandbox.runChecked({"garbage.bin", "answer.txt"});
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(toFile.err, "");
    EXPECT_EQ(sandbox.readFile("answer.txt"), repeated(errorBlock, lines));
}

TEST_F(HostileInput, TenMegabyteLinesAreAnsweredLikeShortOnes) {
    const std::string longName(10 << 20, 'x');
    // A name of 10 MB, plain and in detail; a line of 10 MB that is no command; a 10 MB name
    // that ends in a real match's name; and a short line after them all.
    const RunResult result =
        answer("result " + longName + "\n" + "result " + longName + " detail\n" + longName + "\n" +
               "result " + longName + "Cup\n" + "result Cup\n");
    EXPECT_EQ(result.out,
              notAvailable + notAvailable + errorBlock + notAvailable + oneCompetitorCup);
    EXPECT_EQ(result.err, "");

    const RunResult interactive = sandbox.runChecked({}, "result " + longName + " detail\n");
    EXPECT_EQ(interactive.out, notAvailable);
    EXPECT_EQ(interactive.err, "");
}

TEST_F(HostileInput, FiftyMegabyteCommandFileIsAnsweredWhole) {
    // Half a million lines of one unknown match: one query, and one answer per line.
    const std::string line = "result " + std::string(92, 'm') + "\n";
    const std::size_t count = (50u << 20) / line.size();
    sandbox.writeFile("commands.txt", repeated(line, count));
    ASSERT_GE(fs::file_size(sandbox.folder() / "commands.txt"), (50u << 20) - 100);

    const RunResult result = sandbox.runChecked({"commands.txt", "answer.txt"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    const std::string written = sandbox.readFile("answer.txt");
    EXPECT_EQ(written.size(), count * notAvailable.size());
    EXPECT_EQ(written, repeated(notAvailable, count));
}

// Stored names that look like SQL or like LIKE patterns match themselves (ASCII letters folded)
// and nothing else: the name is a bound value, compared with "=".
TEST_F(HostileInput, MatchNamesMadeOfSqlMatchOnlyThemselves) {
    const char* const stored[] = {
        "O'Brien's Cup", "100% _Open_", "Semi; Colon -- Cup", "Slash /* Cup */",
        "Back\\slash",   "\"Quoted\"",  "?1 :name @x $y",
    };
    std::string sql;
    int id = 10;
    for (const char* name : stored) {
        sql += "INSERT INTO Match VALUES (" + std::to_string(id) + ", '" + sqlQuoted(name) +
               "', 'Final');";
        sql += "INSERT INTO Score VALUES (" + std::to_string(id) + ", " + std::to_string(id) +
               ", 'P" + std::to_string(id) + "', 1, '1.00');";
        ++id;
    }
    executeSql(sandbox.databaseFile(), sql);
    auto block = [](int player) {
        return "Full Name:P" + std::to_string(player) + "\nRank:1\nScore:1.00\n-----\n";
    };

    struct Case {
        std::string name;
        std::string answer;
    };
    const Case cases[] = {
        {"o'brien's cup", block(10)},
        {"O'Brien''s Cup", notAvailable},
        {"O'Brien", notAvailable},
        {"100% _OPEN_", block(11)},
        {"100%", notAvailable},
        {"100x _Open_", notAvailable},
        {"100% xOpenx", notAvailable},
        {"%", notAvailable},
        {"_", notAvailable},
        {"C_p", notAvailable},
        {"%Cup%", notAvailable},
        {"semi; colon -- cup", block(12)},
        {"Semi; Colon ", notAvailable},
        {"Semi", notAvailable},
        {"slash /* cup */", block(13)},
        {"Slash ", notAvailable},
        {"back\\slash", block(14)},
        {"back\\\\slash", notAvailable},
        {"\"quoted\"", block(15)},
        {"Quoted", notAvailable},
        {"?1 :NAME @X $Y", block(16)},
        {"?1", notAvailable},
        {"Cup'; DELETE FROM Score; --", notAvailable},
        {"Cup", oneCompetitorCup},
    };
    std::string commands;
    std::string expected;
    for (const Case& c : cases) {
        commands += "result " + c.name + "\n";
        expected += c.answer;
    }
    commands += "players\n";
    expected += oneCompetitorPlayers;
    const RunResult result = answer(commands);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
}

// A database whose file is broken or is no file at all: every query fails, the failure is
// logged, and nothing wrong is answered. The players query ends the run, so it comes last.
TEST(HostileDatabase, BrokenFilesGiveLogLinesAndNoAnswer) {
    const std::string sample = readBytes(sampleDatabase());
    ASSERT_GT(sample.size(), 8192u);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::mt19937 random(7);
    std::string afterHeader = sample.substr(0, 100);
    for (int i = 0; i < 8000; ++i) {
        afterHeader += static_cast<char>(random());
    }
    const Case cases[] = {
        {"cut after its first page", sample.substr(0, 4096)},
        {"cut in the middle of a page", sample.substr(0, sample.size() / 2 + 123)},
        {"cut to its header", sample.substr(0, 100)},
        {"zero bytes", ""},
        {"a valid header and random pages", afterHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        fs::create_directories(sandbox.databaseFile().parent_path());
        sandbox.writeFile("src/data/diving.db", c.bytes);
        sandbox.writeFile("commands.txt", "result Men's 3m Springboard London 2012\nplayers\n");
        const RunResult result = sandbox.runChecked({"commands.txt"});
        EXPECT_EQ(result.out, "");
        const Messages messages = logMessages(result.err);
        ASSERT_EQ(messages.size(), 2u) << result.err;
        EXPECT_TRUE(messages[0].starts_with("[ERROR] Error while executing query: SQL error: "))
            << messages[0];
        EXPECT_TRUE(messages[1].starts_with("[ERROR] SQL error: ")) << messages[1];
    }
}

// Something that is no file in place of the database: it cannot be opened, which is logged
// once; every query then fails for want of a connection, and the thing is left as it was.
TEST(HostileDatabase, NoFileInPlaceOfTheDatabaseIsLeftAsItWas) {
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
        bool (*unchanged)(const fs::path&);
    };
    const Case cases[] = {
        {"a directory", [](const fs::path& path) { fs::create_directory(path); },
         [](const fs::path& path) { return fs::is_directory(path) && fs::is_empty(path); }},
#ifndef _WIN32
        // Opening a FIFO for reading would wait for a writer for ever if anything waited.
        {"a FIFO", [](const fs::path& path) { ::mkfifo(path.c_str(), 0600); },
         [](const fs::path& path) { return fs::is_fifo(path); }},
        {"a link to itself", [](const fs::path& path) { fs::create_symlink(path, path); },
         [](const fs::path& path) { return fs::read_symlink(path) == path; }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        fs::create_directories(sandbox.databaseFile().parent_path());
        c.make(sandbox.databaseFile());
        sandbox.writeFile("commands.txt", "result Cup\nresult Cup detail\nplayers\n");
        // run(), not runChecked(): there are no bytes to compare, only the thing itself.
        const RunResult result = sandbox.run({"commands.txt"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "");
        const Messages messages = logMessages(result.err);
        ASSERT_EQ(messages.size(), 4u) << result.err;
        EXPECT_TRUE(messages[0].starts_with("[ERROR] Can't open database: ")) << messages[0];
        EXPECT_TRUE(messages[1].starts_with("[ERROR] Error while executing query: SQL error: "));
        EXPECT_TRUE(messages[2].starts_with("[ERROR] Error while executing query: SQL error: "));
        EXPECT_TRUE(messages[3].starts_with("[ERROR] SQL error: "));
        EXPECT_TRUE(c.unchanged(sandbox.databaseFile()));
    }
}

// Reading needs no write access to the file or its folder. (For root the permissions change
// nothing, and the answer must be the same.)
TEST_F(HostileInput, ReadOnlyDatabaseAndFolderAreReadAsUsual) {
    const fs::path folder = sandbox.databaseFile().parent_path();
    fs::permissions(sandbox.databaseFile(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const RunResult result = answer("players\nresult Cup\n");
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(result.out, oneCompetitorPlayers + oneCompetitorCup);
    EXPECT_EQ(result.err, "");
    // Not even a journal was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(HostileDatabase, SchemaWithMissingColumns) {
    struct Case {
        const char* name;
        std::string sql;
        std::string commands;
        std::string answer;
        Messages log;
    };
    const Case cases[] = {
        // The players query reads five positions whatever the table has: missing ones are empty.
        {"player with three columns",
         "CREATE TABLE player (id INTEGER, last_name TEXT, country_code TEXT);"
         "INSERT INTO player VALUES (1, 'Solo', 'AAA');",
         "players\n",
         "Full Name:Solo AAA\nGender:\nCountry:\n-----\n",
         {}},
        {"player without the columns it is sorted by",
         "CREATE TABLE player (id INTEGER, last_name TEXT, first_name TEXT, gender TEXT,"
         " country TEXT);"
         "INSERT INTO player VALUES (1, 'Solo', 'One', 'F', 'AAA');",
         "players\n",
         "",
         {"[ERROR] SQL error: no such column: country_code"}},
        {"Score without score_text",
         "CREATE TABLE Match (match_id INTEGER, match_name TEXT, match_type TEXT);"
         "CREATE TABLE Score (match_id INTEGER, player_name TEXT, rank INTEGER);"
         "INSERT INTO Match VALUES (1, 'Cup', 'Final');"
         "INSERT INTO Score VALUES (1, 'P1', 1);",
         "result Cup\nresult Cup detail\n",
         notAvailable + notAvailable,
         {"[ERROR] Error while executing query: SQL error: no such column: score_text",
          "[ERROR] Error while executing query: SQL error: no such column: score_text"}},
        {"Match without match_type",
         "CREATE TABLE Match (match_id INTEGER, match_name TEXT);"
         "CREATE TABLE Score (match_id INTEGER, player_name TEXT, rank INTEGER,"
         " score_text TEXT);",
         "result Cup\n",
         notAvailable,
         {"[ERROR] Error while executing query: SQL error: no such column: match_type"}},
        // A column name in both tables makes the unprefixed names ambiguous.
        {"player_name in Match too",
         "CREATE TABLE Match (match_id INTEGER, match_name TEXT, match_type TEXT,"
         " player_name TEXT);"
         "CREATE TABLE Score (match_id INTEGER, player_name TEXT, rank INTEGER,"
         " score_text TEXT);",
         "result Cup\n",
         notAvailable,
         {"[ERROR] Error while executing query: SQL error: ambiguous column name: player_name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        sandbox.createDatabase(c.sql);
        sandbox.writeFile("commands.txt", c.commands);
        const RunResult result = sandbox.runChecked({"commands.txt"});
        EXPECT_EQ(result.out, c.answer);
        EXPECT_EQ(logMessages(result.err), c.log);
    }
}

// SQLite's messages quote the schema, and a schema is whatever the program that wrote the file
// put there: a line feed or an escape sequence in it must not forge log lines or reach the
// terminal raw. Each failure stays one line.
TEST(HostileDatabase, SchemaTextCannotForgeLogLines) {
    Sandbox sandbox;
    sandbox.createDatabase(
        playerTable +
        "PRAGMA writable_schema = ON;"
        "INSERT INTO sqlite_master VALUES ('table', 'x' || char(10) ||"
        " 'Mon Jan 01 00:00:00 2024 [ERROR] File not found' || char(13, 27) || '[2J', 'x', 0,"
        " 'CREATE TABLE x (');");
    sandbox.writeFile("commands.txt", "result Cup\nplayers\n");
    const RunResult result = sandbox.runChecked({"commands.txt"});
    EXPECT_EQ(result.out, "");
    const Messages messages = logMessages(result.err);
    ASSERT_EQ(messages.size(), 2u) << result.err;
    EXPECT_TRUE(messages[0].starts_with(
        "[ERROR] Error while executing query: SQL error: malformed database schema (x"))
        << messages[0];
    EXPECT_TRUE(messages[1].starts_with("[ERROR] SQL error: malformed database schema (x"))
        << messages[1];
    for (const std::string& message : messages) {
        // The quoted name is all there, its control characters written as escapes.
        EXPECT_NE(message.find("(x\\nMon Jan 01 00:00:00 2024 [ERROR] File not found\\r\\x1B[2J)"),
                  std::string::npos)
            << message;
    }
}

}  // namespace
}  // namespace Vexo::testing
