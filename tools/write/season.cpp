/*
 * Reads matches, stages and divers out of a SQLite database and turns them into lines of text. The
 * listing opens its own connection by path and prints only what one checked transaction read,
 * while the other queries run on a connection the caller passes in. The account of a write
 * compares two holdings, so one has to be taken before the write and the other after it. Holdings
 * key matches by folded name, whereas the listing and the list of names keep spellings that differ
 * in case apart.
 */
#include "write/season.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "check/check.h"
#include "read/results_text.h"
#include "read/value_rules.h"
#include "sqlite/makedb_sqlite.h"

namespace Vexo::makedb {

namespace {

// How many names a refusal offers in place of one that matches none.
constexpr std::size_t namesOffered = 3;

std::string counted(std::size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

// Where a stage comes among a match's stages: in the order a competition runs them, any stage a
// database made elsewhere names otherwise after them.
int stageOrder(const std::string& stage) {
    // A stage that is not found gives the distance to the end, one more than the last known stage.
    // Such stages all tie, so a caller that sorts needs a second criterion for them.
    const auto* const found = std::find(stageNames.begin(), stageNames.end(), stage);
    return static_cast<int>(found - stageNames.begin());
}

// The order of names as --list gives them: as a reader folds them, ties by their bytes.
bool comesBefore(const std::string& left, const std::string& right) {
    // Without the tie on bytes, "Cup" and "cup" would compare equal and std::sort could leave them
    // in either order.
    const std::string foldedLeft = foldAsciiCase(left);
    const std::string foldedRight = foldAsciiCase(right);
    return foldedLeft != foldedRight ? foldedLeft < foldedRight : left < right;
}

// Levenshtein distance over bytes, keeping two rows of the table instead of all of it. Case counts
// here, so the caller folds both sides first. From "abc" to "abd" the result is 1, the one
// replaced letter.
std::size_t editDistance(std::string_view from, std::string_view to) {
    std::vector<std::size_t> previous(to.size() + 1);
    std::vector<std::size_t> current(to.size() + 1);
    // Row zero: making the first j bytes out of nothing takes j insertions.
    for (std::size_t j = 0; j <= to.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            // The cheapest of dropping a byte of `from`, inserting one of `to`, or going on from
            // both prefixes one byte shorter, which is free when the bytes match.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                                   previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1)});
        }
        std::swap(previous, current);
    }
    // The last swap left the finished row in `previous`. With an empty `from` the loop never ran,
    // and row zero gives the length of `to`.
    return previous[to.size()];
}

std::size_t sumOf(const std::map<std::string, std::size_t>& stages,
                  const std::set<std::string>& matches) {
    std::size_t sum = 0;
    for (const std::string& match : matches) {
        if (const auto found = stages.find(match); found != stages.end()) {
            sum += found->second;
        }
    }
    return sum;
}

std::string matchesWithStages(std::size_t matches, std::size_t stages) {
    return counted(matches, "match", "matches") + " (" + counted(stages, "stage", "stages") + ")";
}

}  // namespace

bool listMatches(const std::string& path, std::ostream& out, std::ostream& problems) {
    std::vector<Row> rows;
    try {
        const ReadConnection connection(path);
        // One read transaction: a results program may write meanwhile, and the list must be of
        // the database that was checked.
        execute(connection.get(), "BEGIN");
        // Findings are held back and reach `problems` only when the check fails; a database that
        // passes is listed without them.
        std::ostringstream findings;
        if (!checkDatabase(connection.get(), path, findings)) {
            problems << findings.str();
            return false;
        }
        // The LEFT JOIN keeps a stage without results, which counts 0 divers because count() skips
        // NULL. Match rows that share both name and type come out as one stage, and a diver in
        // several of them counts once.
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
    std::vector<std::string> names;
    names.reserve(stagesByName.size());
    for (const auto& [name, stages] : stagesByName) {
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), comesBefore);
    for (const std::string& name : names) {
        auto& stages = stagesByName[name];
        // Known stages go in competition order; the rest, which share one rank, go by their bytes.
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

std::vector<std::string> matchNames(sqlite3* connection) {
    std::vector<std::string> names;
    for (const Row& row :
         queryRows(connection, "SELECT DISTINCT match_name FROM Match WHERE match_name NOT NULL")) {
        // Safe to dereference, as the query leaves out NULL names.
        names.push_back(*row[0]);
    }
    std::sort(names.begin(), names.end(), comesBefore);
    return names;
}

std::vector<std::string> closestNames(const std::vector<std::string>& names,
                                      std::string_view typed) {
    const std::string folded = foldAsciiCase(typed);
    std::vector<std::pair<std::size_t, std::string>> byDistance;
    byDistance.reserve(names.size());
    for (const std::string& name : names) {
        // Both sides are folded, so a difference in ASCII case costs no edits.
        byDistance.emplace_back(editDistance(folded, foldAsciiCase(name)), name);
    }
    // A stable sort keeps names at equal distance in the order the caller gave them.
    std::stable_sort(byDistance.begin(), byDistance.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<std::string> closest;
    for (const auto& [distance, name] : byDistance) {
        // A name that shares little with the one typed is no help, unless none is closer.
        const bool alike = distance * 5 <= std::max(folded.size(), name.size()) * 3;
        // Alike means at most three fifths of the longer length in edits: for lengths 5 and 10, 6
        // edits pass (30 <= 30) and 7 do not (35 > 30). The nearest name goes in even when it is
        // not alike, so the result is empty only when `names` is.
        if (closest.size() == namesOffered || (!alike && !closest.empty())) {
            break;
        }
        closest.push_back(name);
    }
    return closest;
}

Holding holdingOf(sqlite3* connection) {
    Holding holding;
    // Spellings that differ only in ASCII case fall into one group, and their Match rows are
    // counted together.
    for (const Row& row : queryRows(connection,
                                    "SELECT lower(match_name), count(*) FROM Match"
                                    " GROUP BY lower(match_name)")) {
        holding.stagesByMatch[row[0].value_or("")] = std::stoull(row[1].value_or("0"));
    }
    holding.divers =
        std::stoll(queryRows(connection, "SELECT count(*) FROM player").at(0).at(0).value_or("0"));
    return holding;
}

std::vector<std::string> missingTables(sqlite3* connection) {
    std::vector<std::string> missing;
    for (const char* table : {"player", "Match", "Score"}) {
        // Only the main schema is searched, so a temporary table of the same name does not count
        // as present.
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

std::string describeWrite(const std::string& output, const Holding& before, const Holding& after,
                          const std::set<std::string>& replaced, std::int64_t diversRemoved) {
    std::set<std::string> added;
    std::set<std::string> removed;
    std::set<std::string> kept;
    // A match in both holdings is kept, one only in the later holding is added.
    for (const auto& [match, stages] : after.stagesByMatch) {
        (before.stagesByMatch.contains(match) ? kept : added).insert(match);
    }
    for (const auto& [match, stages] : before.stagesByMatch) {
        if (!after.stagesByMatch.contains(match)) {
            removed.insert(match);
        }
    }
    // A name counts as replaced only if the match was there before and still is; otherwise it
    // shows as added or removed. Both sets are sorted alike, as set_intersection requires.
    std::set<std::string> replacedNow;
    std::set_intersection(replaced.begin(), replaced.end(), kept.begin(), kept.end(),
                          std::inserter(replacedNow, replacedNow.end()));
    // Removed divers are added back to the difference: from 40 to 41 with 3 removed makes 4 added.
    // The floor of 0 keeps a negative number from turning huge in the cast to size_t below.
    const std::int64_t diversAdded =
        std::max<std::int64_t>(0, after.divers - before.divers + diversRemoved);

    std::vector<std::string> done;
    std::vector<std::string> addedParts;
    if (!added.empty()) {
        addedParts.push_back(matchesWithStages(added.size(), sumOf(after.stagesByMatch, added)));
    }
    if (diversAdded > 0) {
        addedParts.push_back(counted(static_cast<std::size_t>(diversAdded), "diver", "divers"));
    }
    if (!addedParts.empty()) {
        done.push_back("added " + joined(addedParts, " and "));
    }
    if (!replacedNow.empty()) {
        done.push_back("replaced " + matchesWithStages(replacedNow.size(),
                                                       sumOf(after.stagesByMatch, replacedNow)));
    }
    std::vector<std::string> removedParts;
    if (!removed.empty()) {
        // Stages of removed matches are summed from the earlier holding, since the later one no
        // longer has them.
        removedParts.push_back(
            matchesWithStages(removed.size(), sumOf(before.stagesByMatch, removed)));
    }
    if (diversRemoved > 0) {
        removedParts.push_back(counted(static_cast<std::size_t>(diversRemoved), "diver", "divers"));
    }
    if (!removedParts.empty()) {
        done.push_back("removed " + joined(removedParts, " and "));
    }
    std::size_t stages = 0;
    for (const auto& [match, count] : after.stagesByMatch) {
        stages += count;
    }
    std::string line = escaped(output) + ": ";
    for (const std::string& part : done) {
        line += part + "; ";
    }
    // For example "x.db: added 1 match (2 stages) and 4 divers; it holds 3 matches (7 stages) and
    // 41 divers", with no newline at the end.
    return line + (done.empty() ? "nothing added, replaced or removed; " : "") + "it holds " +
           matchesWithStages(after.stagesByMatch.size(), stages) + " and " +
           counted(static_cast<std::size_t>(std::max<std::int64_t>(after.divers, 0)), "diver",
                   "divers");
}

}  // namespace Vexo::makedb
