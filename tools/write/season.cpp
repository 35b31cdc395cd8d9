#include "write/season.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <tuple>

#include "check/check.h"
#include "read/results_text.h"
#include "read/value_rules.h"
#include "sqlite/makedb_sqlite.h"

namespace Vexo::makedb {

namespace {

// How many names a refusal offers in place of one that matches none: by edit distance, and of
// those that hold every word typed.
constexpr std::size_t namesOffered = 3;
constexpr std::size_t wordMatchesShown = 10;

std::string counted(std::size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

// Where a stage comes among a match's stages: in the order a competition runs them, any stage a
// database made elsewhere names otherwise after them.
int stageOrder(const std::string& stage) {
    const auto* const found = std::find(stageNames.begin(), stageNames.end(), stage);
    return static_cast<int>(found - stageNames.begin());
}

// The order of names as --list gives them: as a reader folds them, ties by their bytes.
bool comesBefore(const std::string& left, const std::string& right) {
    const std::string foldedLeft = foldAsciiCase(left);
    const std::string foldedRight = foldAsciiCase(right);
    return foldedLeft != foldedRight ? foldedLeft < foldedRight : left < right;
}

// The edits that turn one text into the other, or past `bound` where they are more: a season
// of thousands of names is compared with each name typed, and most are far from it.
std::size_t editDistance(std::string_view from, std::string_view to, std::size_t bound) {
    std::vector<std::size_t> previous(to.size() + 1);
    std::vector<std::size_t> current(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        std::size_t least = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                                   previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1)});
            least = std::min(least, current[j]);
        }
        if (least > bound) {
            return bound + 1;
        }
        std::swap(previous, current);
    }
    return previous[to.size()];
}

// One match's stages that a write changed while it kept the match: "replaced the Final of Cup
// (12 divers) and added its Preliminary (20 divers); kept its Semifinal".
std::string describeStages(const SeasonContents::Match& now, const SeasonContents::Match& was,
                           std::vector<std::string>& replacing, std::vector<std::string>& adding,
                           std::vector<std::string>& removing, std::vector<std::string>& keeping) {
    const auto inOrder = [](std::vector<std::string>& stages) {
        std::stable_sort(stages.begin(), stages.end(),
                         [](const std::string& left, const std::string& right) {
                             return stageOrder(left) < stageOrder(right);
                         });
    };
    bool named = false;
    std::vector<std::string> changes;
    for (auto [verb, stages, holding] :
         {std::tuple{"replaced ", &replacing, &now}, std::tuple{"added ", &adding, &now},
          std::tuple{"removed ", &removing, &was}}) {
        if (stages->empty()) {
            continue;
        }
        inOrder(*stages);
        std::vector<std::string> phrases;
        for (const std::string& stage : *stages) {
            phrases.push_back(
                (named ? "its " + stage : "the " + stage + " of " + escaped(now.name)) + " (" +
                counted(holding->divers.at(stage), "diver", "divers") + ")");
            named = true;
        }
        changes.push_back(verb + joined(phrases, " and "));
    }
    std::string text = joined(changes, " and ");
    if (!keeping.empty()) {
        inOrder(keeping);
        text += "; kept its " + joined(keeping, " and ");
    }
    return text;
}

std::string matchesWithStages(std::size_t matches, std::size_t stages) {
    return counted(matches, "match", "matches") + " (" + counted(stages, "stage", "stages") + ")";
}

// A match a write kept: nothing where its stages are as they were; its stages where some of
// them changed, or were added; counted among the matches replaced whole where every stage was.
void describeKept(const std::string& folded, const SeasonContents::Match& now,
                  const SeasonContents::Match& was,
                  const std::set<std::pair<std::string, std::string>>& replaced,
                  std::vector<std::string>& done, std::size_t& replacedWhole,
                  std::size_t& stagesReplaced) {
    std::vector<std::string> replacing;
    std::vector<std::string> adding;
    std::vector<std::string> removing;
    std::vector<std::string> keeping;
    for (const auto& [stage, divers] : now.divers) {
        (!was.divers.contains(stage)                   ? adding
         : replaced.contains(std::pair{folded, stage}) ? replacing
                                                       : keeping)
            .push_back(stage);
    }
    for (const auto& [stage, divers] : was.divers) {
        if (!now.divers.contains(stage)) {
            removing.push_back(stage);
        }
    }
    if (replacing.empty() && adding.empty() && removing.empty()) {
        return;
    }
    if (adding.empty() && removing.empty() && keeping.empty()) {
        ++replacedWhole;
        stagesReplaced += replacing.size();
        return;
    }
    done.push_back(describeStages(now, was, replacing, adding, removing, keeping));
}

// "added 2 matches (5 stages) and 12 divers", where there are any.
void addClause(std::vector<std::string>& done, const std::string& verb, std::size_t matches,
               std::size_t stages, std::int64_t divers) {
    std::vector<std::string> parts;
    if (matches > 0) {
        parts.push_back(matchesWithStages(matches, stages));
    }
    if (divers > 0) {
        parts.push_back(counted(static_cast<std::size_t>(divers), "diver", "divers"));
    }
    if (!parts.empty()) {
        done.push_back(verb + joined(parts, " and "));
    }
}

}  // namespace

bool listMatches(const std::string& path, std::ostream& out, std::ostream& problems) {
    std::vector<Row> rows;
    try {
        const ReadConnection connection(path);
        // One read transaction: a results program may write meanwhile, and the list must be of
        // the database that was checked.
        execute(connection.get(), "BEGIN");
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

std::vector<std::string> matchNames(sqlite3* connection) {
    std::vector<std::string> names;
    for (const Row& row :
         queryRows(connection, "SELECT DISTINCT match_name FROM Match WHERE match_name NOT NULL")) {
        names.push_back(*row[0]);
    }
    std::sort(names.begin(), names.end(), comesBefore);
    return names;
}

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

std::vector<std::string> closestNames(const std::vector<std::string>& names,
                                      std::string_view typed) {
    const std::string folded = foldAsciiCase(typed);
    std::vector<std::pair<std::size_t, std::string>> byDistance;
    for (const std::string& name : names) {
        // A name that shares little with the one typed (edits for more than three in five of its
        // letters) is no help: taken for the one meant, it would be another event.
        const std::size_t bound = std::max(folded.size(), name.size()) * 3 / 5;
        const std::size_t apart =
            std::max(folded.size(), name.size()) - std::min(folded.size(), name.size());
        if (apart > bound) {
            continue;
        }
        if (const std::size_t distance = editDistance(folded, foldAsciiCase(name), bound);
            distance <= bound) {
            byDistance.emplace_back(distance, name);
        }
    }
    std::stable_sort(byDistance.begin(), byDistance.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<std::string> closest;
    for (const auto& [distance, name] : byDistance) {
        if (closest.size() == namesOffered) {
            break;
        }
        closest.push_back(name);
    }
    return closest;
}

std::string describeNoSuchMatch(const std::string& database, const std::vector<std::string>& names,
                                const std::string& typed) {
    const auto wordsOf = [](std::string_view text) {
        std::vector<std::string> words;
        std::istringstream stream{foldAsciiCase(text)};
        for (std::string word; stream >> word;) {
            words.push_back(word);
        }
        return words;
    };
    const std::vector<std::string> typedWords = wordsOf(typed);
    std::vector<std::string> holding;
    for (const std::string& name : names) {
        const std::vector<std::string> words = wordsOf(name);
        if (!typedWords.empty() &&
            std::all_of(typedWords.begin(), typedWords.end(), [&](const std::string& word) {
                return std::find(words.begin(), words.end(), word) != words.end();
            })) {
            holding.push_back(name);
        }
    }
    const auto quoted = [](const std::vector<std::string>& shown) {
        std::vector<std::string> quotes;
        quotes.reserve(shown.size());
        for (const std::string& name : shown) {
            quotes.push_back(quoteValue(name));
        }
        return joined(quotes, " and ");
    };
    const std::string refusal =
        "no match in " + escaped(database) + " is named " + quoteValue(typed);
    if (!holding.empty()) {
        if (holding.size() <= wordMatchesShown) {
            return refusal + "; " +
                   (holding.size() == 1
                        ? std::string("1 holds every word of it: ")
                        : std::to_string(holding.size()) + " hold every word of it: ") +
                   quoted(holding);
        }
        const std::size_t more = holding.size() - wordMatchesShown;
        holding.resize(wordMatchesShown);
        return refusal + "; " + std::to_string(wordMatchesShown + more) +
               " hold every word of it, the first ten: " + quoted(holding) +
               " (--list shows the other " + std::to_string(more) + ")";
    }
    const std::vector<std::string> closest = closestNames(names, typed);
    if (names.empty()) {
        return refusal + "; it holds none";
    }
    if (closest.empty()) {
        return refusal + "; none holds every word of it, nor a name like it (--list shows the " +
               counted(names.size(), "match", "matches") + " it holds)";
    }
    return refusal + "; none holds every word of it; the closest: " + quoted(closest);
}

SeasonContents contentsOf(sqlite3* connection, bool countDivers) {
    SeasonContents holding;
    // In the order the matches were made, so that a match keeps the name it was first given
    // where a database made elsewhere spells it more ways.
    // A result per diver and stage, as the reader writes them: the divers are counted from the
    // index on match_id alone.
    const char* const withDivers =
        "SELECT lower(m.match_name), m.match_name, m.match_type,"
        " (SELECT count(*) FROM Score s WHERE s.match_id = m.match_id)"
        " FROM Match m ORDER BY m.match_id";
    for (const Row& row :
         queryRows(connection, countDivers ? withDivers
                                           : "SELECT lower(match_name), match_name, match_type, 0"
                                             " FROM Match ORDER BY match_id")) {
        SeasonContents::Match& match = holding.matches[row[0].value_or("")];
        if (match.name.empty()) {
            match.name = row[1].value_or("");
        }
        match.divers[row[2].value_or("")] += std::stoull(row[3].value_or("0"));
    }
    holding.divers =
        std::stoll(queryRows(connection, "SELECT count(*) FROM player").at(0).at(0).value_or("0"));
    return holding;
}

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

std::string describeWrite(const std::string& output, const SeasonContents& before,
                          const SeasonContents& after,
                          const std::set<std::pair<std::string, std::string>>& replaced,
                          std::int64_t diversRemoved) {
    std::size_t added = 0;
    std::size_t stagesAdded = 0;
    std::size_t replacedWhole = 0;
    std::size_t stagesReplaced = 0;
    std::size_t removed = 0;
    std::size_t stagesRemoved = 0;
    // The matches the write changed some stages of and kept others, or added stages to.
    std::vector<std::string> done;
    for (const auto& [folded, match] : after.matches) {
        const auto was = before.matches.find(folded);
        if (was == before.matches.end()) {
            ++added;
            stagesAdded += match.divers.size();
            continue;
        }
        describeKept(folded, match, was->second, replaced, done, replacedWhole, stagesReplaced);
    }
    for (const auto& [folded, match] : before.matches) {
        if (!after.matches.contains(folded)) {
            ++removed;
            stagesRemoved += match.divers.size();
        }
    }
    const std::int64_t diversAdded =
        std::max<std::int64_t>(0, after.divers - before.divers + diversRemoved);
    addClause(done, "added ", added, stagesAdded, diversAdded);
    addClause(done, "replaced ", replacedWhole, stagesReplaced, 0);
    addClause(done, "removed ", removed, stagesRemoved, diversRemoved);
    std::size_t stages = 0;
    for (const auto& [folded, match] : after.matches) {
        stages += match.divers.size();
    }
    std::string line = escaped(output) + ": ";
    for (const std::string& part : done) {
        line += part + "; ";
    }
    return line + (done.empty() ? "nothing added, replaced or removed; " : "") + "it holds " +
           matchesWithStages(after.matches.size(), stages) + " and " +
           counted(static_cast<std::size_t>(std::max<std::int64_t>(after.divers, 0)), "diver",
                   "divers");
}

}  // namespace Vexo::makedb
