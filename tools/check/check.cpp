#include "check/check.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "db/statements.h"
#include "read/results_text.h"
#include "read/value_rules.h"
#include "schema_sql.h"
#include "sqlite/makedb_sqlite.h"

namespace Vexo::makedb {

namespace {

// The order of the values matters: write uses them as positions in its array of prefixes.
enum class Severity { fine, warning, error };

// The sentence is complete but for the "Warning: " or "Error: " that write puts before it, so a
// rule must not add that itself.
struct Finding {
    Severity severity = Severity::fine;
    std::string sentence;
};

using Findings = std::vector<Finding>;

// What the checks know of the file, gathered once.
struct Layout {
    // Names in the order the table declares them, in the file's own spelling but escaped. An empty
    // list means that there is no such table, since a table has at least one column; the structure
    // rules rely on that.
    std::vector<std::string> playerColumns;
    std::vector<std::string> matchColumns;
    std::vector<std::string> scoreColumns;
};

// Limits only what a sentence shows. The queries still fetch all the distinct values, because the
// number left over is worked out from them.
constexpr std::size_t examplesShown = 3;

// SQLite knows column names without regard to ASCII case, and so do the statements.
bool hasColumn(const std::vector<std::string>& columns, const std::string& name) {
    // Only the column is folded, so the name must come in lower case: a column "Rank" is found by
    // "rank", but nothing is found by "Rank".
    return std::any_of(columns.begin(), columns.end(),
                       [&](const std::string& column) { return foldAsciiCase(column) == name; });
}

std::string quoteOrNull(const std::optional<std::string>& value) {
    return value ? quoteValue(*value) : "NULL";
}

// The first few values of a query's first column, for a sentence: "a", "b" and 4 more.
std::string examples(const std::vector<Row>& rows) {
    // With five rows the first three are quoted and the last entry reads "2 more"; with three or
    // fewer there is no such entry. A NULL shows as a bare NULL, so it can be told from the text
    // "NULL", which is quoted.
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < rows.size() && i < examplesShown; ++i) {
        shown.push_back(quoteOrNull(rows[i][0]));
    }
    if (rows.size() > shown.size()) {
        shown.push_back(std::to_string(rows.size() - shown.size()) + " more");
    }
    return joined(shown, " and ");
}

// Names as another program wrote them, escaped for the sentences that show them.
std::vector<std::string> columnsOf(sqlite3* connection, const std::string& table) {
    std::vector<std::string> columns;
    for (const Row& row : queryRows(connection, "SELECT name FROM pragma_table_info(?)", {table})) {
        columns.push_back(escaped(row[0].value_or("")));
    }
    return columns;
}

// A table of another name that may be the one meant: the same name in the plural, as people
// name tables ("players", "Matches").
std::string tableMeant(sqlite3* connection, const std::string& table) {
    // For Match this looks for "matchs" and "matches", whatever the case in the file. If several
    // tables fit, only the first by name is suggested. The result starts with a space, or is
    // empty, so that the caller can put it straight before its full stop.
    const auto rows = queryRows(connection,
                                "SELECT name FROM sqlite_schema WHERE type IN ('table', 'view')"
                                " AND lower(name) IN (lower(?1) || 's', lower(?1) || 'es')"
                                " ORDER BY name",
                                {table});
    if (rows.empty()) {
        return "";
    }
    return " (there is a table " + escaped(rows[0][0].value_or("")) + ")";
}

// The rules, each a sentence for what it finds. Those on the tables come first; the rules on
// the values and the indexes run only when vexo's statements compile.
Findings checkTables(sqlite3* connection, const Layout& layout) {
    // Goes through all three tables before it returns, so that one run names every table that is
    // missing. The later structure rules stay silent about an absent table, because it is reported
    // here.
    Findings findings;
    const std::pair<const char*, const std::vector<std::string>*> tables[] = {
        {"player", &layout.playerColumns},
        {"Match", &layout.matchColumns},
        {"Score", &layout.scoreColumns}};
    for (const auto& [table, columns] : tables) {
        if (columns->empty()) {
            findings.push_back({Severity::error, "There is no table " + std::string(table) +
                                                     (std::string(table) == "player"
                                                          ? ", which the players command reads"
                                                          : ", which the result commands read") +
                                                     tableMeant(connection, table) + "."});
        }
    }
    if (findings.empty()) {
        findings.push_back({Severity::fine, "The tables player, Match and Score are there."});
    }
    return findings;
}

Findings checkPlayerColumns(sqlite3*, const Layout& layout) {
    static const std::vector<std::string> expected = {"id", "last_name", "first_name", "gender",
                                                      "country_code"};
    const std::vector<std::string>& columns = layout.playerColumns;
    if (columns.empty()) {
        return {};
    }
    // The min keeps the end of the range inside a table of fewer than five columns. Such a short
    // list can never equal the expected five, so it falls through to the error below; columns
    // after the fifth are not looked at and do no harm.
    std::vector<std::string> firstFive(
        columns.begin(),
        columns.begin() + static_cast<std::ptrdiff_t>(std::min(columns.size(), expected.size())));
    std::vector<std::string> foldedFive;
    std::transform(firstFive.begin(), firstFive.end(), std::back_inserter(foldedFive),
                   [](const std::string& name) { return foldAsciiCase(name); });
    // The order counts as well as the names: id, first_name, last_name, gender, country_code
    // fails, though all five are there, because vexo reads them by position. Case does not count,
    // as both sides are in lower case.
    if (foldedFive == expected) {
        return {{Severity::fine,
                 "The first five columns of player are id, last_name, first_name, gender and "
                 "country_code, in that order."}};
    }
    const std::string found =
        columns.size() < expected.size()
            ? "player has only " + std::to_string(columns.size()) + " columns (" +
                  joined(firstFive, " and ") + ")"
            : "The first five columns of player are " + joined(firstFive, " and ");
    return {{Severity::error, found + ", but vexo reads id, last_name, first_name, gender and "
                                      "country_code by position, in that order, and sorts by "
                                      "country_code and last_name."}};
}

Findings checkMatchAndScoreColumns(sqlite3*, const Layout& layout) {
    // If either table is absent, the whole rule is skipped: checkTables has already made that an
    // error, and otherwise each needed column would be reported missing as well.
    if (layout.matchColumns.empty() || layout.scoreColumns.empty()) {
        return {};
    }
    Findings findings;
    const std::pair<const char*, std::vector<std::string>> needed[] = {
        {"Match", {"match_id", "match_name", "match_type"}},
        {"Score", {"match_id", "player_name", "rank", "score_text"}}};
    for (const auto& [table, names] : needed) {
        const auto& columns =
            std::string(table) == "Match" ? layout.matchColumns : layout.scoreColumns;
        for (const std::string& name : names) {
            if (!hasColumn(columns, name)) {
                findings.push_back({Severity::error, std::string(table) + " has no column " + name +
                                                         ", which the result commands read."});
            }
        }
    }
    // A column name that both tables have is ambiguous when a statement uses it without its table,
    // and SQLite refuses to compile such a statement. Finding the clash here names the column at
    // fault, before checkStatements could only pass on SQLite's message. If both tables had a
    // column "rank", it would be listed in Match's spelling.
    std::vector<std::string> shared;
    for (const std::string& column : layout.matchColumns) {
        if (foldAsciiCase(column) != "match_id" &&
            hasColumn(layout.scoreColumns, foldAsciiCase(column))) {
            shared.push_back(column);
        }
    }
    if (!shared.empty()) {
        findings.push_back(
            {Severity::error, "Match and Score both have a column " + joined(shared, " and ") +
                                  "; the result commands name their columns without the table, "
                                  "so only match_id may be in both."});
    } else {
        findings.push_back({Severity::fine, "Match and Score share no column name but match_id."});
    }
    return findings;
}

// Compiles the statements that vexo itself uses, which catches what the rules on columns do not
// look for. It says nothing when all of them compile.
Findings checkStatements(sqlite3* connection, const Layout&) {
    const std::pair<const char*, const char*> statements[] = {
        {"players", Vexo::statements::players},
        {"result", Vexo::statements::matchResults},
        {"result ... detail", Vexo::statements::matchResultDetails}};
    Findings findings;
    for (const auto& [command, text] : statements) {
        // Each statement has its own try, so that one failure does not hide the next. Without it
        // the SqlError would reach report, which would call the whole file unreadable instead of
        // naming the command.
        try {
            prepare(connection, text);
        } catch (const SqlError& error) {
            findings.push_back({Severity::error, "SQLite cannot run the statement of the " +
                                                     std::string(command) +
                                                     " command: " + escaped(error.what()) + "."});
        }
    }
    return findings;
}

// The rows that a condition picks out of a table: how many, and their distinct values.
struct Outliers {
    // Counts rows, not values: ranks '7', '7' and '8' give a count of 3 and two entries in values.
    std::size_t count = 0;
    std::vector<Row> values;
};

// `rows` is the tail of a query, from FROM on, and is used twice so that the count and the values
// come from the same condition. Both strings are pasted into the SQL, not bound, so neither may
// hold text taken from the checked file.
Outliers outliers(sqlite3* connection, const std::string& column, const std::string& rows) {
    const auto counted = queryRows(connection, "SELECT count(*) " + rows);
    return {std::stoul(counted.at(0).at(0).value_or("0")),
            queryRows(connection, "SELECT DISTINCT " + column + ' ' + rows)};
}

// Gives "1 Score row has" or "3 Score rows have"; callers go on with the object of the sentence.
std::string rowsOf(std::size_t count, const char* table) {
    return std::to_string(count) + ' ' + table + (count == 1 ? " row has" : " rows have");
}

Findings checkStages(sqlite3* connection, const Layout&) {
    // NULL needs its own test: NULL NOT IN (...) is NULL, not true, so a row without a stage would
    // otherwise be passed over. The same list of stages serves the SQL, quoted and with commas,
    // and the sentences, so the two cannot disagree.
    const Outliers found = outliers(connection, "match_type",
                                    "FROM Match WHERE match_type IS NULL OR match_type NOT IN (" +
                                        listedStages("'", ", ") + ")");
    if (found.count == 0) {
        return {{Severity::fine, "Every match_type is " + listedStages("", " or ") + '.'}};
    }
    return {{Severity::warning,
             rowsOf(found.count, "Match") + " a match_type other than " +
                 listedStages("", " and ") + " (" + examples(found.values) +
                 "); vexo compares the stage exactly and never shows their results."}};
}

// How SQLite treats the values of a column declared with this type (its rules of affinity):
// a column of INTEGER, REAL or NUMERIC affinity turns text that reads as a number into one.
enum class Affinity { integer, text, blob, real, numeric };

// The order of the tests is the rule, as the first part found decides. "FLOATING POINT" is integer
// because "point" contains "int", although "floa" would fit further down; "DECIMAL(5,2)" fits none
// and ends as numeric. An empty type is blob, which leaves values as they are written.
Affinity affinityOf(const std::string& declared) {
    const std::string type = foldAsciiCase(declared);
    const auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
    if (has("int")) {
        return Affinity::integer;
    }
    if (has("char") || has("clob") || has("text")) {
        return Affinity::text;
    }
    if (has("blob") || type.empty()) {
        return Affinity::blob;
    }
    if (has("real") || has("floa") || has("doub")) {
        return Affinity::real;
    }
    return Affinity::numeric;
}

std::string declaredType(sqlite3* connection, const char* table, const char* column) {
    // Only the name in the file is put in lower case, so the column must be given in lower case. A
    // column with no type and a column that does not exist both give an empty string.
    const auto rows = queryRows(
        connection, "SELECT type FROM pragma_table_info(?) WHERE lower(name) = ?", {table, column});
    return rows.empty() ? std::string() : rows[0][0].value_or("");
}

std::string describeType(const std::string& declared) {
    return declared.empty() ? "with no type" : "as " + escaped(declared);
}

// A rank written as text, such as '7', is equal to no integer: vexo's detail orders it after
// every integer rank, and orders such ranks by their characters.
constexpr const char* rankAsText =
    "typeof(rank) = 'text' AND CAST(CAST(rank AS INTEGER) AS TEXT) = rank";

// Looks at the declared type and at the stored values separately, since either can be wrong
// without the other: a column with no type may hold nothing but integers so far. One table can
// therefore give up to three warnings.
Findings checkRanks(sqlite3* connection, const Layout&) {
    Findings findings;
    const std::string declared = declaredType(connection, "Score", "rank");
    if (affinityOf(declared) != Affinity::integer) {
        findings.push_back(
            {Severity::warning,
             "The column rank of Score is declared " + describeType(declared) +
                 ", not INTEGER, so SQLite keeps a rank written as text as text, and result ... "
                 "detail orders such ranks after the integer ones and by their characters (1, "
                 "10, 11, 2). Make Score again with rank INTEGER and copy its rows into it."});
    }
    // The round trip through INTEGER picks out only text written just as the integer would be. '7'
    // becomes 7 and then '7' again, so it counts here; '07' comes back as '7', so it is left for
    // the next query.
    const Outliers text =
        outliers(connection, "rank", "FROM Score WHERE " + std::string(rankAsText));
    if (text.count > 0) {
        findings.push_back(
            {Severity::warning,
             rowsOf(text.count, "Score") + " a rank stored as text (" + examples(text.values) +
                 "); result ... detail orders them after every integer rank and by their "
                 "characters, so 10 and 11 come before 2. Store them as integers: UPDATE Score "
                 "SET rank = CAST(rank AS INTEGER) WHERE typeof(rank) = 'text' (with rank "
                 "declared INTEGER)."});
    }
    // Takes what is left: fractions, other text, NULL and integers outside 32 bits, such as
    // 2147483648. The last condition keeps a row from being reported twice. A NULL rank does pass
    // it, because typeof gives the text 'null', which makes rankAsText false and not NULL.
    const Outliers found = outliers(connection, "rank",
                                    "FROM Score WHERE (typeof(rank) <> 'integer'"
                                    " OR rank NOT BETWEEN -2147483648 AND 2147483647) AND NOT (" +
                                        std::string(rankAsText) + ")");
    if (found.count > 0) {
        findings.push_back(
            {Severity::warning,
             rowsOf(found.count, "Score") + " a rank that is not a 32-bit integer (" +
                 examples(found.values) +
                 "); result shows such a rank as the integer SQLite makes of it (0 for NULL), "
                 "and result ... detail orders its row apart from the integer ranks."});
    }
    if (findings.empty()) {
        findings.push_back({Severity::fine, "Every rank in Score is an integer."});
    }
    return findings;
}

Findings checkScoreTexts(sqlite3* connection, const Layout&) {
    Findings findings;
    const std::string declared = declaredType(connection, "Score", "score_text");
    const Affinity affinity = affinityOf(declared);
    // Blob affinity is accepted along with text because it converts nothing: a score written as
    // the text "396.00" stays that text. The other three would turn it into a number and lose the
    // second decimal.
    if (affinity != Affinity::text && affinity != Affinity::blob) {
        findings.push_back(
            {Severity::warning,
             "The column score_text of Score is declared " + describeType(declared) +
                 ", so SQLite stores a score written \"396.00\" as the number 396.0, and vexo "
                 "shows Score:396.0. Make Score again with score_text TEXT and the scores "
                 "written with two decimals."});
    }
    // A column that passes the test above can still hold numbers: one with no type keeps a number
    // as a number when the program that filled it bound it as one.
    const Outliers numbers = outliers(connection, "score_text",
                                      "FROM Score WHERE typeof(score_text) IN ('integer', 'real')");
    if (numbers.count > 0) {
        findings.push_back(
            {Severity::warning,
             rowsOf(numbers.count, "Score") + " a score_text stored as a number (" +
                 examples(numbers.values) +
                 "); vexo shows a number as SQLite writes it, Score:396.0 for 396.00. Store "
                 "them as text with two decimals: UPDATE Score SET score_text = printf('%.2f', "
                 "score_text) WHERE typeof(score_text) IN ('integer', 'real') (with score_text "
                 "declared TEXT)."});
    }
    if (findings.empty()) {
        findings.push_back({Severity::fine, "Every score_text in Score is text."});
    }
    return findings;
}

// How many groups of like names the check names before it counts the rest.
constexpr std::size_t variantsShown = 10;

Findings checkNameVariants(sqlite3* connection, const Layout&) {
    // The key by which names are alike: "Van Dam Bo" and "Vandam Bo" both become "vandambo".
    // SQLite's lower folds ASCII letters only unless it is replaced. A player with either name
    // NULL gets a NULL key, which IN never matches, and so is left out.
    const std::string loose = "replace(lower(last_name || ' ' || first_name), ' ', '')";
    // A group counts only if it has more than one spelling, so two players with the very same name
    // are not reported by themselves. Once a group is in, each of its rows is listed with its id.
    // The order by key is needed by the loop below, which sees a group only as neighbouring rows.
    const auto rows =
        queryRows(connection,
                  "SELECT " + loose + ", last_name || ' ' || first_name, id FROM player WHERE " +
                      loose + " IN (SELECT " + loose +
                      " FROM player GROUP BY 1"
                      " HAVING count(DISTINCT last_name || ' ' || first_name) > 1) ORDER BY 1, id");
    if (rows.empty()) {
        return {{Severity::fine,
                 "No two players' names differ only in the case of letters or in spaces."}};
    }
    Findings findings;
    std::size_t groups = 0;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        names.push_back(quoteOrNull(rows[i][1]) + " (id " + escaped(rows[i][2].value_or("NULL")) +
                        ")");
        // The group goes on while the next row has the same key; the last row always ends one.
        if (i + 1 < rows.size() && rows[i + 1][0] == rows[i][0]) {
            continue;
        }
        // Counting goes on past the limit so that the rest can be told: twelve groups give ten
        // sentences and one that says "2 more like it". That last sentence is a single finding, so
        // report counts eleven warnings, not twelve.
        if (++groups <= variantsShown) {
            findings.push_back(
                {Severity::warning, "The players " + joined(names, " and ") +
                                        " differ only in the case of letters or in spaces, and are "
                                        "two competitors to vexo; if they are one, write the name "
                                        "one way."});
        }
        names.clear();
    }
    if (groups > variantsShown) {
        findings.push_back(
            {Severity::warning,
             "\u2026 and " + std::to_string(groups - variantsShown) + " more like it."});
    }
    return findings;
}

Findings checkScoreNames(sqlite3* connection, const Layout&) {
    // The IS NOT NULL tests in the subquery matter. One player with a missing name would put a
    // NULL in the list, and then NOT IN would be NULL for each name not found, so unknown names
    // would go unreported.
    const std::string unknown =
        "FROM Score WHERE player_name IS NULL OR player_name NOT IN"
        " (SELECT last_name || ' ' || first_name FROM player WHERE last_name IS NOT NULL"
        " AND first_name IS NOT NULL)";
    // Distinct names, not rows: a stranger with forty results counts once, and so do all the NULL
    // names together.
    const auto names = queryRows(connection, "SELECT DISTINCT player_name " + unknown);
    if (names.empty()) {
        return {{Severity::fine, "Every name in Score is a player's \"last first\"."}};
    }
    return {{Severity::warning,
             std::to_string(names.size()) +
                 (names.size() == 1 ? " name in Score matches" : " names in Score match") +
                 " no player's \"last first\" (" + examples(names) +
                 "); result shows them, but players lists nobody by that name."}};
}

// One id column to check. The column must be in lower case, as it is compared with lower(name),
// and the effect is put in mid-sentence, so it has no capital and no full stop.
struct IdColumn {
    const char* table;
    const char* column;
    // What vexo makes of a row whose id is no integer.
    const char* effect;
};

constexpr IdColumn idColumns[] = {
    {"player", "id",
     "vexo lists such players, but vexo-makedb --add cannot number new ones after them"},
    {"Match", "match_id",
     "vexo finds no Score rows for such a stage unless theirs hold the very same value, and a "
     "NULL joins none: result shows such a stage empty"},
    {"Score", "score_id",
     "vexo does not read score_id, but vexo-makedb --add cannot number new "
     "rows after them"},
};

// First the ids that are stored wrongly, then the declarations that let it happen. The two are
// independent: a table declared badly may hold only good ids today and still be warned about.
Findings checkIds(sqlite3* connection, const Layout&) {
    Findings findings;
    for (const std::string& sentence : idsThatAreNoIntegers(connection)) {
        findings.push_back({Severity::warning, sentence});
    }
    for (const IdColumn& id : idColumns) {
        const std::string declared = declaredType(connection, id.table, id.column);
        const auto key =
            queryRows(connection, "SELECT pk FROM pragma_table_info(?) WHERE lower(name) = ?",
                      {id.table, id.column});
        // pk is the column's place in the primary key, counted from 1, with 0 for a column outside
        // it. The type is compared as a whole and not by affinity, because only the exact word
        // INTEGER makes the key the rowid that SQLite fills in by itself; INT PRIMARY KEY has
        // integer affinity too, yet accepts NULL.
        if (!key.empty() && key[0][0] == "1" && foldAsciiCase(declared) != "integer") {
            findings.push_back(
                {Severity::warning,
                 std::string("The column ") + id.column + " of " + id.table + " is declared " +
                     describeType(declared) +
                     " PRIMARY KEY, not INTEGER PRIMARY KEY, so SQLite gives a row added "
                     "without an id none (NULL). Make " +
                     id.table + " again with " + id.column +
                     " INTEGER PRIMARY KEY and copy its rows into it."});
        }
    }
    if (findings.empty()) {
        findings.push_back({Severity::fine, "Every id is an integer."});
    }
    return findings;
}

Findings checkFoldedNames(sqlite3* connection, const Layout&) {
    // The inner DISTINCT lists each spelling once, however many stages of the match have a row.
    // "Cup" and "CUP" both fold to "cup" and come out as neighbours, which the loop needs to put
    // them in one sentence.
    const auto names =
        queryRows(connection,
                  "SELECT lower(match_name), match_name FROM"
                  " (SELECT DISTINCT match_name FROM Match WHERE match_name IS NOT NULL)"
                  " WHERE lower(match_name) IN (SELECT lower(match_name) FROM Match"
                  "  GROUP BY lower(match_name) HAVING count(DISTINCT match_name) > 1)"
                  " ORDER BY 1, 2");
    if (names.empty()) {
        return {{Severity::fine, "No two match names are equal once folded to lower case."}};
    }
    Findings findings;
    std::vector<std::string> clash;
    for (std::size_t i = 0; i < names.size(); ++i) {
        clash.push_back(quoteOrNull(names[i][1]));
        // The test for the last row comes first, so that names[i + 1] is not read past the end.
        if (i + 1 == names.size() || names[i + 1][0] != names[i][0]) {
            findings.push_back(
                {Severity::warning, "The match names " + joined(clash, " and ") +
                                        " are equal once folded to lower case, and result answers "
                                        "them as one match."});
            clash.clear();
        }
    }
    return findings;
}

// How SQLite would run a statement: the detail of each step of its query plan.
std::vector<std::string> planOf(sqlite3* connection, const std::string& sql) {
    std::vector<std::string> steps;
    // EXPLAIN QUERY PLAN compiles the statement without running it, so its parameters need no
    // values. The detail text is the last column of each row.
    for (const Row& row : queryRows(connection, "EXPLAIN QUERY PLAN " + sql)) {
        steps.push_back(row.back().value_or(""));
    }
    return steps;
}

// The index that a plan reads the table through, if any: "SCAN player USING COVERING INDEX
// player_by_country", "SEARCH Score USING INDEX score_by_match (match_id=?)". An automatic
// index is one SQLite builds for the one statement, and builds again for the next.
std::optional<std::string> indexUsed(const std::vector<std::string>& plan, const std::string& table,
                                     bool search) {
    for (const std::string& step : plan) {
        // A rule that searches takes only SEARCH steps, since a scan through an index still visits
        // every entry. A rule on order takes either.
        const bool reads = step.starts_with("SEARCH " + table + " USING ") ||
                           (!search && step.starts_with("SCAN " + table + " USING "));
        const std::size_t at = step.find("INDEX ");
        // A search by rowid reads "USING INTEGER PRIMARY KEY" and has no "INDEX ", so it does not
        // count as an index.
        if (reads && at != std::string::npos && step.find("AUTOMATIC") == std::string::npos) {
            // Skips the six characters of "INDEX " and reads up to the next space: "INDEX
            // score_by_match (match_id=?)" gives score_by_match. When the name ends the step, find
            // returns npos and the length is more than what is left, so substr takes the rest.
            const std::size_t start = at + 6;
            return step.substr(start, step.find(' ', start) - start);
        }
    }
    return std::nullopt;
}

// The three indexes of the program's schema, each known by what SQLite does with vexo's own
// statements: any index that serves the same way will do, whatever its name.
struct IndexRule {
    // Used only to look up the statement to suggest; a database's own index is never compared with
    // this name.
    const char* index;
    const char* statement;
    const char* table;
    // Whether the index must find rows by a value; else it gives them in order.
    bool search;
    // Both texts are pieces of sentences: this one follows "serves", and `without` follows
    // "without it".
    const char* serves;
    const char* without;
};

constexpr IndexRule indexRules[] = {
    {"player_by_country", Vexo::statements::players, "player", false, "the players order",
     "each players command sorts every competitor first"},
    {"match_by_name", Vexo::statements::matchResults, "Match", true,
     "finding a match by its folded name",
     "each result command reads every row of Match to find its match"},
    {"score_by_match", Vexo::statements::matchResults, "Score", true,
     "finding the results of a stage",
     "each result command reads every row of Score for each stage of its match"},
};

// What SQLite did running a statement once: the sorts it made, and the rows it stepped over
// reading a whole table through, or building an index of its own for the one run. The words
// of a plan are no measure: they differ between SQLite's versions ("FOR RIGHT PART OF ORDER
// BY", "FOR LAST TERM OF ORDER BY"), and an index that serves only part of an order reads as
// one that serves it all.
struct Work {
    int sorts = 0;
    int rowsScanned = 0;
};

// `matchName` is bound to every parameter; none, and they are NULL, which finds no match. Run
// to its end, or to its first row: a sort is made before the first row comes out, and the rest
// of a large table need not be read for it.
Work workOf(sqlite3* connection, const char* sql, const std::optional<std::string>& matchName,
            bool toTheEnd) {
    const Statement statement = prepare(connection, sql);
    for (int i = 1; matchName && i <= sqlite3_bind_parameter_count(statement.get()); ++i) {
        bindParameter(connection, statement.get(), i, *matchName);
    }
    int stepped = sqlite3_step(statement.get());
    while (toTheEnd && stepped == SQLITE_ROW) {
        stepped = sqlite3_step(statement.get());
    }
    if (stepped != SQLITE_DONE && stepped != SQLITE_ROW) {
        throw SqlError(sqlite3_errmsg(connection));
    }
    return {sqlite3_stmt_status(statement.get(), SQLITE_STMTSTATUS_SORT, 0),
            sqlite3_stmt_status(statement.get(), SQLITE_STMTSTATUS_FULLSCAN_STEP, 0) +
                sqlite3_stmt_status(statement.get(), SQLITE_STMTSTATUS_AUTOINDEX, 0)};
}

// Whether running the rule's statement shows its index at work. The players order: no sort.
// Finding a match: no table read through with no match to find. Finding a stage's results:
// no more rows read once a final is found than when none is, so that what is counted is Score
// alone. A table of one row is read through without a step, and a file with no final has no
// stage to find; for those, the plan's word stands.
bool worksAsServed(sqlite3* connection, const IndexRule& rule) {
    if (!rule.search) {
        return workOf(connection, rule.statement, std::nullopt, false).sorts == 0;
    }
    const int unfound = workOf(connection, rule.statement, std::nullopt, true).rowsScanned;
    if (std::string(rule.table) == "Match") {
        return unfound == 0;
    }
    const auto finals = queryRows(connection,
                                  "SELECT lower(match_name) FROM Match WHERE match_type = 'Final'"
                                  " AND match_name IS NOT NULL LIMIT 1");
    return finals.empty() ||
           workOf(connection, rule.statement, finals[0][0], true).rowsScanned == unfound;
}

// The CREATE INDEX statement of the program's schema for an index.
std::string createStatementOf(const std::string& index) {
    // Builds the program's schema in memory and reads the statement back, so the advice always
    // agrees with schemaSql and the checked file is not touched. SQLite keeps the text without its
    // semicolon, so one is added.
    const Connection schema = openForWriting(":memory:");
    execute(schema.get(), schemaSql);
    const auto rows =
        queryRows(schema.get(), "SELECT sql FROM sqlite_schema WHERE name = ?", {index});
    return rows.empty() ? std::string() : rows[0][0].value_or("") + ';';
}

Findings checkIndexes(sqlite3* connection, const Layout&) {
    Findings findings;
    for (const IndexRule& rule : indexRules) {
        const std::vector<std::string> plan = planOf(connection, rule.statement);
        const std::optional<std::string> index = indexUsed(plan, rule.table, rule.search);
        if (index && worksAsServed(connection, rule)) {
            findings.push_back({Severity::fine, "The index " + escaped(*index) + " serves " +
                                                    std::string(rule.serves) + "."});
        } else {
            findings.push_back(
                {Severity::warning, "No index serves " + std::string(rule.serves) +
                                        ": without it " + rule.without +
                                        ". Add it with: " + createStatementOf(rule.index)});
        }
    }
    return findings;
}

using Rule = Findings (*)(sqlite3* connection, const Layout& layout);

// The order here is the order of the sentences in the output. These run one and all, even after an
// error, so that one check shows the structural faults together.
constexpr Rule structureRules[] = {checkTables, checkPlayerColumns, checkMatchAndScoreColumns};
// These report nothing worse than a warning themselves. They name tables and columns directly in
// their SQL, so they depend on the earlier stages having passed; a query that fails throws and
// ends the check.
constexpr Rule contentRules[] = {checkStages,     checkRanks,       checkScoreTexts,
                                 checkScoreNames, checkFoldedNames, checkNameVariants,
                                 checkIds,        checkIndexes};

void write(std::ostream& out, const Finding& finding) {
    static constexpr const char* prefixes[] = {"", "Warning: ", "Error: "};
    out << prefixes[static_cast<int>(finding.severity)] << finding.sentence << '\n';
}

// The findings for an open database, or for one that could not be opened (`connection` null,
// with SQLite's reason).
bool report(sqlite3* connection, const std::string& failure, const std::string& file,
            std::ostream& out) {
    // The file's name as every message of both programs quotes a name from outside.
    const std::string name = escaped(file);
    std::size_t warnings = 0;
    std::size_t errors = 0;
    // Writes at once instead of collecting, so what was found before a rule throws is still shown.
    const auto report = [&](const Findings& findings) {
        for (const Finding& finding : findings) {
            write(out, finding);
            warnings += finding.severity == Severity::warning ? 1 : 0;
            errors += finding.severity == Severity::error ? 1 : 0;
        }
    };
    try {
        // Thrown only to reach the catch below, so that a file that cannot be opened and one that
        // fails while being read give the same kind of sentence and are both counted as an error.
        if (connection == nullptr) {
            throw SqlError(failure);
        }
        // The values go to Layout's fields by position, so they must stay in the order player,
        // Match, Score.
        const Layout layout{columnsOf(connection, "player"), columnsOf(connection, "Match"),
                            columnsOf(connection, "Score")};
        for (const Rule rule : structureRules) {
            report(rule(connection, layout));
        }
        if (errors == 0) {
            report(checkStatements(connection, layout));
        }
        // Tested again because checkStatements may just have added an error.
        if (errors == 0) {
            for (const Rule rule : contentRules) {
                report(rule(connection, layout));
            }
        }
    } catch (const SqlError& error) {
        report(
            {{Severity::error, "SQLite cannot read " + name + ": " + escaped(error.what()) + "."}});
    }
    const std::string counts = std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
                               std::to_string(warnings) +
                               (warnings == 1 ? " warning" : " warnings");
    if (errors > 0) {
        out << "vexo cannot answer every command from " << name << " (" << counts << ").\n";
        return false;
    }
    out << "vexo can answer every command from " << name << " (" << std::to_string(warnings)
        << (warnings == 1 ? " warning" : " warnings") << ").\n";
    return true;
}

}  // namespace

bool checkDatabase(const std::string& path, std::ostream& out) {
    // Read-only, and not immutable: SQLite still takes its locks and reads a journal or WAL
    // that another program is writing, so that what the check sees is what vexo would see.
    try {
        const ReadConnection connection(path);
        // report handles the SqlErrors of its own queries, so the catch here is for a failure to
        // open the file.
        return report(connection.get(), "", path, out);
    } catch (const SqlError& error) {
        return report(nullptr, error.what(), path, out);
    }
}

// For a caller that already has the database open: the connection stays the caller's and is not
// closed here, and the name serves only the sentences.
bool checkDatabase(sqlite3* connection, const std::string& name, std::ostream& out) {
    return report(connection, "", name, out);
}

std::vector<std::string> idsThatAreNoIntegers(sqlite3* connection) {
    std::vector<std::string> sentences;
    for (const IdColumn& id : idColumns) {
        // A column that is not there is skipped, since naming it in the query below would throw.
        // Score may well lack score_id, which the structure rules do not ask for.
        if (queryRows(connection, "SELECT 1 FROM pragma_table_info(?) WHERE lower(name) = ?",
                      {id.table, id.column})
                .empty()) {
            continue;
        }
        const std::string column = id.column;
        // NULL ids are counted too: typeof gives the text 'null' for them, which differs from
        // 'integer'.
        const Outliers found = outliers(
            connection, column,
            std::string("FROM ") + id.table + " WHERE typeof(" + column + ") <> 'integer'");
        if (found.count > 0) {
            sentences.push_back(rowsOf(found.count, id.table) + (column == "id" ? " an " : " a ") +
                                column + " that is not an integer (" + examples(found.values) +
                                "); " + id.effect +
                                ". Give them integer ids (and the rows that point at "
                                "them the same).");
        }
    }
    return sentences;
}

}  // namespace Vexo::makedb
