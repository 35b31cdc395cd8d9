#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    EXPECT_EQ(player.text(player.lastName), lastName);
    EXPECT_EQ(player.text(player.firstName), firstName);
    EXPECT_EQ(player.text(player.gender), gender);
    EXPECT_EQ(player.text(player.country), country);
}

TEST(Entities, StartEmptyWithOneSetterPerField) {
    const Player player;
    expectPlayer(player, 0, "", "", "", "");
    EXPECT_EQ(player.setters.size(), 5u);

    const MatchResult result;
    EXPECT_EQ(result.text(result.fullName), "");
    EXPECT_EQ(result.rank, 0);
    EXPECT_EQ(result.text(result.score), "");
    EXPECT_EQ(result.setters.size(), 3u);

    const MatchResultDetail detail;
    for (const TextField* text : {&detail.fullName, &detail.rank, &detail.preliminaryScore,
                                  &detail.semifinalScore, &detail.finalScore}) {
        EXPECT_EQ(detail.text(*text), "");
    }
    EXPECT_EQ(detail.setters.size(), 5u);
}

TEST(Entities, SetterKReadsColumnKIntoFieldK) {
    Rows rows("SELECT 7, 'LAST', 'FIRST', 'F', 'AAA'");
    sqlite3_stmt* const row = rows.next();
    TextArena text;
    const std::string expected[][5] = {
        {"7", "", "", "", ""},
        {"7", "LAST", "", "", ""},
        {"7", "LAST", "FIRST", "", ""},
        {"7", "LAST", "FIRST", "F", ""},
        {"7", "LAST", "FIRST", "F", "AAA"},
    };
    // The first k + 1 setters of a fresh record, as one row: fields 0..k filled, the rest empty.
    for (std::size_t k = 0; k < 5; ++k) {
        Player player;
        ASSERT_EQ(player.setters.size(), 5u);
        for (std::size_t i = 0; i <= k; ++i) {
            player.setters[i](row, text);
        }
        player.endRow(text);
        const std::string* e = expected[k];
        expectPlayer(player, std::stoi(e[0]), e[1], e[2], e[3], e[4]);
    }
}

TEST(Entities, FillFromARowAndReplaceEveryFieldOnTheNext) {
    TextArena text;
    Rows players(
        "SELECT 7, 'LAST', 'FIRST', 'F', 'AAA'"
        " UNION ALL SELECT NULL, NULL, ' two words ', 'M: \n', 'bbb'");
    Player player;
    player.fillFrom(players.next(), text);
    expectPlayer(player, 7, "LAST", "FIRST", "F", "AAA");
    player.fillFrom(players.next(), text);
    expectPlayer(player, 0, "", " two words ", "M: \n", "bbb");

    Rows results(
        "SELECT 'NAME1', 1, '352.50' UNION ALL SELECT NULL, NULL, NULL"
        " UNION ALL SELECT 'x', '12abc', 3.5");
    MatchResult result;
    result.fillFrom(results.next(), text);
    EXPECT_EQ(result.text(result.fullName), "NAME1");
    EXPECT_EQ(result.rank, 1);
    EXPECT_EQ(result.text(result.score), "352.50");
    result.fillFrom(results.next(), text);
    EXPECT_EQ(result.text(result.fullName), "");
    EXPECT_EQ(result.rank, 0);
    EXPECT_EQ(result.text(result.score), "");
    // SQLite's own conversions: a text rank reads as its leading digits, a real as text.
    result.fillFrom(results.next(), text);
    EXPECT_EQ(result.rank, 12);
    EXPECT_EQ(result.text(result.score), "3.5");

    Rows details("SELECT 'NAME1', '3 | 2 | 1', '300.10', '310.20', '352.50'");
    MatchResultDetail detail;
    detail.fillFrom(details.next(), text);
    EXPECT_EQ(detail.text(detail.fullName), "NAME1");
    EXPECT_EQ(detail.text(detail.rank), "3 | 2 | 1");
    EXPECT_EQ(detail.text(detail.preliminaryScore), "300.10");
    EXPECT_EQ(detail.text(detail.semifinalScore), "310.20");
    EXPECT_EQ(detail.text(detail.finalScore), "352.50");
}

TEST(Entities, KeepTextBytesUpToTheFirstNul) {
    TextArena text;
    Rows rows("SELECT 1, 'AB' || char(0) || 'CD', char(0) || 'X', 'Zoë', 'ß'");
    Player player;
    player.fillFrom(rows.next(), text);
    expectPlayer(player, 1, "AB", "", "Zoë", "ß");
}

TEST(Entities, CopiesAreIndependentValuesWithoutSetters) {
    TextArena text;
    Rows rows("SELECT 7, 'LAST', 'FIRST', 'F', 'AAA'");
    std::optional<Player> copy;
    {
        Player original;
        original.fillFrom(rows.next(), text);
        copy.emplace(original);
        original.lastName = TextField{};
        original.id = 3;
        copy->id = 9;
        EXPECT_EQ(original.id, 3);
        EXPECT_EQ(original.text(original.lastName), "");
        // A setter writes into the record that registered it, so no copy may carry one.
        EXPECT_TRUE(copy->setters.empty());
        const Player moved(std::move(original));
        EXPECT_TRUE(moved.setters.empty());
        EXPECT_EQ(moved.text(moved.firstName), "FIRST");
    }
    // The source is gone; the copy holds its own values, its text in the arena.
    expectPlayer(*copy, 9, "LAST", "FIRST", "F", "AAA");
}

// A row's text moves whole to a new block when it does not fit in the one it began in, and no
// row is cut by the edge of a block: the first block is small, the next ones large pages, and a
// field longer than a large page gets a block of its own size.
TEST(TextArena, KeepsEachRowWholeAcrossBlocks) {
    TextArena text;
    struct Row {
        const char* start;
        TextField first;
        TextField second;
        std::string firstText;
        std::string secondText;
    };
    std::vector<Row> rows;
    const std::size_t lengths[] = {
        0, 1, 3000, 2000, 4096, platform::largePageSize - 10, 20, platform::largePageSize + 1,
        5, 0};
    char letter = 'a';
    for (const std::size_t length : lengths) {
        Row row;
        row.firstText = std::string(length, letter++);
        row.secondText = std::string(length % 7, letter++);
        row.first = text.append(row.firstText.data(), row.firstText.size());
        row.second = text.append(row.secondText.data(), row.secondText.size());
        row.start = text.closeRow();
        rows.push_back(row);
    }
    for (const Row& row : rows) {
        const std::string_view first(row.start + row.first.offset, row.first.length);
        const std::string_view second(row.start + row.second.offset, row.second.length);
        EXPECT_EQ(first, row.firstText);
        EXPECT_EQ(second, row.secondText);
        EXPECT_EQ(row.second.offset, row.first.length) << "one row's fields lie side by side";
    }
}

// The list keeps its records in chunks: a small one first, then whole large pages. Every count
// that ends on or just past a chunk's edge must still give back each record once, in order, with
// its own text, whether it is read in place or consumed (handed back as it is read).
TEST(ResultList, KeepsEveryRecordInOrderAcrossChunks) {
    const std::size_t perPage = platform::largePageSize / sizeof(Player);
    const auto name = [](std::size_t i) {
        return "a last name of some length " + std::to_string(i);
    };
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{64},
                                    std::size_t{65}, 64 + perPage, 65 + 2 * perPage}) {
        ResultList<Player> players;
        for (std::size_t i = 0; i < count; ++i) {
            Player& player = players.emplace_back();
            player.id = static_cast<std::int32_t>(i);
            const std::string lastName = name(i);
            player.lastName = players.text().append(lastName.data(), lastName.size());
            player.endRow(players.text());
        }
        ResultList<Player> moved(std::move(players));
        // What a moved-from list holds is what is checked here.
        // NOLINTBEGIN(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        EXPECT_TRUE(players.empty());
        EXPECT_EQ(players.begin(), players.end());
        // NOLINTEND(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        ASSERT_EQ(moved.size(), count);
        std::size_t next = 0;
        for (const Player& player : moved) {
            ASSERT_EQ(player.id, static_cast<std::int32_t>(next)) << "of " << count;
            ASSERT_EQ(player.text(player.lastName), name(next));
            ++next;
        }
        EXPECT_EQ(next, count);
        next = 0;
        moved.consume([&next, &name](const Player& player) {
            ASSERT_EQ(player.id, static_cast<std::int32_t>(next));
            ASSERT_EQ(player.text(player.lastName), name(next));
            ++next;
        });
        EXPECT_EQ(next, count);
        EXPECT_TRUE(moved.empty());
    }
}

}  // namespace
}  // namespace Vexo
