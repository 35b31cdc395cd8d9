// --help and --version, for vexo and vexo-makedb: only as the one argument, and a command file
// of that name is still reachable as ./--help.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    EXPECT_TRUE(unknown.err.starts_with("Usage: vexo-makedb ")) << unknown.err;
}

}  // namespace
}  // namespace Vexo::testing
