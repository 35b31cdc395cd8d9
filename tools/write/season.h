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
#include <vector>

struct sqlite3;

namespace Vexo::makedb {

// vexo-makedb --list: one line per match in name order, its name as `result ` takes it and its
// stages with the number of divers in each. A database vexo cannot answer from gets --check's
// findings on `problems` instead. True when the matches were listed.
bool listMatches(const std::string& path, std::ostream& out, std::ostream& problems);

// The names of the matches the database holds, as --list shows them (not escaped), sorted.
std::vector<std::string> matchNames(sqlite3* connection);

// The few names closest to one typed (by the edits that turn one into the other, ASCII letters
// folded), the closest first.
std::vector<std::string> closestNames(const std::vector<std::string>& names,
                                      std::string_view typed);

// What a database holds, for the line after a write: the stages of each match by its folded
// name, and the divers.
struct Holding {
    std::map<std::string, std::size_t> stagesByMatch;
    std::int64_t divers = 0;
};
Holding holdingOf(sqlite3* connection);

// vexo's tables that the database has no table or view for, of player, Match and Score in that
// order (their names compared as SQLite compares them, letter case aside).
std::vector<std::string> missingTables(sqlite3* connection);

// The line after a write: what went in, was replaced and went out, and what `output` holds
// now. `replaced` are folded match names; `diversRemoved` those the write took out, so that a
// diver in their place counts as added.
std::string describeWrite(const std::string& output, const Holding& before, const Holding& after,
                          const std::set<std::string>& replaced, std::int64_t diversRemoved);

}  // namespace Vexo::makedb
