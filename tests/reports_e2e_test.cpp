/*
 * Runs whole command inputs against small SQLite databases and compares the text that comes back,
 * down to the bytes of each block. Every test first puts a database into its sandbox, then hands
 * all its command lines to one answer() call, and then checks the output and in many cases the
 * log. Because the lines of a call share one run, a test can also show what an earlier command
 * leaves behind for a later one, such as a remembered report or an undamaged table. Expected text
 * is built from small block helpers, and answers are cut into blocks where row order is open or
 * single rows matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

namespace Vexo::testing {
namespace {

using Messages = std::vector<std::string>;

// The blocks of an answer, each with its closing "-----\n".
std::vector<std::string> blocksOf(const std::string& answer) {
    // Joining the blocks gives the answer back unchanged, and an empty answer gives no blocks. For
    // example, "Error\n-----\nrest" becomes "Error\n-----\n" and "rest".
    std::vector<std::string> blocks;
    const std::string separator = "-----\n";
    // Each pass moves start forward by at least one byte, since stop lies either behind a
    // separator or at the end of the answer, so the loop ends.
    for (std::size_t start = 0; start < answer.size();) {
        const std::size_t end = answer.find(separator, start);
        // Text after the last separator is kept as a block of its own, so a cut-off answer shows
        // up as a wrong block instead of vanishing.
        const std::size_t stop = end == std::string::npos ? answer.size() : end + separator.size();
        blocks.push_back(answer.substr(start, stop - start));
        start = stop;
    }
    return blocks;
}

// For reports whose row order the query leaves to SQLite.
std::vector<std::string> sortedBlocksOf(const std::string& answer) {
    std::vector<std::string> blocks = blocksOf(answer);
    // Strings sort by their bytes, so a list compared with this result must be written in that
    // order too.
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

// Rank and score are passed as text, so a test states exactly the digits it expects, including an
// empty score.
std::string plainBlock(const std::string& name, const std::string& rank, const std::string& score) {
    return "Full Name:" + name + "\nRank:" + rank + "\nScore:" + score + "\n-----\n";
}

// The rank is the joined text of the three stages, such as "1 | 3 | *" for first in the
// preliminary, third in the semifinal and no final. A stage without a value is passed as "*", in
// the rank and in its score alike.
std::string detailBlock(const std::string& name, const std::string& rank,
                        const std::string& preliminary, const std::string& semifinal,
                        const std::string& final) {
    return "Full Name:" + name + "\nRank:" + rank + "\nPreliminary Score:" + preliminary +
           "\nSemifinal Score:" + semifinal + "\nFinal Score:" + final + "\n-----\n";
}

// GoogleTest builds a new fixture object for each test, so no test sees the database of another.
class Reports : public ::testing::Test {
protected:
    // The database has to be in the sandbox before this is called. Several commands go in as one
    // string, each ended by a line feed.
    RunResult answer(const std::string& lines) { return sandbox.answer(lines); }

    Sandbox sandbox;
};

// The rows are inserted out of order on purpose of the check: 'BBB' sorts before 'bbb' because
// capitals have the smaller byte values, and within 'BBB' the null last name comes before 'Abel'
// and 'Zed'.
TEST_F(Reports, PlayersComeByCountryCodeThenLastNameWithNullFirst) {
    sandbox.createDatabase(
        playerTable +
        "INSERT INTO player (id, last_name, first_name, gender, country_code) VALUES"
        " (1, 'Zed', 'A', 'M', 'BBB'), (2, 'Abel', 'B', 'F', 'bbb'),"
        " (3, 'Abel', 'C', 'F', 'BBB'), (4, 'Young', 'D', 'M', NULL),"
        " (5, NULL, 'E', NULL, 'BBB'), (NULL, 'Mid', NULL, 'M', 'AAA');");
    const RunResult result = answer("players\n");
    // A null name part reads as empty text while the space between the two parts stays, hence "Mid
    // " with a trailing space and " E" with a leading one.
    EXPECT_EQ(result.out,
              "Full Name:Young D\nGender:M\nCountry:\n-----\n"
              "Full Name:Mid \nGender:M\nCountry:AAA\n-----\n"
              "Full Name: E\nGender:\nCountry:BBB\n-----\n"
              "Full Name:Abel C\nGender:F\nCountry:BBB\n-----\n"
              "Full Name:Zed A\nGender:M\nCountry:BBB\n-----\n"
              "Full Name:Abel B\nGender:F\nCountry:bbb\n-----\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(Reports, PlayerColumnsAreReadByPositionAndASixthIsIgnored) {
    // Only the two sort columns need their names; the rest are taken by position.
    sandbox.createDatabase(
        "CREATE TABLE player (pid INTEGER, last_name TEXT, given TEXT, sex TEXT,"
        " country_code TEXT, born INTEGER);"
        "INSERT INTO player VALUES (2, 'LAST2', 'FIRST2', 'M', 'BBB', 1990),"
        " (1, 'LAST1', 'FIRST1', 'F', 'AAA', NULL);");
    // The row with 'AAA' was inserted second and must come first, which shows that the sort
    // columns are still found by name.
    const RunResult result = answer("players\n");
    EXPECT_EQ(result.out,
              "Full Name:LAST1 FIRST1\nGender:F\nCountry:AAA\n-----\n"
              "Full Name:LAST2 FIRST2\nGender:M\nCountry:BBB\n-----\n");
}

TEST_F(Reports, EmptyPlayerTableAddsNothingAtAll) {
    sandbox.createDatabase(playerTable);
    const RunResult result = answer("hello\nplayers\nplayers\nhello\n");
    // Neither players command leaves even a separator, so the two Error blocks of the unknown
    // commands stand directly next to each other.
    EXPECT_EQ(result.out, "Error\n-----\nError\n-----\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(Reports, PlainAndDetailedReportsOfAMatch) {
    sandbox.createDatabase(matchTables +
                           "INSERT INTO Match VALUES (1, 'Cup', 'Preliminary'),"
                           " (2, 'Cup', 'Semifinal'), (3, 'Cup', 'Final'),"
                           " (4, 'Heats', 'Preliminary'), (5, 'Heats', 'Semifinal');"
                           "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES"
                           " (1, 'NAME1', 3, '300.10'), (2, 'NAME1', 2, '310.20'),"
                           " (3, 'NAME1', 1, '352.50'),"
                           " (1, 'NAME2', 1, '320.00'), (2, 'NAME2', 3, '290.00'),"
                           " (4, 'NAME3', 4, '1.00'), (5, 'NAME3', 2, '2.00');");
    const RunResult result =
        answer("result Cup\nresult Cup detail\nresult Heats\nresult Heats detail\n");
    // In the detailed report NAME2 comes first because its preliminary rank is 1 against 3 for
    // NAME1. Heats has no final among its matches, so the plain report is not available, while the
    // detailed one still answers from the other two stages.
    EXPECT_EQ(result.out,
              // The 42-byte and 104-byte blocks; NAME2 has no final, so no plain row.
              "Full Name:NAME1\nRank:1\nScore:352.50\n-----\n" +
                  detailBlock("NAME2", "1 | 3 | *", "320.00", "290.00", "*") +
                  "Full Name:NAME1\nRank:3 | 2 | 1\nPreliminary Score:300.10\n"
                  "Semifinal Score:310.20\nFinal Score:352.50\n-----\n" +
                  notAvailable + detailBlock("NAME3", "4 | 2 | *", "1.00", "2.00", "*"));
    EXPECT_EQ(result.err, "");
}

// Case is ignored for A to Z only: "ÄRGER CUP" finds 'Ärger Cup' since its first letter is the
// same, but "ärger cup" does not. Spaces count as they stand, so a trailing or doubled one makes
// another name.
TEST_F(Reports, MatchNamesFoldAsciiLettersOnly) {
    sandbox.createDatabase(matchTables +
                           "INSERT INTO Match VALUES (1, 'Cup A', 'Final'),"
                           " (2, 'Ärger Cup', 'Final'), (3, 'O''Brien \"Cup\"', 'Final');"
                           "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES"
                           " (1, 'P1', 1, '1.00'), (2, 'P2', 2, '2.00'), (3, 'P3', 3, '3.00');");
    struct Case {
        const char* line;
        std::string out;
    };
    const std::string cupA = plainBlock("P1", "1", "1.00");
    const std::string arger = plainBlock("P2", "2", "2.00");
    const Case cases[] = {
        {"result Cup A", cupA},
        {"result cup a", cupA},
        {"result CUP A", cupA},
        {"result cUp A detail", detailBlock("P1", "* | * | 1", "*", "*", "1.00")},
        {"result Cup A ", notAvailable},
        {"result Cup  A", notAvailable},
        {"result Cup", notAvailable},
        {"result Ärger Cup", arger},
        {"result Ärger cup", arger},
        {"result ÄRGER CUP", arger},
        {"result ärger cup", notAvailable},
        {"result o'brien \"cup\"", plainBlock("P3", "3", "3.00")},
        {"result O'Brien Cup", notAvailable},
    };
    std::string lines;
    std::string expected;
    for (const Case& c : cases) {
        // The line is a plain character pointer, and two of those cannot be added, so the line
        // feed has to be a std::string.
        lines += c.line + std::string("\n");
        expected += c.out;
    }
    const RunResult result = answer(lines);
    EXPECT_EQ(blocksOf(result.out), blocksOf(expected));
    EXPECT_EQ(result.err, "");
}

TEST_F(Reports, QuotesInAMatchNameAreOnlyCharactersOfTheName) {
    sandbox.createDatabase(playerTable + matchTables +
                           "INSERT INTO player (id, last_name, first_name, gender, country_code) "
                           "VALUES (1, 'LAST1', 'FIRST1', 'F', 'AAA');"
                           "INSERT INTO Match VALUES (1, 'Cup', 'Final');"
                           "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES"
                           " (1, 'P1', 1, '1.00');");
    // Each name would give itself away if it acted as SQL. Were the quote in "Cup' --" to end a
    // literal, the name would match the stored Cup, and "%" would match it as a LIKE pattern;
    // either way a block would replace the expected text.
    const std::string hostile[] = {
        "x' OR '1'='1",
        "Cup' --",
        "Cup\" OR \"1\"=\"1",
        "'); DROP TABLE Score; --",
        "\"; DELETE FROM Match; --",
        "?",
        "%",
        "Cup'",
    };
    std::string lines;
    std::string expected;
    for (const std::string& name : hostile) {
        lines += "result " + name + "\nresult " + name + " detail\n";
        // Each name is asked for twice, plain and detailed, so it adds two refusals.
        expected += notAvailable + notAvailable;
    }
    // The tables are still there and whole, in the same run.
    lines += "result Cup\nplayers\n";
    expected +=
        plainBlock("P1", "1", "1.00") + "Full Name:LAST1 FIRST1\nGender:F\nCountry:AAA\n-----\n";
    const RunResult result = answer(lines);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
}

// Here the final exists as a match but has no scores, which differs from a match without a final:
// the plain report gives one row with empty texts and rank 0 instead of being not available.
TEST_F(Reports, FinalStageWithoutScoresGivesOneEmptyRow) {
    sandbox.createDatabase(
        matchTables +
        "INSERT INTO Match VALUES (1, 'Cup', 'Preliminary'), (2, 'Cup', 'Final');"
        "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES"
        " (1, 'P1', 5, '1.00'), (1, 'P2', 1, '2.00');");
    const RunResult result = answer("result Cup\nresult Cup detail\n");
    EXPECT_EQ(result.out,
              "Full Name:\nRank:0\nScore:\n-----\n"
              // The row without a name has no rank at all, so it sorts first.
              "Full Name:\nRank:* | * | *\nPreliminary Score:*\nSemifinal Score:*\n"
              "Final Score:*\n-----\n" +
                  detailBlock("P2", "1 | * | *", "2.00", "*", "*") +
                  detailBlock("P1", "5 | * | *", "1.00", "*", "*"));
    EXPECT_EQ(result.err, "");
}

// The two reports show a stored null differently. The plain one reads the rank as 0 and the score
// as empty, while the detailed one writes "*" for both, just as for a stage the competitor has no
// row in.
TEST_F(Reports, StoredNullsReadAsEmptyTextsAndRankZero) {
    sandbox.createDatabase(matchTables +
                           "INSERT INTO Match VALUES (1, 'Cup', 'Final'), (2, 'Cup', 'Semifinal');"
                           "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES"
                           " (1, 'P9', NULL, NULL), (2, 'P8', 1, NULL);");
    const RunResult result = answer("result Cup\nresult Cup detail\n");
    EXPECT_EQ(result.out, plainBlock("P9", "0", "") +
                              detailBlock("P9", "* | * | *", "*", "*", "*") +
                              detailBlock("P8", "* | 1 | *", "*", "*", "*"));
}

// The ranks include both ends of the signed 32-bit range, where a negation or a narrower type
// would overflow. The expected blocks run from A to E and so are already in sorted order.
TEST_F(Reports, RanksAreWrittenInPlainDecimal) {
    sandbox.createDatabase(matchTables +
                           "INSERT INTO Match VALUES (1, 'Cup', 'Final');"
                           "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES"
                           " (1, 'A', 0, 's'), (1, 'B', -1, 's'), (1, 'C', 2147483647, 's'),"
                           " (1, 'D', -2147483648, 's'), (1, 'E', 10, 's');");
    const RunResult result = answer("result Cup\n");
    EXPECT_EQ(sortedBlocksOf(result.out),
              (std::vector<std::string>{plainBlock("A", "0", "s"), plainBlock("B", "-1", "s"),
                                        plainBlock("C", "2147483647", "s"),
                                        plainBlock("D", "-2147483648", "s"),
                                        plainBlock("E", "10", "s")}));
}

// The names 'Cup' and 'cup' fold together, so both finals belong to the report. P1 then has 2
// preliminary and 2 final rows, which combine to 4 detail rows. With the 2 plain rows and the
// single row of p1 that makes 7 blocks.
TEST_F(Reports, DuplicateStageRowsGiveOneDetailRowPerCombination) {
    // Two preliminary scores for P1, and the final entered twice under the same name.
    sandbox.createDatabase(
        matchTables +
        "INSERT INTO Match VALUES (1, 'Cup', 'Preliminary'), (2, 'Cup', 'Final'),"
        " (3, 'cup', 'Final');"
        "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES"
        " (1, 'P1', 1, '1.00'), (1, 'P1', 2, '2.00'),"
        " (2, 'P1', 3, '3.00'), (3, 'P1', 4, '4.00'), (1, 'p1', 9, '9.00');");
    const RunResult result = answer("result Cup\nresult Cup detail\n");
    const std::vector<std::string> blocks = blocksOf(result.out);
    // This has to stop the test on a mismatch, because the blocks are read by index below.
    ASSERT_EQ(blocks.size(), 7u) << result.out;
    // The order of the two rows is left open, so the pair is joined and sorted before it is
    // compared.
    EXPECT_EQ(
        sortedBlocksOf(blocks[0] + blocks[1]),
        (std::vector<std::string>{plainBlock("P1", "3", "3.00"), plainBlock("P1", "4", "4.00")}));
    // Sorted by the preliminary rank; "p1" is another competitor.
    EXPECT_EQ(sortedBlocksOf(blocks[2] + blocks[3]),
              (std::vector<std::string>{detailBlock("P1", "1 | * | 3", "1.00", "*", "3.00"),
                                        detailBlock("P1", "1 | * | 4", "1.00", "*", "4.00")}));
    // The rows with preliminary rank 2 must follow those with rank 1, but within the pair either
    // final may come first.
    EXPECT_EQ(sortedBlocksOf(blocks[4] + blocks[5]),
              (std::vector<std::string>{detailBlock("P1", "2 | * | 3", "2.00", "*", "3.00"),
                                        detailBlock("P1", "2 | * | 4", "2.00", "*", "4.00")}));
    EXPECT_EQ(blocks[6], detailBlock("p1", "9 | * | *", "9.00", "*", "*"));
}

TEST_F(Reports, EachReportIsQueriedOncePerExactNameAndKind) {
    // Every query of these views gives new random texts, so equal answers come from one query.
    sandbox.createDatabase(
        "CREATE TABLE Match (match_id INTEGER PRIMARY KEY, match_name TEXT, match_type TEXT);"
        "INSERT INTO Match VALUES (1, 'Cup', 'Final');"
        "CREATE VIEW Score AS SELECT 1 AS match_id, 'P' AS player_name, 1 AS rank,"
        " hex(randomblob(8)) AS score_text;"
        "CREATE VIEW player AS SELECT 1 AS id, hex(randomblob(8)) AS last_name,"
        " 'F' AS first_name, 'M' AS gender, 'AAA' AS country_code;");
    const RunResult result = answer(
        "result Cup\nresult Cup\nresult cup\n"
        "result Cup detail\nresult Cup detail\nresult cup detail\n"
        "players\nhello\nplayers\nresult Cup\n");
    // Ten commands give one block each: 0 to 2 are plain, 3 to 5 detailed, 6 and 8 the players, 7
    // the unknown command and 9 the plain report once more.
    const std::vector<std::string> blocks = blocksOf(result.out);
    ASSERT_EQ(blocks.size(), 10u) << result.out;
    EXPECT_TRUE(blocks[0].starts_with("Full Name:P\nRank:1\nScore:")) << blocks[0];
    EXPECT_EQ(blocks[1], blocks[0]);
    // The last command repeats the first after other reports and an error, so the first result
    // must have been kept all along.
    EXPECT_EQ(blocks[9], blocks[0]);
    // Another spelling is another cache entry, so a second query with new texts.
    EXPECT_TRUE(blocks[2].starts_with("Full Name:P\nRank:1\nScore:")) << blocks[2];
    EXPECT_NE(blocks[2], blocks[0]);

    EXPECT_TRUE(blocks[3].starts_with("Full Name:P\nRank:* | * | 1\nPreliminary Score:*\n"))
        << blocks[3];
    EXPECT_EQ(blocks[4], blocks[3]);
    EXPECT_NE(blocks[5], blocks[3]);

    EXPECT_TRUE(blocks[6].starts_with("Full Name:")) << blocks[6];
    EXPECT_EQ(blocks[7], "Error\n-----\n");
    EXPECT_EQ(blocks[8], blocks[6]);
    EXPECT_EQ(result.err, "");
}

// The database has no Match table, so each match query fails. Six commands lead to three log
// entries: Cup plain, Cup detailed and cup plain. Repeats are answered without a new query, and
// "result " without a name is an error that logs nothing.
TEST_F(Reports, AFailedMatchQueryIsLoggedOncePerNameAndKind) {
    sandbox.createDatabase(playerTable);
    const RunResult result = answer(
        "result Cup\nresult Cup\nresult Cup detail\nresult Cup detail\nresult cup\nresult \n");
    EXPECT_EQ(result.out, notAvailable + notAvailable + notAvailable + notAvailable + notAvailable +
                              "Error\n-----\n");
    const std::string failure =
        "[ERROR] Error while executing query: SQL error: no such table: Match";
    EXPECT_EQ(logMessages(result.err), (Messages{failure, failure, failure}));
}

TEST_F(Reports, SampleDatabaseAnswersTheLondonSpringboardEvents) {
    sandbox.useSampleDatabase();
    const RunResult result = answer(
        "result men's 3m springboard london 2012 detail\n"
        "result Women's 3m Springboard London 2012\n"
        "players\n");
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> blocks = blocksOf(result.out);
    // The blocks follow the order of the commands: men 0 to 13, women 14 to 20, players 21 to 41.
    // The indexes below rest on these counts.
    ASSERT_EQ(blocks.size(), 14u + 7u + 21u) << result.out;

    // The men's event in order of the preliminary ranks, as published.
    const std::string men[] = {
        "Zakharov Ilya",     "He Chong",     "Dumais Troy",           "Hausding Patrick",
        "Castillo Yahel",    "Kvasha Illia", "Illana Javi",           "Despatie Alexandre",
        "Yeoh Ken Nee",      "Qin Kai",      "Imbeau-Dulac François", "Warren Ethan",
        "Kuznetsov Yevgeny", "Mears Chris",
    };
    for (std::size_t i = 0; i < std::size(men); ++i) {
        // The line feed after the name makes this a match of the whole name, not just of its
        // beginning.
        EXPECT_TRUE(blocks[i].starts_with("Full Name:" + men[i] + "\n")) << blocks[i];
    }
    EXPECT_EQ(blocks[0], detailBlock("Zakharov Ilya", "1 | 2 | 1", "507.65", "505.60", "555.90"));
    EXPECT_EQ(blocks[1], detailBlock("He Chong", "2 | 1 | 3", "500.90", "510.15", "524.15"));
    // Two men reached the semifinal but not the final.
    EXPECT_EQ(blocks[10],
              detailBlock("Imbeau-Dulac François", "12 | 13 | *", "449.30", "440.20", "*"));
    EXPECT_EQ(blocks[12], detailBlock("Kuznetsov Yevgeny", "16 | 14 | *", "440.95", "437.70", "*"));

    const std::vector<std::string> women(blocks.begin() + 14, blocks.begin() + 21);
    // The women's rows are searched for instead of indexed, so their order is not pinned here.
    EXPECT_NE(std::find(women.begin(), women.end(), plainBlock("Wu Minxia", "1", "414.00")),
              women.end());
    EXPECT_NE(std::find(women.begin(), women.end(), plainBlock("Sánchez Laura", "3", "362.40")),
              women.end());

    // The first and last player blocks, AUS and USA, mark the ends of the order by country code.
    EXPECT_EQ(blocks[21], "Full Name:Stratton Sharleen\nGender:F\nCountry:AUS\n-----\n");
    EXPECT_EQ(blocks[41], "Full Name:Krug Cassidy\nGender:F\nCountry:USA\n-----\n");
}

}  // namespace
}  // namespace Vexo::testing
