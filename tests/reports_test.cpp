#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "command/command.h"
#include "command/parser.h"
#include "db/statements.h"
#include "platform/platform.h"
#include "report/handlers.h"
#include "report/match_report.h"
#include "report/players_report.h"
#include "report/text_block.h"
#include "support/fixtures.h"
#include "support/swapped_connection.h"

namespace Vexo {
namespace {

// The text of the records built by hand below: it must outlive them, as a list's does.
TextArena& handText() {
    static TextArena text;
    return text;
}

TextField handField(const std::string& value) {
    return handText().append(value.data(), value.size());
}

Player makePlayer(const std::string& lastName, const std::string& firstName,
                  const std::string& gender, const std::string& country) {
    Player player;
    player.lastName = handField(lastName);
    player.firstName = handField(firstName);
    player.gender = handField(gender);
    player.country = handField(country);
    player.endRow(handText());
    return player;
}

MatchResult makeResult(const std::string& fullName, std::int32_t rank, const std::string& score) {
    MatchResult result;
    result.fullName = handField(fullName);
    result.rank = rank;
    result.score = handField(score);
    result.endRow(handText());
    return result;
}

// The function appends to the text it is given, so two calls leave two blocks in a row.
TEST(PlayersReport, FormatsFourLinesPerPlayer) {
    std::string text;
    appendPlayerBlock(text, makePlayer("LAST1", "FIRST1", "F", "AAA"));
    appendPlayerBlock(text, makePlayer("LAST2", "FIRST2", "M", "BBB"));
    EXPECT_EQ(text,
              "Full Name:LAST1 FIRST1\nGender:F\nCountry:AAA\n-----\n"
              "Full Name:LAST2 FIRST2\nGender:M\nCountry:BBB\n-----\n");

    struct Case {
        Player player;
        const char* block;
    };
    // The space between the two names is written even when one or both are empty. Values go out as
    // they stand: a colon, a line break or a field of five dashes is neither escaped nor replaced.
    const Case cases[] = {
        {makePlayer("LAST", "", "", ""), "Full Name:LAST \nGender:\nCountry:\n-----\n"},
        {makePlayer("", "", "", ""), "Full Name: \nGender:\nCountry:\n-----\n"},
        {makePlayer("Imbeau-Dulac", "François", "M", "CAN"),
         "Full Name:Imbeau-Dulac François\nGender:M\nCountry:CAN\n-----\n"},
        {makePlayer(" a:b ", "c\nd", "-----", "E: F"),
         "Full Name: a:b  c\nd\nGender:-----\nCountry:E: F\n-----\n"},
    };
    for (const Case& c : cases) {
        std::string block;
        appendPlayerBlock(block, c.player);
        EXPECT_EQ(block, c.block);
    }
}

// The players report is queried once a process, however many lines ask for it. Counted as
// SQLite starts each run of the statement: the views of the earlier lines cannot tell, since a
// report built again may land where the first one was.
TEST(PlayersReport, IsQueriedOnceHoweverManyLinesAskForIt) {
    sqlite3* opened = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &opened), SQLITE_OK);
    Connection connection(opened);
    ASSERT_EQ(sqlite3_exec(opened, testing::oneCompetitorSql.c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
    int queries = 0;
    const auto countPlayersQueries = [](unsigned, void* context, void* statement, void*) {
        if (std::string_view(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) ==
            statements::players) {
            ++*static_cast<int*>(context);
        }
        return 0;
    };
    ASSERT_EQ(sqlite3_trace_v2(opened, SQLITE_TRACE_STMT, countPlayersQueries, &queries),
              SQLITE_OK);
    const testing::SwappedConnection swapped(std::move(connection));

    const std::size_t before = outputList().size();
    for (const char* line : {"players", "result Cup", "players", "players"}) {
        processCommandLine(line);
    }
    EXPECT_EQ(queries, 1);
    ASSERT_EQ(outputList().size(), before + 4);
    for (const std::size_t at : {before, before + 2, before + 3}) {
        EXPECT_EQ(outputList()[at], testing::oneCompetitorPlayers) << at - before;
    }
}

// A block written in place: small ones live on the heap, those of a large page or more in
// pages of their own. Either way the view is exactly the bytes written.
TEST(TextBlock, ViewsExactlyTheBytesWrittenInPlace) {
    // The lengths lie on both sides of the switch from heap to pages. The last is three bytes over
    // a large page, so the view has to report the length asked for and not one rounded up to whole
    // pages.
    for (const std::size_t length : {std::size_t{0}, std::size_t{5}, platform::largePageSize - 1,
                                     platform::largePageSize, platform::largePageSize + 3}) {
        std::string expected(length, '\0');
        for (std::size_t i = 0; i < length; ++i) {
            // The pattern repeats every 23 bytes, which shares no factor with a power of two, so
            // bytes shifted by such a distance would not match.
            expected[i] = static_cast<char>('a' + i % 23);
        }
        TextBlock block(length);
        std::copy(expected.begin(), expected.end(), block.data());
        ASSERT_EQ(block.view().size(), length);
        // Comparing inside EXPECT_TRUE makes a failure print the length instead of two texts that
        // may fill a large page.
        EXPECT_TRUE(block.view() == expected) << length;
    }
}

// The writer's own check, forced on whatever the build: a format whose pieces are not the same in
// the measuring and the copying pass (a piece that depends on something other than the record)
// must stop the program at that block, whether the copy runs short or long.
TEST(BlockWriter, StopsAtABlockThatDoesNotEndWhereItsLengthSaid) {
    // The auto parameter lets one format serve whichever pass object it is handed, so the same
    // pieces are measured and copied.
    const auto fixed = [](auto& pass, const std::string& value) {
        pass.put("Value:");
        pass.put(value);
        pass.put('\n');
    };
    std::string room(16, '?');
    // "Value:" is 6 bytes, "ab" 2 and the line break 1, so the returned pointer is 9 past the
    // start. The other 7 bytes of the room have to stay "?".
    EXPECT_EQ(copyBlock<true>(room.data(), std::string("ab"), fixed), room.data() + 9);
    EXPECT_EQ(room, "Value:ab\n???????");

    for (const bool longerCopy : {true, false}) {
        int passes = 0;
        // copyBlock copies first and measures after, so the first call is the copy.
        const auto drifting = [&passes, longerCopy](auto& pass, const std::string& value) {
            pass.put(value);
            // With longerCopy set, the first call, the copy, adds the colon: 3 bytes written, 2
            // measured. Without it the second call adds the colon, which gives 2 written and 3
            // measured.
            if ((passes++ == 0) == longerCopy) {
                pass.put(':');
            }
        };
        const char* message = longerCopy ? "written to 3 bytes where 2 were measured"
                                         : "written to 2 bytes where 3 were measured";
        // EXPECT_DEATH runs the call in a child process, so the stop does not end the test
        // program, and it looks for the message in the child's error output.
        EXPECT_DEATH(copyBlock<true>(room.data(), std::string("ab"), drifting), message);
    }
}

TEST(MatchResultReport, FormatsNameRankInDecimalAndScore) {
    struct Case {
        MatchResult result;
        const char* block;
    };
    // The limits of the 32-bit rank have to come out in full, the lowest taking 11 characters with
    // its sign. The last case shows that spaces and a comma in a score are kept.
    const Case cases[] = {
        {makeResult("NAME1", 1, "352.50"), "Full Name:NAME1\nRank:1\nScore:352.50\n-----\n"},
        {makeResult("", 0, ""), "Full Name:\nRank:0\nScore:\n-----\n"},
        {makeResult("N", -1, "S"), "Full Name:N\nRank:-1\nScore:S\n-----\n"},
        {makeResult("N", 10, "S"), "Full Name:N\nRank:10\nScore:S\n-----\n"},
        {makeResult("N", std::numeric_limits<std::int32_t>::max(), "S"),
         "Full Name:N\nRank:2147483647\nScore:S\n-----\n"},
        {makeResult("N", std::numeric_limits<std::int32_t>::min(), "S"),
         "Full Name:N\nRank:-2147483648\nScore:S\n-----\n"},
        {makeResult("a:\nb", 2, " 1,5 "), "Full Name:a:\nb\nRank:2\nScore: 1,5 \n-----\n"},
    };
    for (const Case& c : cases) {
        std::string block;
        appendMatchResultBlock(block, c.result);
        EXPECT_EQ(block, c.block);
    }
}

TEST(MatchResultDetailReport, FormatsTheRankTextAsStoredAndTheThreeScores) {
    MatchResultDetail detail;
    detail.fullName = handField("NAME1");
    detail.rank = handField("3 | 2 | 1");
    detail.preliminaryScore = handField("300.10");
    detail.semifinalScore = handField("310.20");
    detail.finalScore = handField("352.50");
    detail.endRow(handText());
    std::string text;
    appendMatchResultDetailBlock(text, detail);
    EXPECT_EQ(text,
              "Full Name:NAME1\nRank:3 | 2 | 1\nPreliminary Score:300.10\n"
              "Semifinal Score:310.20\nFinal Score:352.50\n-----\n");

    const MatchResultDetail empty;
    text.clear();
    appendMatchResultDetailBlock(text, empty);
    EXPECT_EQ(text,
              "Full Name:\nRank:\nPreliminary Score:\nSemifinal Score:\nFinal Score:\n-----\n");
}

TEST(ResultHandler, AnswersAnEmptyMatchNameWithTheErrorBlockWhateverTheOption) {
    for (const char* option : {"", "detail"}) {
        Command command;
        command.setName("result");
        command.setOption(option);
        // The list belongs to the whole program and may hold entries from before, so the count is
        // compared with its earlier value.
        const std::size_t before = outputList().size();
        resultHandler(command);
        // An ASSERT, so that back() is not called on a list that stayed empty.
        ASSERT_EQ(outputList().size(), before + 1) << option;
        EXPECT_EQ(outputList().back(), errorBlock) << option;
    }
}

}  // namespace
}  // namespace Vexo
