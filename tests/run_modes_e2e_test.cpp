#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;

const std::string playersReport =
    "Full Name:LAST1 FIRST1\nGender:F\nCountry:AAA\n-----\n"
    "Full Name:LAST2 FIRST2\nGender:M\nCountry:BBB\n-----\n";

using Messages = std::vector<std::string>;

TEST(RunModes, EmptyStandardInputIsAnsweredWithTheErrorBlock) {
    Sandbox sandbox;
    const RunResult result = sandbox.run({}, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Error\n-----\n");
    EXPECT_EQ(result.err, "");
}

TEST(RunModes, MissingCommandFileIsLoggedWithTheExactLineShape) {
    Sandbox sandbox;
    const RunResult result = sandbox.run({"missing.txt"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    const std::regex line(
        "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4} \\[ERROR\\] File not found\r?\n");
    EXPECT_TRUE(std::regex_match(result.rawErr, line)) << result.rawErr;
}

// Every run here has a two-player database, so that a line that reaches a handler shows.
class RunMode : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.createDatabase(playerTable +
                               "INSERT INTO player (id, last_name, first_name, gender, "
                               "country_code) VALUES (2, 'LAST2', 'FIRST2', 'M', 'BBB'),"
                               " (1, 'LAST1', 'FIRST1', 'F', 'AAA');");
    }

    Sandbox sandbox;
};

TEST_F(RunMode, EachModeWritesTheWholeAnswerToItsOwnPlace) {
    const RunResult interactive = sandbox.runChecked({}, "players\n");
    EXPECT_EQ(interactive.out, playersReport);
    EXPECT_EQ(interactive.err, "");

    sandbox.writeFile("commands.txt", "players\nhello\nplayers\n");
    const RunResult toStdout = sandbox.runChecked({"commands.txt"});
    EXPECT_EQ(toStdout.out, playersReport + errorBlock + playersReport);
    EXPECT_EQ(toStdout.err, "");

    const RunResult toFile = sandbox.runChecked({"commands.txt", "answer.txt"});
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(toFile.err, "");
    // The file holds the bytes themselves: LF line ends on every platform.
    EXPECT_EQ(sandbox.readFile("answer.txt"), playersReport + errorBlock + playersReport);
}

// Standard output goes out many elements per system call: an answer of several such batches
// must come out whole and in order, as it does in the output file.
TEST_F(RunMode, ALongAnswerOnStandardOutputIsTheWholeAnswerInOrder) {
    std::string lines;
    std::string expected;
    for (int i = 0; i < 2500; ++i) {
        lines += i % 3 == 0 ? "hello\n" : "players\n";
        expected += i % 3 == 0 ? errorBlock : playersReport;
    }
    sandbox.writeFile("commands.txt", lines);
    EXPECT_EQ(sandbox.runChecked({"commands.txt"}).out, expected);
    sandbox.runChecked({"commands.txt", "answer.txt"});
    EXPECT_EQ(sandbox.readFile("answer.txt"), expected);
}

TEST_F(RunMode, StandardInputAnswersItsFirstLineOnly) {
    struct Case {
        const char* input;
        std::string out;
    };
    const Case cases[] = {
        {"players", playersReport},
        {"players\n", playersReport},
        {"players\r\n", playersReport},
        {"players\nplayers\n", playersReport},
        {"players\r\nhello\n", playersReport},
        {"hello\nplayers\n", errorBlock},
        {"\nplayers\n", errorBlock},
        // A CR is a line end only right before the LF.
        {"players\r", errorBlock},
        {"players\rplayers\n", errorBlock},
        {"players\r\r\n", errorBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.input));
        const RunResult result = sandbox.runChecked({}, c.input);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(RunMode, CommandFileLinesEndAtLfWithAnOptionalCrBeforeIt) {
    struct Case {
        const char* content;
        std::string out;
    };
    const Case cases[] = {
        {"players", playersReport},
        {"players\n", playersReport},
        {"hello\n\nplayers\n", errorBlock + errorBlock + playersReport},
        {"hello\n\nplayers", errorBlock + errorBlock + playersReport},
        {"players\r\nhello\r\nplayers\r\n", playersReport + errorBlock + playersReport},
        {"\n", errorBlock},
        {"\r\n", errorBlock},
        {"\n\n", errorBlock + errorBlock},
        // A lone CR, or one at the end of the file, belongs to the line.
        {"players\rplayers\n", errorBlock},
        {"players\r", errorBlock},
        {"players\n\r", playersReport + errorBlock},
        {"players\r\r\nplayers\n", errorBlock + playersReport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.content));
        sandbox.writeFile("commands.txt", c.content);
        const RunResult result = sandbox.runChecked({"commands.txt"});
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

// On Windows a Ctrl-Z ends the command file and standard input, as a text stream there ends
// them (some Windows editors still end a file with one); everywhere else it is a byte of its
// line like any other. Standard input answers its first line only, which a Ctrl-Z may end early.
TEST_F(RunMode, ACtrlZEndsTheInputOnWindowsOnly) {
    struct Answers {
        std::string fromFile;
        std::string fromStdin;
    };
    struct Case {
        const char* content;
        Answers windows;
        Answers elsewhere;
    };
    const Case cases[] = {
        {"players\n\x1A",
         {playersReport, playersReport},
         {playersReport + errorBlock, playersReport}},
        {"players\r\n\x1A\r\n",
         {playersReport, playersReport},
         {playersReport + errorBlock, playersReport}},
        {"players\n\x1Aplayers\nplayers\n",
         {playersReport, playersReport},
         {playersReport + errorBlock + playersReport, playersReport}},
        {"players\x1A\n", {playersReport, playersReport}, {errorBlock, errorBlock}},
        // The CR before the Ctrl-Z is then at the end of the input, and so part of the line.
        {"players\r\x1A\n", {errorBlock, errorBlock}, {errorBlock, errorBlock}},
        // A file that ends before its first line has no lines; standard input answers one.
        {"\x1Aplayers\n", {"", errorBlock}, {errorBlock, errorBlock}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.content));
#ifdef _WIN32
        const Answers& expected = c.windows;
#else
        const Answers& expected = c.elsewhere;
#endif
        sandbox.writeFile("commands.txt", c.content);
        const RunResult fromFile = sandbox.runChecked({"commands.txt"});
        EXPECT_EQ(fromFile.out, expected.fromFile);
        EXPECT_EQ(fromFile.err, "");
        const RunResult fromStdin = sandbox.runChecked({}, c.content);
        EXPECT_EQ(fromStdin.out, expected.fromStdin);
        EXPECT_EQ(fromStdin.err, "");
    }
}

// UTF-16 text as bytes, each code unit's two in the given order.
std::string utf16Bytes(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// Windows editors and shells begin a text with a byte order mark: a UTF-8 one is dropped, and
// UTF-16 in either byte order is read as the text it is, on every platform.
TEST(RunModes, AByteOrderMarkSaysHowTheCommandFileAndStandardInputAreRead) {
    Sandbox sandbox;
    sandbox.createDatabase(playerTable + matchTables +
                           "INSERT INTO player (id, last_name, first_name, gender, country_code) "
                           "VALUES (1, 'Zeta', 'Ann', 'F', 'AAA');"
                           "INSERT INTO Match VALUES (1, 'Copa Espa\u00F1a \U0001F3CA', 'Final');"
                           "INSERT INTO Score VALUES (1, 1, 'Zeta Ann', 1, '20.00');");
    // A name beyond ASCII, one beyond the first 65,536 code points, and both line ends.
    const std::u16string text = u"result copa espa\u00F1a \U0001F3CA\r\nplayers\n";
    const std::u8string_view utf8Text = u8"result copa espa\u00F1a \U0001F3CA\r\nplayers\n";
    const std::string utf8(utf8Text.begin(), utf8Text.end());
    const std::string both = oneCompetitorCup + oneCompetitorPlayers;
    struct Case {
        const char* name;
        std::string bytes;
        std::string fromFile;
        std::string fromStdin;
    };
    const Case cases[] = {
        {"no mark", utf8, both, oneCompetitorCup},
        {"UTF-8", "\xEF\xBB\xBF" + utf8, both, oneCompetitorCup},
        {"UTF-16 LE", "\xFF\xFE" + utf16Bytes(text, false), both, oneCompetitorCup},
        {"UTF-16 BE", "\xFE\xFF" + utf16Bytes(text, true), both, oneCompetitorCup},
        // Only a whole mark is one: the first bytes of one are the line's own.
        {"a mark cut short", "\xEF\xBBplayers\n", errorBlock, errorBlock},
        {"a mark's first byte alone on its line", "\xFF\nplayers\n",
         errorBlock + oneCompetitorPlayers, errorBlock},
        // What is no UTF-16 is read as U+FFFD: a lone surrogate, a byte left over at the end.
        {"UTF-16 that is not all valid",
         "\xFF\xFE" + utf16Bytes(u"players\n", false) + std::string("\x00\xD8", 2) +
             utf16Bytes(u"\nplayers\n", false) + "x",
         oneCompetitorPlayers + errorBlock + oneCompetitorPlayers + errorBlock,
         oneCompetitorPlayers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.writeFile("commands.txt", c.bytes);
        const RunResult fromFile = sandbox.runChecked({"commands.txt", "answer.txt"});
        EXPECT_EQ(fromFile.out + fromFile.err, "");
        EXPECT_EQ(sandbox.readFile("answer.txt"), c.fromFile);
        const RunResult fromStdin = sandbox.runChecked({}, c.bytes);
        EXPECT_EQ(fromStdin.out, c.fromStdin);
        EXPECT_EQ(fromStdin.err, "");
    }
}

TEST_F(RunMode, CommandFileThatGivesNoLinesLeavesAnEmptyOutputFile) {
    sandbox.writeFile("longer.txt", "an answer from an earlier run\n");
    struct Case {
        const char* prepare;  // what the command file is
        Messages messages;
    };
    const Case cases[] = {
        {"empty", {}},
        {"missing", {"[ERROR] File not found"}},
        {"folder", {"[ERROR] File not found"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prepare);
        const std::string prepare = c.prepare;
        const fs::path commands = sandbox.folder() / "commands";
        fs::remove_all(commands);
        if (prepare == "empty") {
            sandbox.writeFile("commands", "");
        } else if (prepare == "folder") {
            fs::create_directory(commands);
        }

        const RunResult toStdout = sandbox.runChecked({"commands"});
        EXPECT_EQ(toStdout.out, "");
        EXPECT_EQ(logMessages(toStdout.err), c.messages);

        // Zero bytes cannot be mapped, so the file is created (or emptied) and left so.
        for (const char* output : {"new.txt", "longer.txt"}) {
            const RunResult toFile = sandbox.runChecked({"commands", output});
            EXPECT_EQ(toFile.out, "");
            Messages expected = c.messages;
            expected.push_back("[ERROR] Failed to create file mapping");
            EXPECT_EQ(logMessages(toFile.err), expected);
            EXPECT_TRUE(fs::is_regular_file(sandbox.folder() / output));
            EXPECT_EQ(fs::file_size(sandbox.folder() / output), 0u);
        }
    }
}

TEST_F(RunMode, ReadOnlyCommandFileIsRead) {
    const fs::path commands = sandbox.writeFile("commands.txt", "players\n");
    fs::permissions(commands,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const RunResult result = sandbox.runChecked({"commands.txt"});
    EXPECT_EQ(result.out, playersReport);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sandbox.readFile("commands.txt"), "players\n");
}

TEST_F(RunMode, UnreadableCommandFileIsNotFound) {
    if (!sandbox.canMakeFilesUnreadable()) {
        GTEST_SKIP() << "this process reads files whatever their permissions (root, or a platform "
                        "whose permissions are only a read-only flag), so no command file can be "
                        "made unreadable here";
    }
    const fs::path commands = sandbox.writeFile("commands.txt", "players\n");
    fs::permissions(commands, fs::perms::none);
    const RunResult result = sandbox.runChecked({"commands.txt"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(logMessages(result.err), Messages{"[ERROR] File not found"});
}

TEST_F(RunMode, OutputFileIsReplacedByExactlyTheAnswer) {
    sandbox.writeFile("commands.txt", "hello\n");
    sandbox.writeFile("answer.txt", std::string(4096, 'x'));
    const RunResult result = sandbox.runChecked({"commands.txt", "answer.txt"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sandbox.readFile("answer.txt"), errorBlock);
}

TEST_F(RunMode, OutputFileInAMissingFolderIsNotCreated) {
    sandbox.writeFile("commands.txt", "players\n");
    const RunResult result = sandbox.runChecked({"commands.txt", "missing/answer.txt"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(logMessages(result.err), Messages{"[ERROR] Failed to create/open file"});
    EXPECT_FALSE(fs::exists(sandbox.folder() / "missing"));
}

TEST_F(RunMode, OutputFileMayBeTheCommandFile) {
    sandbox.writeFile("commands.txt", "players\nhello\n");
    const RunResult result = sandbox.runChecked({"commands.txt", "commands.txt"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sandbox.readFile("commands.txt"), playersReport + errorBlock);
}

TEST_F(RunMode, ArgumentsAfterTheSecondAreIgnored) {
    sandbox.writeFile("commands.txt", "players\n");
    sandbox.writeFile("third.txt", "left alone\n");
    const RunResult result =
        sandbox.runChecked({"commands.txt", "answer.txt", "third.txt", "missing/fourth.txt", ""});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sandbox.readFile("answer.txt"), playersReport);
    EXPECT_EQ(sandbox.readFile("third.txt"), "left alone\n");
    EXPECT_FALSE(fs::exists(sandbox.folder() / "missing"));
}

}  // namespace
}  // namespace Vexo::testing
