#pragma once

// A season as its clerk sees it: the matches a database holds with their stages and divers
// (and which of vexo's tables it lacks), and --list, which shows them. The names closest to one
// typed are in closest_names.h, the line after a write in write_summary.h.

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

// A count with its noun, one or many: "1 diver", "12 divers".
std::string counted(std::size_t count, const std::string& one, const std::string& many);

// Where a stage comes among a match's stages: in the order a competition runs them, any stage a
// database made elsewhere names otherwise after them.
int stageOrder(const std::string& stage);

// vexo-makedb --list: one line per match in name order, its name as `result ` takes it and its
// stages with the number of divers in each. A database vexo cannot answer from gets --check's
// findings on `problems` instead. True when the matches were listed.
bool listMatches(const std::string& path, std::ostream& out, std::ostream& problems);

// The names of the matches the database holds, as --list shows them (not escaped), sorted.
std::vector<std::string> matchNames(sqlite3* connection);

// The stages of the match vexo answers by `foldedName` (ASCII letters folded), in the order a
// competition runs them.
std::vector<std::string> stagesOf(sqlite3* connection, const std::string& foldedName);

// What a database holds, for the line after a write: each match by its folded name, with its
// name and its stages, and the divers.
struct SeasonContents {
    struct Match {
        std::string name;
        // The divers with a result in each stage, where they were counted (else 0).
        std::map<std::string, std::size_t> divers;
    };
    std::map<std::string, Match> matches;
    // The matches left out of `matches`, and their stages: counted only.
    std::size_t otherMatches = 0;
    std::size_t otherStages = 0;
    std::int64_t divers = 0;
};
// `countDivers` counts the divers of each stage, for the stages a write removes from a match it
// keeps: a reading of the index of every result. With `before`, only the matches it holds are
// listed and the others counted, as they are all added: a write of many new matches holds none
// of them in memory.
SeasonContents contentsOf(sqlite3* connection, bool countDivers,
                          const SeasonContents* before = nullptr);
// The divers of each stage of the matches that both hold and whose stages a write added,
// replaced (`replaced`, folded match name and stage) or removed, counted into `after`.
void countChangedDivers(sqlite3* connection, const SeasonContents& before, SeasonContents& after,
                        const std::set<std::pair<std::string, std::string>>& replaced);

// vexo's tables that the database has no table or view for, of player, Match and Score in that
// order (their names compared as SQLite compares them, letter case aside).
std::vector<std::string> missingTables(sqlite3* connection);

}  // namespace Vexo::makedb
