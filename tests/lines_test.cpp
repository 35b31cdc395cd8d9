/*
 * Feeds short texts to forEachLine and compares the lines it hands out, in order, with a table of
 * expected ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"

namespace Vexo {
namespace {

using namespace std::string_literals;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    // Copied into strings, so the result does not depend on how long the views stay valid.
    forEachLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TEST(CommandFileLines, AreCutAtLineFeedsWithTheCarriageReturnBeforeThemDropped) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A line feed ends a line and opens none after it: "a\n" is one line, "\n" one empty line, ""
    // none.
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        // Only a CR directly before a LF belongs to the line end.
        {"a\rb\n", {"a\rb"}},
        {"a\r\r\n", {"a\r"}},
        {"a\r", {"a\r"}},
        {"\r\n\r\n", {"", ""}},
        {"a\0b\nc"s, {"a\0b"s, "c"}},
    };
    for (const Case& c : cases) {
        // Control characters are printed as escapes, so the trace tells the cases apart.
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(linesOf(c.text), c.lines);
    }
}

}  // namespace
}  // namespace Vexo
