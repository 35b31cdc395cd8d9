#include <gtest/gtest.h>

#include <regex>

#include "support/sandbox.h"

namespace Vexo::testing {
namespace {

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
    EXPECT_TRUE(std::regex_match(result.err, line)) << result.err;
}

}  // namespace
}  // namespace Vexo::testing
