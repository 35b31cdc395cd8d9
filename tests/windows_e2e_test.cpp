// What only the Windows programs do: text-mode standard streams, files held open without
// sharing, the command line in UTF-16 as the C runtime splits it, and file names as typed.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;

// Two competitors and one final, on the tables every end-to-end test builds.
const std::string fixtureSql =
    playerTable + matchTables +
    "INSERT INTO player (id, last_name, first_name, gender, country_code) VALUES (1, 'Zakharov', "
    "'Ilya', 'M', 'RUS'), (2, 'Qin', 'Kai', 'M', 'CHN');"
    "INSERT INTO Match VALUES (1, 'Final Test', 'Final');"
    "INSERT INTO Score VALUES (1, 1, 'Qin Kai', 1, '555.90'),"
    " (2, 1, 'Zakharov Ilya', 2, '541.75');";

const std::string playersAnswer =
    "Full Name:Qin Kai\nGender:M\nCountry:CHN\n-----\n"
    "Full Name:Zakharov Ilya\nGender:M\nCountry:RUS\n-----\n";
const std::string resultAnswer =
    "Full Name:Qin Kai\nRank:1\nScore:555.90\n-----\n"
    "Full Name:Zakharov Ilya\nRank:2\nScore:541.75\n-----\n";
const std::string errorAnswer = errorBlock;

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
    // The line read from its level on, whatever form the time stamp before it takes.
    const std::size_t level = logged.rawErr.find(logLevel);
    ASSERT_NE(level, std::string::npos) << logged.rawErr;
    EXPECT_GT(level, 0u) << logged.rawErr;
    EXPECT_EQ(logged.rawErr.substr(level), " [ERROR] File not found\r\n");
}

// Standard output as another program hands it over: a file it opened for writing only, or for
// reading and writing. Either takes the whole answer; the database, or a companion of it, under
// either takes nothing, and the log says which it is.
TEST(WindowsStreams, StandardOutputOnAFileOpenedForWritingOrAlsoReadingIsJudgedByTheFile) {
    Sandbox sandbox;
    sandbox.createDatabase(fixtureSql);
    sandbox.writeFile("commands.txt", "players\nresult final test\n");
    const std::string database = readBytes(sandbox.databaseFile());
    const fs::path companion = fs::path(sandbox.databaseFile()).concat("-journal");
    const std::string refused = "[ERROR] Failed to write to standard output: standard output is ";
    for (const bool readable : {false, true}) {
        SCOPED_TRACE(readable ? "read and write" : "write only");
        const fs::path out = sandbox.folder() / (readable ? "read-write.txt" : "write-only.txt");
        const RunResult answered = runProcessOnto(sandbox.executable(), {"commands.txt"}, "",
                                                  sandbox.folder(), out, readable);
        EXPECT_EQ(answered.exitCode, 0);
        EXPECT_EQ(answered.err, "");
        EXPECT_EQ(answered.rawOut, withCrLf(playersAnswer + resultAnswer));

        const RunResult ontoDatabase =
            runProcessOnto(sandbox.executable(), {"commands.txt"}, "", sandbox.folder(),
                           sandbox.databaseFile(), readable);
        EXPECT_EQ(ontoDatabase.exitCode, 0);
        EXPECT_EQ(logMessages(ontoDatabase.err),
                  std::vector<std::string>{refused + "the database file"});
        EXPECT_EQ(readBytes(sandbox.databaseFile()), database);

        const RunResult ontoCompanion = runProcessOnto(sandbox.executable(), {}, "players\n",
                                                       sandbox.folder(), companion, readable);
        EXPECT_EQ(logMessages(ontoCompanion.err),
                  std::vector<std::string>{refused + "the database's -journal file"});
        EXPECT_EQ(ontoCompanion.rawOut, "");
        fs::remove(companion);
    }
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

// Names as a user types them, in UTF-8, each with what a program that takes its arguments in the
// ANSI code page 1252 makes of it: "Ωmega" becomes "Omega" there (the best fit), and a character
// that has no look-alike in the code page becomes '?', which no file name may hold. The tests
// run with 1252 as the code page (the toolchain file sets the locale that gives it), so each
// look-alike is a file that such a program would read or overwrite instead.
struct TypedName {
    std::string name;
    std::string lookAlike;  // "" where the code page makes no valid name of it
};

std::string utf8(std::u8string_view text) {
    return {text.begin(), text.end()};
}

fs::path fromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

const TypedName typedNames[] = {
    {utf8(u8"\u03A9mega"), "Omega"},       {utf8(u8"\u03A9ut"), "Out"},
    {utf8(u8"\u5317\u4EAC 2008"), ""},     {utf8(u8"\u7B54\u6848"), ""},
    {utf8(u8"\U0001F3CA Ergebnisse"), ""}, {utf8(u8"Z\u00FCrich"), ""},
};

// A name that is no valid UTF-16: a lone high surrogate, written as the three bytes that the
// test harness turns into one (Windows takes it in a file name), and U+FFFD, the look-alike that
// a lenient conversion makes of it.
const std::string loneSurrogate = "\xED\xA0\x80";
const std::string replacementCharacter = utf8(u8"\uFFFD");

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void writeBytes(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(WindowsNames, TheCommandFileAnswerFileAndDatabaseFolderAreTheFilesNamed) {
    const std::string decoy = "result final test\n";
    for (const TypedName& typed : typedNames) {
        SCOPED_TRACE(typed.name);
        Sandbox sandbox;
        sandbox.createDatabase(fixtureSql);
        const std::string file = typed.name + ".txt";
        writeBytes(sandbox.folder() / fromUtf8(file), "players\n");
        std::vector<std::string> files = {file, sandbox.executable().filename().string(), "src"};
        if (!typed.lookAlike.empty()) {
            writeBytes(sandbox.folder() / (typed.lookAlike + ".txt"), decoy);
            files.push_back(typed.lookAlike + ".txt");
        }

        const RunResult read = sandbox.run({file});
        EXPECT_EQ(read.exitCode, 0);
        EXPECT_EQ(read.err, "");
        EXPECT_EQ(read.out, playersAnswer);

        sandbox.writeFile("commands.txt", "players\n");
        files.push_back("commands.txt");
        const RunResult written = sandbox.run({"commands.txt", file});
        EXPECT_EQ(written.exitCode, 0);
        EXPECT_EQ(written.out + written.err, "");
        EXPECT_EQ(readBytes(sandbox.folder() / fromUtf8(file)), playersAnswer);
        if (!typed.lookAlike.empty()) {
            EXPECT_EQ(sandbox.readFile(typed.lookAlike + ".txt"), decoy);
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(namesIn(sandbox.folder()), files);

        // The executable's own folder: its path comes as UTF-16 and reaches SQLite as UTF-8.
        const fs::path home = sandbox.folder() / fromUtf8(typed.name);
        fs::create_directories(home / "src" / "data");
        const fs::path program = home / sandbox.executable().filename();
        fs::copy_file(sandbox.executable(), program);
        executeSql(home / "src" / "data" / "diving.db", fixtureSql);
        const RunResult found = runProcess(program, {}, "players\n", sandbox.folder());
        EXPECT_EQ(found.exitCode, 0);
        EXPECT_EQ(found.err, "");
        EXPECT_EQ(found.out, playersAnswer);
    }
}

TEST(WindowsNames, ANameThatIsNoValidUtf16IsRefusedAndNoLookAlikeIsTouched) {
    Sandbox sandbox;
    sandbox.createDatabase(fixtureSql);
    sandbox.writeFile("commands.txt", "players\n");
    const fs::path lookAlike = sandbox.folder() / fromUtf8("Out" + replacementCharacter + ".txt");
    writeBytes(lookAlike, "players\n");
    const std::vector<std::string> before = namesIn(sandbox.folder());

    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"Out" + loneSurrogate + ".txt"},
         "[ERROR] Argument 1 is not valid UTF-16 (it holds a lone surrogate)"},
        {{"commands.txt", "Out" + loneSurrogate + ".txt"},
         "[ERROR] Argument 2 is not valid UTF-16 (it holds a lone surrogate)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult result = sandbox.run(c.arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(logMessages(result.err), std::vector<std::string>{c.message});
        EXPECT_EQ(namesIn(sandbox.folder()), before);
        EXPECT_EQ(readBytes(lookAlike), "players\n");
    }

    // An argument after the answer file is ignored, whatever it holds.
    const RunResult ignored =
        sandbox.run({"commands.txt", "answer.txt", "Out" + loneSurrogate + ".txt"});
    EXPECT_EQ(ignored.exitCode, 0);
    EXPECT_EQ(ignored.out + ignored.err, "");
    EXPECT_EQ(sandbox.readFile("answer.txt"), playersAnswer);
    fs::remove(sandbox.folder() / "answer.txt");

    const RunResult made = runProcess(VEXO_MAKEDB, {"Out" + loneSurrogate + ".db", "results.csv"},
                                      "", sandbox.folder());
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_EQ(made.out, "");
    EXPECT_EQ(made.err,
              "vexo-makedb: argument 1 is not valid UTF-16 (it holds a lone surrogate)\n");
    EXPECT_EQ(namesIn(sandbox.folder()), before);
}

// vexo-makedb with each name for OUTPUT (in a folder of that name), the results file and
// --check, against the same runs with a plain ASCII name: the same messages with the name in
// UTF-8, the same database, and no file beside them.
TEST(WindowsNames, VexoMakedbBuildsReadsAndChecksTheFilesNamed) {
    const std::string csv =
        "match_name,stage,rank,score,last_name,first_name,gender,country_code\n"
        "Final Test,Final,1,555.90,Zakharov,Ilya,M,RUS\n"
        "Final Test,Final,2,541.75,Qin,Kai,M,CHN\n";
    const auto runs = [&csv](const Sandbox& sandbox, const std::string& name) {
        const fs::path folder = sandbox.folder() / fromUtf8(name);
        fs::create_directory(folder);
        writeBytes(sandbox.folder() / fromUtf8(name + ".csv"), csv);
        const std::string output = name + "\\" + name + ".db";
        std::vector<RunResult> results;
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{output, name + " missing.csv"},
              std::vector<std::string>{output, name + ".csv"},
              std::vector<std::string>{"--check", output}}) {
            results.push_back(runProcess(VEXO_MAKEDB, arguments, "", sandbox.folder()));
        }
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{name + ".db"});
        // What vexo answers from the database that was built.
        fs::create_directories(sandbox.databaseFile().parent_path());
        std::error_code missing;
        fs::copy_file(folder / fromUtf8(name + ".db"), sandbox.databaseFile(),
                      fs::copy_options::overwrite_existing, missing);
        results.push_back(sandbox.run({}, "players\n"));
        return results;
    };
    const auto named = [](std::string text, const std::string& name) {
        for (std::size_t at; (at = text.find("Plain")) != std::string::npos;) {
            text.replace(at, 5, name);
        }
        return text;
    };
    Sandbox plainSandbox;
    const std::vector<RunResult> plain = runs(plainSandbox, "Plain");
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(plain[1].exitCode, 0) << plain[1].err;
    EXPECT_EQ(plain[2].exitCode, 0) << plain[2].out;
    EXPECT_EQ(plain[3].out, playersAnswer);

    for (const TypedName& typed : typedNames) {
        SCOPED_TRACE(typed.name);
        Sandbox sandbox;
        const std::vector<RunResult> results = runs(sandbox, typed.name);
        ASSERT_EQ(results.size(), plain.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(results[i].exitCode, plain[i].exitCode);
            EXPECT_EQ(results[i].rawOut, named(plain[i].rawOut, typed.name));
            EXPECT_EQ(results[i].rawErr, named(plain[i].rawErr, typed.name));
        }
        if (!typed.lookAlike.empty()) {
            EXPECT_FALSE(fs::exists(sandbox.folder() / typed.lookAlike));
            EXPECT_FALSE(fs::exists(sandbox.folder() / (typed.lookAlike + ".csv")));
        }
    }
}

}  // namespace
}  // namespace Vexo::testing
