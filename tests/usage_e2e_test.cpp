// --help and --version, for vexo and vexo-makedb: only as the one argument, and a command file
// of that name is still reachable as ./--help.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

namespace Vexo::testing {
namespace {

TEST(Usage, HelpAndVersionAloneAnswerOnStandardOutput) {
    Sandbox sandbox;
    for (const auto& [program, name] :
         {std::pair{sandbox.executable(), std::string("vexo")},
          std::pair{std::filesystem::path(VEXO_MAKEDB), std::string("vexo-makedb")}}) {
        SCOPED_TRACE(name);
        const RunResult help = runProcess(program, {"--help"}, "", sandbox.folder());
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.starts_with("Usage: " + name + " ")) << help.out;
        EXPECT_EQ(help.err, "");
        const RunResult version = runProcess(program, {"--version"}, "", sandbox.folder());
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, name + " " VEXO_VERSION "\n");
        EXPECT_EQ(version.err, "");
    }
}

#ifndef _WIN32
// A path in single quotes for the shell. Appended piece by piece: GCC 12 takes "'" + a string
// for an overlapping copy and warns of it.
std::string quoted(const std::string& path) {
    std::string shell = "'";
    shell += path;
    shell += '\'';
    return shell;
}

// A script that asks for the usage or the version must not take nothing for an answer: a full
// disk, or a standard output that is closed, fails the run with a message.
TEST(Usage, AFailedWriteOfHelpOrVersionIsSaidAndFails) {
    Sandbox sandbox;
    struct Program {
        std::string command;
        // vexo says it in its log, vexo-makedb in a line of its own.
        bool logged;
        std::string message;
    };
    const Program programs[] = {
        {shellProgram(sandbox), true, "[ERROR] Failed to write to standard output"},
        {quoted(VEXO_MAKEDB), false, "vexo-makedb: cannot write to standard output\n"},
    };
    for (const Program& program : programs) {
        for (const std::string argument : {"--help", "--version"}) {
            for (const std::string redirection : {">/dev/full", ">&-"}) {
                SCOPED_TRACE(program.command + " " + argument + " " + redirection);
                const RunResult result =
                    runShell(sandbox, program.command + " " + argument + " " + redirection);
                EXPECT_EQ(result.exitCode, 1);
                EXPECT_EQ(result.out, "");
                if (program.logged) {
                    EXPECT_EQ(logMessages(result.err), std::vector<std::string>{program.message});
                } else {
                    EXPECT_EQ(result.err, program.message);
                }
            }
        }
    }
}

// The same for vexo-makedb's other answers: --list and --check, and the line a write ends with,
// whose database is in place all the same. A pipe whose reader has gone is a failed write too,
// not a signal that ends the run unsaid.
TEST(Usage, AnAnswerOrSummaryOfVexoMakedbThatCannotBeWrittenIsSaidAndFails) {
    Sandbox sandbox;
    const std::string makedb = quoted(VEXO_MAKEDB) + ' ';
    const std::string results = quoted(VEXO_RESULTS_CSV);
    ASSERT_EQ(runShell(sandbox, makedb + "made.db " + results).exitCode, 0);
    const struct {
        std::string arguments;
        std::string message;
    } runs[] = {
        {"--list made.db", "vexo-makedb: cannot write to standard output\n"},
        {"--check made.db", "vexo-makedb: cannot write to standard output\n"},
        {"--replace made.db " + results,
         "vexo-makedb: cannot write to standard output; made.db was written all the same\n"},
    };
    for (const auto& run : runs) {
        for (const std::string redirection : {">/dev/full", ">&-"}) {
            SCOPED_TRACE(run.arguments + " " + redirection);
            const RunResult result = runShell(sandbox, makedb + run.arguments + " " + redirection);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, run.message);
        }
        SCOPED_TRACE(run.arguments + " into a pipe nobody reads");
        // The reader is gone before the first write: the write meets a closed pipe.
        const RunResult piped = runShell(sandbox, "{ sleep 0.2; " + makedb + run.arguments +
                                                      "; echo \"status $?\" >&2; } | true");
        EXPECT_EQ(piped.err, run.message + "status 1\n");
    }
    // Each write did what it said: the database is whole and --check finds it so.
    EXPECT_EQ(runShell(sandbox, makedb + "--check made.db").exitCode, 0);
}

// Started with standard streams closed, vexo-makedb opens none of its own files in their
// place: the note it writes to a closed standard error goes nowhere, never into the lock file
// or over the database it builds.
TEST(Usage, VexoMakedbStartedWithStandardStreamsClosedWritesNothingIntoItsFiles) {
    Sandbox sandbox;
    const std::string makedb = quoted(VEXO_MAKEDB) + ' ';
    // Rows of empty fields are skipped with a note on standard error.
    sandbox.writeFile("notes.csv", readBytes(VEXO_RESULTS_CSV) + ",,,,,,,\n");
    const RunResult reference = runShell(sandbox, makedb + "reference.db notes.csv");
    ASSERT_EQ(reference.exitCode, 0);
    ASSERT_NE(reference.err.find("note:"), std::string::npos) << reference.err;
    const std::string listed = runShell(sandbox, makedb + "--list reference.db").out;
    const struct {
        std::string closed;
        // A summary that cannot be written fails the run, the database in place all the same.
        int exitCode;
    } cases[] = {{"<&- 2>&-", 0}, {"2>&-", 0}, {"<&- >&- 2>&-", 1}};
    for (const auto& [closed, exitCode] : cases) {
        SCOPED_TRACE(closed);
        const RunResult built = runShell(sandbox, makedb + "out.db notes.csv " + closed);
        EXPECT_EQ(built.exitCode, exitCode) << built.err;
        const RunResult checked = runShell(sandbox, makedb + "--check out.db");
        EXPECT_EQ(checked.exitCode, 0) << checked.out;
        EXPECT_EQ(runShell(sandbox, makedb + "--list out.db").out, listed);
        EXPECT_EQ(leftBeside(sandbox.folder() / "out.db"), std::vector<std::string>{});
        std::filesystem::remove(sandbox.folder() / "out.db");
    }
}
#endif

TEST(Usage, ElsewhereTheWordsKeepTheirMeaning) {
    Sandbox sandbox;
    sandbox.writeFile("--help", "hello\n");
    // With a second argument --help is the command file again, and ./--help always is.
    EXPECT_EQ(sandbox.runChecked({"--help", "answer.txt"}).err, "");
    EXPECT_EQ(sandbox.readFile("answer.txt"), "Error\n-----\n");
    EXPECT_EQ(sandbox.runChecked({"./--help"}).out, "Error\n-----\n");
    EXPECT_EQ(sandbox.runChecked({"--version", "answer.txt"}).exitCode, 0);
    EXPECT_EQ(sandbox.readFile("answer.txt"), "");

    const RunResult unknown = runProcess(VEXO_MAKEDB, {"--check"}, "", sandbox.folder());
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "vexo-makedb: --check needs one DATABASE\nTry vexo-makedb --help\n");
}

// Every name in the folder with its bytes.
std::vector<std::pair<std::string, std::string>> folderContents(const std::filesystem::path& at) {
    std::vector<std::pair<std::string, std::string>> contents;
    for (const auto& entry : std::filesystem::directory_iterator(at)) {
        contents.emplace_back(entry.path().filename().string(),
                              entry.is_regular_file() ? readBytes(entry.path()) : "");
    }
    std::sort(contents.begin(), contents.end());
    return contents;
}

// A mistake in vexo-makedb's arguments is one line that says what is wrong, and where the usage
// is; exit status 2, and nothing made or changed.
TEST(Usage, AMistakeInTheArgumentsOfVexoMakedbIsOneLineThatSaysWhatIsWrong) {
    Sandbox sandbox;
    const std::filesystem::path& folder = sandbox.folder();
    sandbox.writeFile("r.csv", readBytes(VEXO_RESULTS_CSV));
    ASSERT_EQ(runProcess(VEXO_MAKEDB, {"season.db", "r.csv"}, "", folder).exitCode, 0);
    const struct {
        std::vector<std::string> arguments;
        std::string mistake;
    } cases[] = {
        {{"--add", "season.db"}, "--add needs OUTPUT and at least one FILE"},
        {{"--remove", "season.db"}, "--remove needs OUTPUT and at least one MATCH"},
        {{"season.db"}, "a new database needs OUTPUT and at least one FILE"},
        {{}, "a new database needs OUTPUT and at least one FILE"},
        {{"-add", "season.db", "r.csv"}, "unknown option -add; did you mean --add?"},
        {{"--Add", "season.db", "r.csv"}, "unknown option --Add; did you mean --add?"},
        {{"-r", "season.db", "r.csv"}, "unknown option -r; did you mean --replace or --remove?"},
        {{"--list"}, "--list needs one DATABASE"},
        {{"season.db", "--add", "r.csv"}, "--add comes first: vexo-makedb --add season.db FILE..."},
        {{"season.db", "--list"}, "--list comes first: vexo-makedb --list season.db"},
        {{"--add", "--update", "season.db", "r.csv"}, "--update cannot be given with --add"},
        {{"--help", "season.db"}, "--help takes no other argument"},
        // A results file as OUTPUT: the order is named, with the database where there is one.
        {{"--add", "r.csv", "season.db"},
         "r.csv is a results file, and OUTPUT comes first: vexo-makedb --add season.db FILE..."},
        {{"--update", "new.csv", "season.db"},
         "OUTPUT comes first: vexo-makedb --update season.db FILE..."},
        {{"r.csv", "day2.csv"},
         "r.csv is a results file, and OUTPUT comes first: vexo-makedb OUTPUT FILE..."},
    };
    const auto before = folderContents(folder);
    for (const auto& [arguments, mistake] : cases) {
        std::string call;
        for (const std::string& argument : arguments) {
            call += " " + argument;
        }
        SCOPED_TRACE("vexo-makedb" + call);
        const RunResult result = runProcess(VEXO_MAKEDB, arguments, "", folder);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "vexo-makedb: " + mistake + "\nTry vexo-makedb --help\n");
        EXPECT_EQ(folderContents(folder), before);
    }
}

// After "--" every argument is a name, in each mode: a database and a match whose names begin
// with '-' are made, listed, checked and removed.
TEST(Usage, DoubleDashEndsTheOptionsOfVexoMakedbInEveryMode) {
    Sandbox sandbox;
    const std::filesystem::path& folder = sandbox.folder();
    sandbox.writeFile("r.csv", readBytes(VEXO_RESULTS_CSV));
    sandbox.writeFile("-dash.csv",
                      "match_name,stage,rank,score,last_name,first_name,gender,country_code\n"
                      "-5m Platform,Final,1,9.50,Doe,Jane,F,USA\n");
    const auto makedb = [&](const std::vector<std::string>& arguments) {
        return runProcess(VEXO_MAKEDB, arguments, "", folder);
    };
    EXPECT_EQ(makedb({"--", "-season.db", "r.csv"}).exitCode, 0);
    const std::string listed = makedb({"--list", "--", "-season.db"}).out;
    ASSERT_TRUE(listed.starts_with("Men's 3m Springboard London 2012: ")) << listed;
    EXPECT_EQ(makedb({"--add", "--", "-season.db", "-dash.csv"}).exitCode, 0);
    EXPECT_EQ(makedb({"--list", "--", "-season.db"}).out, "-5m Platform: Final 1\n" + listed);
    EXPECT_EQ(makedb({"--check", "--", "-season.db"}).exitCode, 0);
    const RunResult removed = makedb({"--remove", "--", "-season.db", "-5m Platform"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(makedb({"--list", "--", "-season.db"}).out, listed);
    // The first "--" ends the options; a second is a name like any other.
    EXPECT_EQ(makedb({"--replace", "--", "-season.db", "--"}).err,
              "vexo-makedb: --: no such file\nvexo-makedb: nothing written; -season.db is as it "
              "was\n");
}

}  // namespace
}  // namespace Vexo::testing
