// What only the Windows program does: text-mode standard streams, files held open without
// sharing, the command line as the C runtime splits it, and the executable's path in UTF-16.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;

const std::string fixtureSql = R"(
CREATE TABLE player (id INTEGER PRIMARY KEY, last_name TEXT, first_name TEXT, gender TEXT,
                     country_code TEXT);
CREATE TABLE Match (match_id INTEGER PRIMARY KEY, match_name TEXT, match_type TEXT);
CREATE TABLE Score (score_id INTEGER PRIMARY KEY, match_id INTEGER, player_name TEXT,
                    rank INTEGER, score_text TEXT);
INSERT INTO player VALUES (1, 'Zakharov', 'Ilya', 'M', 'RUS'), (2, 'Qin', 'Kai', 'M', 'CHN');
INSERT INTO Match VALUES (1, 'Final Test', 'Final');
INSERT INTO Score VALUES (1, 1, 'Ilya Zakharov', 1, '555.90'), (2, 1, 'Kai Qin', 2, '541.75');
)";

const std::string playersAnswer =
    "Full Name:Qin Kai\nGender:M\nCountry:CHN\n-----\n"
    "Full Name:Zakharov Ilya\nGender:M\nCountry:RUS\n-----\n";
const std::string resultAnswer =
    "Full Name:Ilya Zakharov\nRank:1\nScore:555.90\n-----\n"
    "Full Name:Kai Qin\nRank:2\nScore:541.75\n-----\n";
const std::string errorAnswer = "Error\n-----\n";

std::string withCrLf(const std::string& text) {
    std::string crlf;
    for (const char character : text) {
        if (character == '\n') {
            crlf += '\r';
        }
        crlf += character;
    }
    return crlf;
}

TEST(WindowsStreams, StandardOutputAndErrorWriteEachLineFeedAsCrLfButTheOutputFileDoesNot) {
    Sandbox sandbox;
    sandbox.createDatabase(fixtureSql);
    sandbox.writeFile("commands.txt", "players\nresult final test\nhello\n");
    const std::string answer = playersAnswer + resultAnswer + errorAnswer;

    const RunResult toStdout = sandbox.run({"commands.txt"});
    EXPECT_EQ(toStdout.exitCode, 0);
    EXPECT_EQ(toStdout.rawOut, withCrLf(answer));

    const RunResult toFile = sandbox.run({"commands.txt", "answer.txt"});
    EXPECT_EQ(toFile.exitCode, 0);
    EXPECT_EQ(toFile.rawOut, "");
    EXPECT_EQ(sandbox.readFile("answer.txt"), answer);

    const RunResult logged = sandbox.run({"missing.txt"});
    ASSERT_GT(logged.rawErr.size(), 25u);
    EXPECT_EQ(logged.rawErr.substr(24), " [ERROR] File not found\r\n");
}

TEST(WindowsStreams, CrLfLineEndsAreReadAsLineEnds) {
    struct Case {
        const char* name;
        std::string commandFile;  // empty: the line comes from standard input
        std::string input;
        std::string answer;
    };
    const Case cases[] = {
        {"command file in CR LF", "players\r\nresult final test\r\nresult \r\nplayers", "",
         playersAnswer + resultAnswer + errorAnswer + playersAnswer},
        {"command file with both line ends", "result final test\nplayers\r\n", "",
         resultAnswer + playersAnswer},
        {"standard input in CR LF", "", "result final test\r\n", resultAnswer},
    };
    Sandbox sandbox;
    sandbox.createDatabase(fixtureSql);
    for (const Case& c : cases) {
        std::vector<std::string> arguments;
        if (!c.commandFile.empty()) {
            sandbox.writeFile("commands.txt", c.commandFile);
            arguments = {"commands.txt", "answer.txt"};
        }
        const RunResult result = sandbox.run(arguments, c.input);
        EXPECT_EQ(result.exitCode, 0) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
        EXPECT_EQ(c.commandFile.empty() ? result.out : sandbox.readFile("answer.txt"), c.answer)
            << c.name;
    }
}

TEST(WindowsOutputFile, AFileThatAnotherProcessHoldsWithoutSharingIsLeftAlone) {
    Sandbox sandbox;
    sandbox.createDatabase(fixtureSql);
    sandbox.writeFile("commands.txt", "players\n");
    const fs::path held = sandbox.writeFile("answer.txt", "an earlier answer\n");

    // This test process is the other process: it keeps the file open, sharing nothing.
    const HANDLE holder = ::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const RunResult result = sandbox.run({"commands.txt", "answer.txt"});
    ::CloseHandle(holder);

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(logMessages(result.err),
              std::vector<std::string>{"[ERROR] Failed to create/open file"});
    EXPECT_EQ(sandbox.readFile("answer.txt"), "an earlier answer\n");
}

TEST(WindowsCommandLine, WildcardsInThePathsAreNotExpanded) {
    Sandbox sandbox;
    sandbox.createDatabase(fixtureSql);
    sandbox.writeFile("commands.txt", "players\n");
    for (const std::string pattern : {"*.txt", "command?.txt", "c*"}) {
        const RunResult result = sandbox.run({pattern});
        EXPECT_EQ(result.out, "") << pattern;
        EXPECT_EQ(logMessages(result.err), std::vector<std::string>{"[ERROR] File not found"})
            << pattern;
    }
}

TEST(WindowsDatabasePath, IsFoundThroughAFolderNameOutsideAscii) {
    // The executable's path comes as UTF-16 and reaches SQLite as UTF-8: a lossy step on the way
    // (the ANSI code page, say) would name a folder that is not there.
    Sandbox sandbox;
    const fs::path home = sandbox.folder() / fs::path(u8"Ergebnisse Zürich 東京 🏊");
    fs::create_directories(home / "src" / "data");
    const fs::path program = home / sandbox.executable().filename();
    fs::copy_file(sandbox.executable(), program);
    executeSql(home / "src" / "data" / "diving.db", fixtureSql);

    const RunResult result = runProcess(program, {}, "players\n", sandbox.folder());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, playersAnswer);
}

}  // namespace
}  // namespace Vexo::testing
