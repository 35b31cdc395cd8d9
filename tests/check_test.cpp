// vexo-makedb --check's rules, in-process: the published results built in memory as the tool
// builds them, changed the way another program might have made or edited the database, and what
// the check finds of each change.

#include "check/check.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "read/results.h"
#include "sqlite/makedb_sqlite.h"
#include "write/store.h"

namespace Vexo::makedb {
namespace {

// Reads the whole CSV that the VEXO_RESULTS_CSV macro names, once per call to check(). Binary mode
// keeps its line ends as they are in the file.
std::string publishedResults() {
    std::ifstream in(VEXO_RESULTS_CSV, std::ios::binary);
    // These iterators hand over every character, spaces and line ends included, where
    // istream_iterator would skip them.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Checked {
    // Whether vexo can answer every command from the database, warnings or not.
    bool answers = false;
    // Everything the check printed, kept whole so that a failed expectation can show it.
    std::string out;
};

// What --check says of made.db: the published results read into a new database by the tool's
// own reader and store (the same ids and rows as the file it writes), then changed by `sql`.
Checked check(const std::string& sql) {
    // SQLite gives each ":memory:" connection a database of its own, so one case's changes never
    // reach the next. Declared first, the connection is destroyed last, after the store and the
    // reader built on it.
    const Connection connection = openForWriting(":memory:");
    DatabaseStore store(connection.get());
    ResultsReader reader(store);
    // An empty list means the reader had nothing to report. EXPECT rather than ASSERT, since
    // ASSERT can only be used in a function that returns void.
    EXPECT_EQ(reader.read("results.csv", publishedResults()), std::vector<std::string>{});
    // Runs after the import, so `sql` can count on the published rows and the store's schema, and
    // may hold several statements.
    execute(connection.get(), sql);
    std::ostringstream out;
    // There is no file made.db: the name is only what the check's closing line calls the database.
    const bool answers = checkDatabase(connection.get(), "made.db", out);
    return {answers, out.str()};
}

// The lines of a check's findings of one severity ("Warning: ", "Error: ").
std::vector<std::string> findingsOf(const std::string& out, const std::string& severity) {
    std::vector<std::string> found;
    std::istringstream in(out);
    // getline drops the line end, so the findings compared against are written without one.
    for (std::string line; std::getline(in, line);) {
        // Only a line that begins with the severity counts, so each finding has to be printed on a
        // single line. Lines of the other severity and plain remarks are passed over, and the
        // printed order is kept.
        if (line.starts_with(severity)) {
            found.push_back(line);
        }
    }
    return found;
}

// A table made again by another program with the columns it chose ("id INTEGER, name TEXT"),
// the rows of those columns copied over by name, and its index made again under the program's
// name.
std::string madeAgain(const std::string& table, const std::string& columns,
                      const std::string& index) {
    // Collects the bare column names: "id INTEGER, name TEXT" gives "id, name".
    std::string names;
    std::istringstream declared(columns);
    // Splits at every comma, so a type that holds one, such as DECIMAL(5,2), cannot be used in
    // `columns`.
    for (std::string column; std::getline(declared, column, ',');) {
        // Every column after the first begins with the space that followed its comma. For " name
        // TEXT" the start is 1 and the next space is at 5, so four characters are taken: "name". A
        // column without a type or a trailing space is taken to its end.
        const std::size_t start = column.find_first_not_of(' ');
        names +=
            (names.empty() ? "" : ", ") + column.substr(start, column.find(' ', start) - start);
    }
    // The order matters. The rows are copied while the old table still exists, and SQLite converts
    // each value to the affinity of its new column as it does so. Dropping the old table frees its
    // name and the names of its indexes. Only then can the new table take the name and `index`,
    // which refers to the table by that final name, be run. Constraints not written in `columns`
    // are gone.
    return "CREATE TABLE made (" + columns + "); INSERT INTO made (" + names + ") SELECT " + names +
           " FROM " + table + "; DROP TABLE " + table + "; ALTER TABLE made RENAME TO " + table +
           "; " + index + ';';
}

// Score as another program made it, with the types it chose.
std::string scoreAs(const std::string& rank, const std::string& scoreText,
                    const std::string& id = "INTEGER PRIMARY KEY") {
    // An empty `scoreText` leaves the column without a type, so the copied values keep the storage
    // they had. The index on match_id went with the old table; making it again keeps a
    // missing-index warning out of the findings.
    return madeAgain("Score",
                     "score_id " + id + ", match_id INTEGER, player_name TEXT, rank " + rank +
                         ", score_text " + scoreText,
                     "CREATE INDEX score_by_match ON Score (match_id)");
}

// One row of a table-driven test: a change to the published database and what the check must say
// of it.
struct Case {
    // Shown in the trace of a failed expectation, to tell which row it belongs to.
    const char* fault;
    std::string sql;
    // The findings of the severity the table is about, in order, and the line after them all.
    std::vector<std::string> findings;
    // Without its line end, which expectEach adds.
    std::string last;
};

// Checks each case's change: whether vexo can still answer every command, the findings of
// `severity`, and the last line.
void expectEach(std::span<const Case> cases, const std::string& severity, bool answers) {
    // Each case starts from a fresh database, so their order does not matter. Only findings of
    // `severity` are compared word for word; those of the other severity show up in the counts of
    // the last line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const Checked checked = check(c.sql);
        EXPECT_EQ(checked.answers, answers);
        // Compares whole lists: a missing, extra, reordered or reworded finding fails the case.
        EXPECT_EQ(findingsOf(checked.out, severity), c.findings) << checked.out;
        // The line end put in front makes `last` match a whole line, not the tail of a longer one,
        // and nothing may be printed after it.
        EXPECT_TRUE(checked.out.ends_with('\n' + c.last + '\n')) << checked.out;
    }
}

// Three indexes are dropped but two warnings are expected, because the replacement made on Score
// does the work of the third.
TEST(CheckDatabase, MissingIndexesAreWarningsThatSayWhatToAdd) {
    // my_own begins with match_id, the column score_by_match was on in scoreAs, so it can find the
    // same rows; the added rank column does not get in the way.
    const Checked checked = check(
        "DROP INDEX player_by_country; DROP INDEX match_by_name; DROP INDEX score_by_match;"
        "CREATE INDEX my_own ON Score (match_id, rank);");
    // A missing index makes the commands slower but leaves them able to answer.
    EXPECT_TRUE(checked.answers);
    EXPECT_EQ(findingsOf(checked.out, "Warning: "),
              (std::vector<std::string>{
                  "Warning: No index serves the players order: without it each players command "
                  "sorts every competitor first. Add it with: CREATE INDEX player_by_country ON "
                  "player (country_code, last_name, id, first_name, gender);",
                  "Warning: No index serves finding a match by its folded name: without it each "
                  "result command reads every row of Match to find its match. Add it with: "
                  "CREATE INDEX match_by_name ON Match (lower(match_name), match_type);"}))
        << checked.out;
    // An index of another name that serves the same way will do.
    EXPECT_NE(checked.out.find("\nThe index my_own serves finding the results of a stage.\n"),
              std::string::npos)
        << checked.out;
    // The count covers both warnings above; the remark about my_own is not one.
    EXPECT_TRUE(
        checked.out.ends_with("\nvexo can answer every command from made.db (2 warnings).\n"))
        << checked.out;
}

// An index is judged by what SQLite does when it runs vexo's statements, whatever its plan
// says: the words of a sort that is left differ between the SQLite of the Linux build and that
// compiled into the Windows one, and this runs in both.
TEST(CheckDatabase, AnIndexServesOnlyWhenSQLiteNeedsNoSortOrScan) {
    // Names the SQLite library in use when an expectation fails, since the result depends on how
    // that library runs the statements.
    SCOPED_TRACE(std::string("SQLite ") + sqlite3_libversion());
    // Shared by the three cases whose index does not serve.
    const std::string sortsEveryPlayer =
        "Warning: No index serves the players order: without it each players command sorts "
        "every competitor first. Add it with: CREATE INDEX player_by_country ON player "
        "(country_code, last_name, id, first_name, gender);";
    // An index on country_code alone leaves the last names within a country unsorted, and that
    // must be found even with no players to sort. With both columns descending, a backward walk
    // gives the ascending order. Leaving the other columns out costs a read of the table for each
    // row but no sort. The partial index holds only the rows with gender 'M', so it cannot list
    // all players.
    const struct {
        const char* index;
        std::string sql;
        // A full line of the output, whether a warning or the remark that an index serves.
        std::string line;
    } cases[] = {
        {"the first column of the order only: SQLite still sorts each country's players",
         "DROP INDEX player_by_country; CREATE INDEX y ON player (country_code);",
         sortsEveryPlayer},
        {"the first column of the order only, on a table with no rows to sort yet",
         "DELETE FROM player; DROP INDEX player_by_country;"
         " CREATE INDEX y ON player (country_code);",
         sortsEveryPlayer},
        {"the whole order, read backwards",
         "DROP INDEX player_by_country;"
         " CREATE INDEX backwards ON player (country_code DESC, last_name DESC);",
         "The index backwards serves the players order."},
        {"the whole order, with the rest of the row read from the table",
         "DROP INDEX player_by_country; CREATE INDEX z ON player (country_code, last_name);",
         "The index z serves the players order."},
        {"only the players of one gender",
         "DROP INDEX player_by_country;"
         " CREATE INDEX men ON player (country_code, last_name) WHERE gender = 'M';",
         sortsEveryPlayer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const Checked checked = check(c.sql);
        EXPECT_TRUE(checked.answers);
        // Looks for the line anywhere in the output, with a line end on both sides so that part of
        // a longer line does not pass. Other lines are not judged here.
        EXPECT_NE(checked.out.find('\n' + c.line + '\n'), std::string::npos) << checked.out;
    }
}

// Every change here leaves the commands able to run but makes some answer differ from what the
// data's author would expect, or gets in the way of adding rows later. The advice is part of the
// expected text, so rewording a message in the check means changing it here too.
TEST(CheckDatabase, ValuesVexoCannotShowAsMeantAreWarningsThatSayWhatToChange) {
    // In the first case '1st' cannot become an integer and 2.5 would lose its fraction, so both
    // keep their form in the rank column and are reported. A changed column type brings two
    // warnings, one for the declaration and one for the values it converted: all 47 rows, with 3
    // scores quoted and 44 more. The id cases need tables made again, because an INTEGER PRIMARY
    // KEY column refuses text such as 'P1' or 'S1', while a plain INTEGER or an INT PRIMARY KEY
    // column stores it.
    const Case cases[] = {
        {"a stage, a rank and a name vexo cannot answer as meant, and match names that fold "
         "together",
         // Made elsewhere, without the schema's CHECK on match_type.
         "PRAGMA ignore_check_constraints = ON;"
         "INSERT INTO Match (match_id, match_name, match_type) VALUES"
         " (10, 'Cup', 'final'), (11, 'CUP', 'Final'), (12, 'men''s 3m springboard london 2012',"
         " 'Final');"
         "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES"
         " (11, 'Nobody Here', '1st', '9.00'), (11, 'Wu Minxia', 2.5, '9.00');",
         // Each a std::string: long literals split over lines look like a list with a comma
         // missing.
         {std::string("Warning: 1 Match row has a match_type other than Preliminary, Semifinal "
                      "and Final (\"final\"); vexo compares the stage exactly and never shows "
                      "their results."),
          std::string("Warning: 2 Score rows have a rank that is not a 32-bit integer (\"1st\" "
                      "and \"2.5\"); result shows such a rank as the integer SQLite makes of it "
                      "(0 for NULL), and result ... detail orders its row apart from the integer "
                      "ranks."),
          std::string("Warning: 1 name in Score matches no player's \"last first\" (\"Nobody "
                      "Here\"); result shows them, but players lists nobody by that name."),
          std::string("Warning: The match names \"CUP\" and \"Cup\" are equal once folded to "
                      "lower case, and result answers them as one match."),
          std::string("Warning: The match names \"Men's 3m Springboard London 2012\" and \"men's "
                      "3m springboard london 2012\" are equal once folded to lower case, and "
                      "result answers them as one match.")},
         "vexo can answer every command from made.db (5 warnings)."},
        {"rank declared TEXT",
         scoreAs("TEXT", "TEXT"),
         {"Warning: The column rank of Score is declared as TEXT, not INTEGER, so SQLite keeps "
          "a rank written as text as text, and result ... detail orders such ranks after the "
          "integer ones and by their characters (1, 10, 11, 2). Make Score again with rank "
          "INTEGER and copy its rows into it.",
          "Warning: 47 Score rows have a rank stored as text (\"1\", \"11\", \"2\" and 14 "
          "more); result ... detail orders them after every integer rank and by their "
          "characters, so 10 and 11 come before 2. Store them as integers: UPDATE Score SET "
          "rank = CAST(rank AS INTEGER) WHERE typeof(rank) = 'text' (with rank declared "
          "INTEGER)."},
         "vexo can answer every command from made.db (2 warnings)."},
        {"score_text declared REAL",
         scoreAs("INTEGER", "REAL"),
         {"Warning: The column score_text of Score is declared as REAL, so SQLite stores a "
          "score written \"396.00\" as the number 396.0, and vexo shows Score:396.0. Make "
          "Score again with score_text TEXT and the scores written with two decimals.",
          "Warning: 47 Score rows have a score_text stored as a number (\"507.65\", \"451.6\", "
          "\"500.9\" and 44 more); vexo shows a number as SQLite writes it, Score:396.0 for "
          "396.00. Store them as text with two decimals: UPDATE Score SET score_text = "
          "printf('%.2f', score_text) WHERE typeof(score_text) IN ('integer', 'real') (with "
          "score_text declared TEXT)."},
         "vexo can answer every command from made.db (2 warnings)."},
        {"a score stored as a number in a column without a type",
         scoreAs("INTEGER", "") + "UPDATE Score SET score_text = 396.0 WHERE score_id = 1;",
         {"Warning: 1 Score row has a score_text stored as a number (\"396.0\"); vexo shows a "
          "number as SQLite writes it, Score:396.0 for 396.00. Store them as text with two "
          "decimals: UPDATE Score SET score_text = printf('%.2f', score_text) WHERE "
          "typeof(score_text) IN ('integer', 'real') (with score_text declared TEXT)."},
         "vexo can answer every command from made.db (1 warning)."},
        {"names that differ only in case or spaces",
         "INSERT INTO player (last_name, first_name, gender, country_code) VALUES"
         " ('QIN', 'Kai', 'M', 'CHN'), ('Qin', 'K ai', 'M', 'CHN');",
         {"Warning: The players \"Qin Kai\" (id 2), \"QIN Kai\" (id 22) and \"Qin K ai\" (id "
          "23) differ only in the case of letters or in spaces, and are two competitors to "
          "vexo; if they are one, write the name one way."},
         "vexo can answer every command from made.db (1 warning)."},
        {"ids that are no integers, in columns without a key",
         madeAgain("player",
                   "id INTEGER, last_name TEXT, first_name TEXT, gender TEXT, country_code TEXT",
                   "CREATE INDEX player_by_country ON player (country_code, last_name, id,"
                   " first_name, gender)") +
             madeAgain("Match", "match_id INTEGER, match_name TEXT, match_type TEXT",
                       "CREATE INDEX match_by_name ON Match (lower(match_name), match_type)") +
             "UPDATE player SET id = 'P1' WHERE id = 5; UPDATE Match SET match_id = NULL WHERE "
             "match_id = 4;",
         {"Warning: 1 player row has an id that is not an integer (\"P1\"); vexo lists such "
          "players, but vexo-makedb --add cannot number new ones after them. Give them integer "
          "ids (and the rows that point at them the same).",
          "Warning: 1 Match row has a match_id that is not an integer (NULL); vexo finds no "
          "Score rows for such a stage unless theirs hold the very same value, and a NULL joins "
          "none: result shows such a stage empty. Give them integer ids (and the rows that "
          "point at them the same)."},
         "vexo can answer every command from made.db (2 warnings)."},
        {"an id declared INT PRIMARY KEY, which SQLite does not number, and a text id in it",
         scoreAs("INTEGER", "TEXT", "INT PRIMARY KEY") +
             "UPDATE Score SET score_id = 'S1' WHERE score_id = 1;",
         {"Warning: 1 Score row has a score_id that is not an integer (\"S1\"); vexo does not "
          "read score_id, but vexo-makedb --add cannot number new rows after them. Give them "
          "integer ids (and the rows that point at them the same).",
          "Warning: The column score_id of Score is declared as INT PRIMARY KEY, not INTEGER "
          "PRIMARY KEY, so SQLite gives a row added without an id none (NULL). Make Score again "
          "with score_id INTEGER PRIMARY KEY and copy its rows into it."},
         "vexo can answer every command from made.db (2 warnings)."},
    };
    // True for every row: warnings alone never make the check say that vexo cannot answer.
    expectEach(cases, "Warning: ", true);
}

// Here a table or column the commands depend on is missing, out of place or ambiguous, so the
// check must return false.
TEST(CheckDatabase, TablesAndColumnsVexoCannotReadAreErrors) {
    // Every closing line also counts 0 warnings, so a broken table must not bring warnings along,
    // not even the shuffled player table, whose indexes went with the one it replaced. That table
    // keeps all its values and only swaps first_name and last_name, which matters because the
    // columns are read by position. In the case with control characters, the doubled backslashes
    // expect the escape written out as visible text, \x1B as four characters, never the raw byte.
    const Case cases[] = {
        {"no Score table",
         "DROP TABLE Score;",
         {"Error: There is no table Score, which the result commands read."},
         "vexo cannot answer every command from made.db (1 error, 0 warnings)."},
        {"tables named in the plural",
         "ALTER TABLE player RENAME TO players; ALTER TABLE Match RENAME TO Matches;",
         {"Error: There is no table player, which the players command reads (there is a table "
          "players).",
          "Error: There is no table Match, which the result commands read (there is a table "
          "Matches)."},
         "vexo cannot answer every command from made.db (2 errors, 0 warnings)."},
        {"a name that holds terminal controls, escaped as vexo's log escapes it",
         "ALTER TABLE Match ADD COLUMN \"x\x1b]0;title\x07\xC2\x9B\";"
         " ALTER TABLE Score ADD COLUMN \"x\x1b]0;title\x07\xC2\x9B\";",
         {"Error: Match and Score both have a column x\\x1B]0;title\\x07\\xC2\\x9B; the result "
          "commands name their columns without the table, so only match_id may be in both."},
         "vexo cannot answer every command from made.db (1 error, 0 warnings)."},
        {"a shuffled player table",
         "CREATE TABLE shuffled AS SELECT id, first_name, last_name, gender, country_code"
         " FROM player; DROP TABLE player; ALTER TABLE shuffled RENAME TO player;",
         {"Error: The first five columns of player are id, first_name, last_name, gender and "
          "country_code, but vexo reads id, last_name, first_name, gender and country_code by "
          "position, in that order, and sorts by country_code and last_name."},
         "vexo cannot answer every command from made.db (1 error, 0 warnings)."},
        {"a column name in Match and Score",
         "ALTER TABLE Match ADD COLUMN rank INTEGER; ALTER TABLE Score DROP COLUMN score_text;",
         {"Error: Score has no column score_text, which the result commands read.",
          "Error: Match and Score both have a column rank; the result commands name their "
          "columns without the table, so only match_id may be in both."},
         "vexo cannot answer every command from made.db (2 errors, 0 warnings)."},
    };
    // Only the errors are compared by text; the warnings are held to none by the count in each
    // last line.
    expectEach(cases, "Error: ", false);
}

}  // namespace
}  // namespace Vexo::makedb
