// --help and --version, for vexo and vexo-makedb: only as the one argument, and a command file
// of that name is still reachable as ./--help.

#include <gtest/gtest.h>

#include <string>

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
