#pragma once

// A season as its clerk sees it: the matches a database holds with their stages and divers
// (and which of vexo's tables it lacks), the match a name typed for --remove means (or the
// names closest to it), and the one line that says what a write did.

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace Vexo::makedb {

// vexo-makedb --list: one line per match in name order, its name as `result ` takes it and its
// stages with the number of divers in each. A database vexo cannot answer from gets --check's
// findings on `problems` instead. True when the matches were listed.
bool listMatches(const std::string& path, std::ostream& out, std::ostream& problems);

// The names of the matches the database holds, as --list shows them (not escaped), sorted.
std::vector<std::string> matchNames(sqlite3* connection);

// The stages of the match vexo answers by `foldedName` (ASCII letters folded), in the order a
// competition runs them.
std::vector<std::string> stagesOf(sqlite3* connection, const std::string& foldedName);

// The few names closest to one typed (by the edits that turn one into the other, ASCII letters
// folded), the closest first; none of them when none is alike.
std::vector<std::string> closestNames(const std::vector<std::string>& names,
                                      std::string_view typed);

// Why --remove refuses a name that matches none of `names` in `database`: the matches whose
// names hold every word typed (ASCII letters folded, as vexo folds them), all of them up to
// ten, and only where none does, the closest names.
std::string describeNoSuchMatch(const std::string& database, const std::vector<std::string>& names,
                                const std::string& typed);

// What a database holds, for the line after a write: each match by its folded name, with its
// name and its stages, and the divers.
struct SeasonContents {
    struct Match {
        std::string name;
        // The divers with a result in each stage, where they were counted (else 0).
        std::map<std::string, std::size_t> divers;
    };
    std::map<std::string, Match> matches;
    std::int64_t divers = 0;
};
// `countDivers` counts the divers of each stage, for the stages a write removes from a match it
// keeps: a reading of the index of every result.
SeasonContents contentsOf(sqlite3* connection, bool countDivers);
// The divers of each stage of the matches that both hold and whose stages a write added,
// replaced (`replaced`, folded match name and stage) or removed, counted into `after`.
void countChangedDivers(sqlite3* connection, const SeasonContents& before, SeasonContents& after,
                        const std::set<std::pair<std::string, std::string>>& replaced);

// vexo's tables that the database has no table or view for, of player, Match and Score in that
// order (their names compared as SQLite compares them, letter case aside).
std::vector<std::string> missingTables(sqlite3* connection);

// The line after a write: what went in, was replaced and went out, and what `output` holds
// now; each match the write changes only some stages of, stage by stage, with the stages it
// kept ("replaced the Final of Cup (12 divers); kept its Semifinal"). `replaced` are the folded
// match names and stages replaced; `diversRemoved` the divers the write took out, so that a
// diver in their place counts as added.
std::string describeWrite(const std::string& output, const SeasonContents& before,
                          const SeasonContents& after,
                          const std::set<std::pair<std::string, std::string>>& replaced,
                          std::int64_t diversRemoved);

}  // namespace Vexo::makedb
