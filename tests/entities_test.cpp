#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/sqlite.h"
#include "db/entities.h"
#include "platform/platform.h"

namespace Vexo {
namespace {

// The rows of one statement on a private in-memory database, one step at a time.
class Rows {
public:
    explicit Rows(const char* sql)
        : connection(openInMemory()), statement(prepareStatement(connection.get(), sql)) {}

    // The statement positioned on its next row.
    sqlite3_stmt* next() {
        EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_ROW) << sqlite3_errmsg(connection.get());
        return statement.get();
    }

private:
    static Connection openInMemory() {
        sqlite3* opened = nullptr;
        sqlite3_open(":memory:", &opened);
        return Connection(opened);
    }

    // Declared first, so closed after the statement is finalized.
    Connection connection;
    Statement statement;
};

void expectPlayer(const Player& player, std::int32_t id, const std::string& lastName,
                  const std::string& firstName, const std::string& gender,
                  const std::string& country) {
    EXPECT_EQ(player.id, id);
    EXPECT_EQ(player.lastName, lastName);
    EXPECT_EQ(player.firstName, firstName);
    EXPECT_EQ(player.gender, gender);
    EXPECT_EQ(player.country, country);
}

TEST(Entities, StartEmptyWithOneSetterPerField) {
    const Player player;
    expectPlayer(player, 0, "", "", "", "");
    EXPECT_EQ(player.setters.size(), 5u);

    const MatchResult result;
    EXPECT_EQ(result.fullName, "");
    EXPECT_EQ(result.rank, 0);
    EXPECT_EQ(result.score, "");
    EXPECT_EQ(result.setters.size(), 3u);

    const MatchResultDetail detail;
    for (const std::string* text : {&detail.fullName, &detail.rank, &detail.preliminaryScore,
                                    &detail.semifinalScore, &detail.finalScore}) {
        EXPECT_EQ(*text, "");
    }
    EXPECT_EQ(detail.setters.size(), 5u);
}

TEST(Entities, SetterKReadsColumnKIntoFieldK) {
    Rows rows("SELECT 7, 'LAST', 'FIRST', 'F', 'AAA'");
    sqlite3_stmt* const row = rows.next();
    Player player;
    const std::string expected[][5] = {
        {"7", "", "", "", ""},
        {"7", "LAST", "", "", ""},
        {"7", "LAST", "FIRST", "", ""},
        {"7", "LAST", "FIRST", "F", ""},
        {"7", "LAST", "FIRST", "F", "AAA"},
    };
    for (std::size_t k = 0; k < player.setters.size(); ++k) {
        player.setters[k](row);
        const std::string* e = expected[k];
        expectPlayer(player, std::stoi(e[0]), e[1], e[2], e[3], e[4]);
    }
}

TEST(Entities, FillFromARowAndReplaceEveryFieldOnTheNext) {
    Rows players(
        "SELECT 7, 'LAST', 'FIRST', 'F', 'AAA'"
        " UNION ALL SELECT NULL, NULL, ' two words ', 'M: \n', 'bbb'");
    Player player;
    player.fillFrom(players.next());
    expectPlayer(player, 7, "LAST", "FIRST", "F", "AAA");
    player.fillFrom(players.next());
    expectPlayer(player, 0, "", " two words ", "M: \n", "bbb");

    Rows results(
        "SELECT 'NAME1', 1, '352.50' UNION ALL SELECT NULL, NULL, NULL"
        " UNION ALL SELECT 'x', '12abc', 3.5");
    MatchResult result;
    result.fillFrom(results.next());
    EXPECT_EQ(result.fullName, "NAME1");
    EXPECT_EQ(result.rank, 1);
    EXPECT_EQ(result.score, "352.50");
    result.fillFrom(results.next());
    EXPECT_EQ(result.fullName, "");
    EXPECT_EQ(result.rank, 0);
    EXPECT_EQ(result.score, "");
    // SQLite's own conversions: a text rank reads as its leading digits, a real as text.
    result.fillFrom(results.next());
    EXPECT_EQ(result.rank, 12);
    EXPECT_EQ(result.score, "3.5");

    Rows details("SELECT 'NAME1', '3 | 2 | 1', '300.10', '310.20', '352.50'");
    MatchResultDetail detail;
    detail.fillFrom(details.next());
    EXPECT_EQ(detail.fullName, "NAME1");
    EXPECT_EQ(detail.rank, "3 | 2 | 1");
    EXPECT_EQ(detail.preliminaryScore, "300.10");
    EXPECT_EQ(detail.semifinalScore, "310.20");
    EXPECT_EQ(detail.finalScore, "352.50");
}

TEST(Entities, KeepTextBytesUpToTheFirstNul) {
    Rows rows("SELECT 1, 'AB' || char(0) || 'CD', char(0) || 'X', 'Zoë', 'ß'");
    Player player;
    player.fillFrom(rows.next());
    expectPlayer(player, 1, "AB", "", "Zoë", "ß");
}

TEST(Entities, CopiesAreIndependentValuesWithoutSetters) {
    Rows rows("SELECT 7, 'LAST', 'FIRST', 'F', 'AAA'");
    std::optional<Player> copy;
    {
        Player original;
        original.fillFrom(rows.next());
        copy.emplace(original);
        original.lastName = "CHANGED";
        copy->firstName = "OTHER";
        EXPECT_EQ(original.firstName, "FIRST");
        // A setter writes into the record that registered it, so no copy may carry one.
        EXPECT_TRUE(copy->setters.empty());
        const Player moved(std::move(original));
        EXPECT_TRUE(moved.setters.empty());
        EXPECT_EQ(moved.lastName, "CHANGED");
    }
    // The source is gone; the copy holds its own values.
    expectPlayer(*copy, 7, "LAST", "OTHER", "F", "AAA");
}

// The list keeps its records in chunks: a small one first, then whole large pages. Every count
// that ends on or just past a chunk's edge must still give back each record once, in order.
TEST(ResultList, KeepsEveryRecordInOrderAcrossChunks) {
    const std::size_t perPage = platform::largePageSize / sizeof(Player);
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{64},
                                    std::size_t{65}, 64 + perPage, 65 + 2 * perPage}) {
        ResultList<Player> players;
        for (std::size_t i = 0; i < count; ++i) {
            Player& player = players.emplace_back();
            player.id = static_cast<std::int32_t>(i);
            // Longer than a string keeps inside itself, so that each record owns memory too.
            player.lastName = "a last name of some length " + std::to_string(i);
        }
        const ResultList<Player> moved(std::move(players));
        // What a moved-from list holds is what is checked here.
        // NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        EXPECT_TRUE(players.empty());
        EXPECT_EQ(players.begin(), players.end());
        // NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        ASSERT_EQ(moved.size(), count);
        std::size_t next = 0;
        for (const Player& player : moved) {
            ASSERT_EQ(player.id, static_cast<std::int32_t>(next)) << "of " << count;
            ASSERT_EQ(player.lastName, "a last name of some length " + std::to_string(next));
            ++next;
        }
        EXPECT_EQ(next, count);
    }
}

}  // namespace
}  // namespace Vexo
