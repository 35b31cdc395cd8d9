/*
 * Reads matches, stages and diver counts out of a results database, either as a printed list or as
 * a SeasonContents that can be compared with another. Match names are grouped by their lower-case
 * form in contentsOf, countChangedDivers and stagesOf, while listMatches and matchNames keep each
 * spelling apart. Wherever stages are sorted, stageOrder decides, with the bytes of the name
 * settling ties. For a before-and-after comparison, contentsOf is run first, then run again with
 * the first result as its filter, and countChangedDivers fills in the counts of the matches that
 * differ. Apart from listMatches, which catches SqlError and returns false, the functions that
 * query let it reach the caller.
 */
#include "write/season.h"

#include <algorithm>
#include <sstream>

#include "check/check.h"
#include "read/results_text.h"
#include "read/value_rules.h"
#include "sqlite/makedb_sqlite.h"

namespace Vexo::makedb {

namespace {

// The order of names as --list gives them: as a reader folds them, ties by their bytes.
bool comesBefore(const std::string& left, const std::string& right) {
    const std::string foldedLeft = foldAsciiCase(left);
    const std::string foldedRight = foldAsciiCase(right);
    return foldedLeft != foldedRight ? foldedLeft < foldedRight : left < right;
}

}  // namespace

// Only exactly 1 takes the singular, so a count of 0 reads with `many`.
std::string counted(std::size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

// The position in stageNames. A stage that is not there gets the list's size, one past the last
// known position, so unknown stages sort after all known ones and tie with each other; callers
// must break that tie themselves.
int stageOrder(const std::string& stage) {
    const auto* const found = std::find(stageNames.begin(), stageNames.end(), stage);
    return static_cast<int>(found - stageNames.begin());
}

// Nothing goes to `out` until the check has passed and the transaction is over, so a false return
// leaves only `problems` written. The LEFT JOIN keeps a match without scores in the list, with 0
// divers, and a diver scored under several rows of the same name and stage counts once.
bool listMatches(const std::string& path, std::ostream& out, std::ostream& problems) {
    std::vector<Row> rows;
    try {
        const ReadConnection connection(path);
        // One read transaction: a results program may write meanwhile, and the list must be of
        // the database that was checked.
        execute(connection.get(), "BEGIN");
        // Held back rather than written straight to `problems`: if a query throws partway, these
        // findings are dropped and the check in the handler reports afresh, so nothing appears
        // twice.
        std::ostringstream findings;
        if (!checkDatabase(connection.get(), path, findings)) {
            problems << findings.str();
            return false;
        }
        rows = queryRows(connection.get(),
                         "SELECT m.match_name, m.match_type, count(DISTINCT s.player_name)"
                         " FROM Match m LEFT JOIN Score s ON s.match_id = m.match_id"
                         " GROUP BY m.match_name, m.match_type");
        execute(connection.get(), "COMMIT");
    } catch (const SqlError&) {
        // The check names what is wrong with a file that cannot be read.
        checkDatabase(path, problems);
        return false;
    }
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> stagesByName;
    for (const Row& row : rows) {
        stagesByName[row[0].value_or("")].emplace_back(row[1].value_or(""), row[2].value_or("0"));
    }
    // The map runs in byte order, which puts "Zebra" before "alpha"; the names are sorted again so
    // that case does not decide.
    std::vector<std::string> names;
    names.reserve(stagesByName.size());
    for (const auto& [name, stages] : stagesByName) {
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), comesBefore);
    for (const std::string& name : names) {
        auto& stages = stagesByName[name];
        std::stable_sort(stages.begin(), stages.end(), [](const auto& left, const auto& right) {
            return stageOrder(left.first) != stageOrder(right.first)
                       ? stageOrder(left.first) < stageOrder(right.first)
                       : left.first < right.first;
        });
        std::vector<std::string> shown;
        for (const auto& [stage, divers] : stages) {
            shown.push_back(escaped(stage) + ' ' + divers);
        }
        out << escaped(name) << ": " << joined(shown) << '\n';
    }
    return true;
}

// DISTINCT compares spellings, so names that differ only in case are each returned. The NOT NULL
// condition is what allows the dereference in the loop.
std::vector<std::string> matchNames(sqlite3* connection) {
    std::vector<std::string> names;
    for (const Row& row :
         queryRows(connection, "SELECT DISTINCT match_name FROM Match WHERE match_name NOT NULL")) {
        names.push_back(*row[0]);
    }
    std::sort(names.begin(), names.end(), comesBefore);
    return names;
}

// `foldedName` must already be in lower case: the query folds only the column, so "Cup" would
// match nothing where "cup" finds every spelling.
std::vector<std::string> stagesOf(sqlite3* connection, const std::string& foldedName) {
    std::vector<std::string> stages;
    for (const Row& row :
         queryRows(connection,
                   "SELECT DISTINCT match_type FROM Match WHERE lower(match_name) = ?"
                   " AND match_type NOT NULL",
                   {foldedName})) {
        stages.push_back(*row[0]);
    }
    std::stable_sort(
        stages.begin(), stages.end(), [](const std::string& left, const std::string& right) {
            return stageOrder(left) != stageOrder(right) ? stageOrder(left) < stageOrder(right)
                                                         : left < right;
        });
    return stages;
}

// With `before`, only matches whose folded name it holds are gathered, and the rest are merely
// counted. Without `countDivers` each stage is still entered, with a count of 0, so the set of
// stages is complete either way. Match rows sharing a folded name and stage have their counts
// added together.
SeasonContents contentsOf(sqlite3* connection, bool countDivers, const SeasonContents* before) {
    SeasonContents holding;
    // In the order the matches were made, so that a match keeps the name it was first given
    // where a database made elsewhere spells it more ways.
    // A result per diver and stage, as the reader writes them: the divers are counted from the
    // index on match_id alone.
    const char* const withDivers =
        "SELECT lower(m.match_name), m.match_name, m.match_type,"
        " (SELECT count(*) FROM Score s WHERE s.match_id = m.match_id)"
        " FROM Match m ORDER BY m.match_id";
    // Stepped rather than gathered: a database may hold a great many matches.
    const Statement reading = prepare(connection, countDivers ? withDivers
                                                              : "SELECT lower(match_name),"
                                                                " match_name, match_type, 0"
                                                                " FROM Match ORDER BY match_id");
    // Copies the text at once, because SQLite's pointer lasts only until the next step. NULL
    // becomes an empty string, the same value the coalesce calls below give it, so the two ways of
    // counting agree.
    const auto text = [&](int column) {
        const auto* const value =
            reinterpret_cast<const char*>(sqlite3_column_text(reading.get(), column));
        return value == nullptr ? std::string() : std::string(value);
    };
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(reading.get())) == SQLITE_ROW) {
        const std::string folded = text(0);
        if (before != nullptr && !before->matches.contains(folded)) {
            continue;
        }
        SeasonContents::Match& match = holding.matches[folded];
        if (match.name.empty()) {
            match.name = text(1);
        }
        match.divers[text(2)] += static_cast<std::size_t>(sqlite3_column_int64(reading.get(), 3));
    }
    // The loop also ends on an error; without this test a partly read table would pass for the
    // whole of it.
    if (status != SQLITE_DONE) {
        throw SqlError(sqlite3_errmsg(connection));
    }
    if (before != nullptr) {
        const Row counts =
            queryRows(connection,
                      "SELECT count(DISTINCT coalesce(lower(match_name), '')), (SELECT count(*)"
                      " FROM (SELECT DISTINCT coalesce(lower(match_name), ''),"
                      " coalesce(match_type, '') FROM Match)) FROM Match")
                .at(0);
        std::size_t stages = 0;
        for (const auto& [folded, match] : holding.matches) {
            stages += match.divers.size();
        }
        // Both totals cover the whole Match table, so taking away what was gathered leaves the
        // rest: with 3 names and 7 name-and-stage pairs in the table, and 1 match of 2 stages
        // gathered, 2 other matches and 5 other stages remain. The subtraction is unsigned and
        // relies on the gathered matches being part of those totals.
        holding.otherMatches = std::stoull(counts.at(0).value_or("0")) - holding.matches.size();
        holding.otherStages = std::stoull(counts.at(1).value_or("0")) - stages;
    }
    // Counts the whole player table, even when `before` narrows the matches.
    holding.divers =
        std::stoll(queryRows(connection, "SELECT count(*) FROM player").at(0).at(0).value_or("0"));
    return holding;
}

// Counts scores only for matches that differ, sparing the others the query. A match that is not in
// `before`, or has not changed, keeps the counts `after` came with. `replaced` holds pairs of
// folded name and stage.
void countChangedDivers(sqlite3* connection, const SeasonContents& before, SeasonContents& after,
                        const std::set<std::pair<std::string, std::string>>& replaced) {
    for (auto& entry : after.matches) {
        // Named here, not bound: the lambdas below take them.
        const std::string& folded = entry.first;
        SeasonContents::Match& match = entry.second;
        const auto was = before.matches.find(folded);
        if (was == before.matches.end()) {
            continue;
        }
        // Three things make a change: a stage that was not there before, a stage listed in
        // `replaced`, whose name alone would show no difference, and a stage that has gone. Going
        // from two stages to one of them is caught only by the second search, which looks from the
        // old side.
        const bool changed =
            std::any_of(match.divers.begin(), match.divers.end(),
                        [&](const auto& stage) {
                            return !was->second.divers.contains(stage.first) ||
                                   replaced.contains(std::pair{folded, stage.first});
                        }) ||
            std::any_of(was->second.divers.begin(), was->second.divers.end(),
                        [&](const auto& stage) { return !match.divers.contains(stage.first); });
        if (!changed) {
            continue;
        }
        // Cleared first because the loop below adds to the counts, several rows being able to
        // share a stage; counts already present would otherwise be doubled.
        for (auto& [stage, divers] : match.divers) {
            divers = 0;
        }
        // By the index on lower(match_name), as vexo finds a match.
        for (const Row& row : queryRows(connection,
                                        "SELECT m.match_type, (SELECT count(*) FROM Score s"
                                        " WHERE s.match_id = m.match_id)"
                                        " FROM Match m WHERE lower(m.match_name) = ?",
                                        {folded})) {
            match.divers[row[0].value_or("")] += std::stoull(row[1].value_or("0"));
        }
    }
}

// A view serves as well as a table, and names are compared without regard to case, as SQLite
// itself does. Only the main schema is searched, so a temporary or attached table of the same name
// does not count.
std::vector<std::string> missingTables(sqlite3* connection) {
    std::vector<std::string> missing;
    for (const char* table : {"player", "Match", "Score"}) {
        if (queryRows(connection,
                      "SELECT 1 FROM main.sqlite_schema WHERE type IN ('table', 'view')"
                      " AND lower(name) = lower(?)",
                      {table})
                .empty()) {
            missing.emplace_back(table);
        }
    }
    return missing;
}

}  // namespace Vexo::makedb
