#include <gtest/gtest.h>

#include <string>

#include "command/parser.h"
#include "report/output.h"

namespace Vexo {
namespace {

using namespace std::string_literals;

TEST(ParseCommand, ComparesWholeFixedStringsAtTheStartAndEnd) {
    struct Case {
        std::string line;
        const char* name;
        std::string argument;
        const char* option;
    };
    const Case cases[] = {
        {"", "error", "", ""},
        {"players", "players", "", ""},
        {"players ", "error", "", ""},
        {" players", "error", "", ""},
        {"Players", "error", "", ""},
        {"playerS", "error", "", ""},
        {"players result x", "error", "", ""},
        {"players\r", "error", "", ""},
        {"result", "error", "", ""},
        {"Result x", "error", "", ""},
        {"result\tx", "error", "", ""},
        {" result x", "error", "", ""},
        {"result ", "result", "", ""},
        {"result M", "result", "M", ""},
        {"result  M", "result", " M", ""},
        {"result M ", "result", "M ", ""},
        {"result M detail", "result", "M", "detail"},
        {"result M detail ", "result", "M detail ", ""},
        {"result M detail detail", "result", "M detail", "detail"},
        {"result M Detail", "result", "M Detail", ""},
        {"result M\tdetail", "result", "M\tdetail", ""},
        {"result M  detail", "result", "M ", "detail"},
        // 14 bytes: the prefix's space and the suffix's space are two spaces.
        {"result  detail", "result", "", "detail"},
        // 13 bytes: prefix and suffix would have to share the one space, so " detail" is no
        // suffix here and the match is named "detail".
        {"result detail", "result", "detail", ""},
        {"result detailed", "result", "detailed", ""},
        {"result Men's 3m \"Springboard\"; --", "result", "Men's 3m \"Springboard\"; --", ""},
        {"result a\0b detail"s, "result", "a\0b"s, "detail"},
        {"result Zürich", "result", "Zürich", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.line));
        // Parsed into a command that holds another line's fields, every field is replaced.
        Command reused = parseCommand("result Earlier detail");
        parseCommand(c.line, reused);
        for (const Command& command : {parseCommand(c.line), reused}) {
            EXPECT_EQ(command.getName(), c.name);
            EXPECT_EQ(command.getArgument(), c.argument);
            EXPECT_EQ(command.getOption(), c.option);
        }
    }
}

TEST(CommandRegistry, HoldsExactlyTheTwoHandlersHoweverManyLinesWereProcessed) {
    const std::size_t before = outputList().size();
    // None of these lines reaches the database: they are malformed or name no match.
    const std::string lines[] = {"", "hello", "result ", "result  detail", "players "};
    constexpr int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& line : lines) {
            processCommandLine(line);
        }
    }
    const CommandRegistry& registry = commandRegistry();
    EXPECT_EQ(registry.size(), 2u);
    EXPECT_EQ(registry.count("players"), 1u);
    EXPECT_EQ(registry.count("result"), 1u);

    // One element per line, each the error block.
    const OutputList& list = outputList();
    ASSERT_EQ(list.size() - before, rounds * std::size(lines));
    for (std::size_t i = before; i < list.size(); ++i) {
        EXPECT_EQ(list[i], errorBlock);
    }
}

TEST(CommandRegistry, EveryLineFindsTheTwoHandlersAgainAfterAnotherWasRegistered) {
    processCommandLine("hello");
    // A stand-in under "result" that answers differently from the real handler.
    registerCommand("result", [](const Command&) { appendNotAvailableBlock(); });
    const std::size_t before = outputList().size();
    // The real result handler answers an empty match name with the error block.
    processCommandLine("result ");
    ASSERT_EQ(outputList().size(), before + 1);
    EXPECT_EQ(outputList().back(), errorBlock);
    EXPECT_EQ(commandRegistry().size(), 2U);
}

TEST(DispatchCommand, FindsOnlyTheRegisteredNames) {
    initCommandParser();
    const std::size_t before = outputList().size();

    Command unknown;
    for (const char* name : {"error", "", "Players", "result "}) {
        unknown.setName(name);
        EXPECT_FALSE(dispatchCommand(unknown)) << name;
    }
    EXPECT_EQ(outputList().size(), before);

    // The result handler answers an empty match name itself, without a query.
    EXPECT_TRUE(dispatchCommand(parseCommand("result ")));
    ASSERT_EQ(outputList().size(), before + 1);
    EXPECT_EQ(outputList().back(), errorBlock);
}

}  // namespace
}  // namespace Vexo
