/*
 * Turns two snapshots of a database, taken before and after a write, into a one-line report.
 * Matches are paired by folded name: one found only in the later snapshot counts as added, one
 * found only in the earlier as removed, and one found in both is compared stage by stage. A match
 * changed in part gets its own phrase, while whole matches only raise counters that become one
 * clause for each verb. Phrases and clauses gather in one list in the order they will be read, and
 * the totals held now close the line.
 */
#include "write/write_summary.h"

#include <algorithm>
#include <tuple>

#include "read/results_text.h"

namespace Vexo::makedb {

namespace {

// One match's stages that a write changed while it kept the match: "replaced the Final of Cup
// (12 divers) and added its Preliminary (20 divers); kept its Semifinal".
std::string describeStages(const SeasonContents::Match& now, const SeasonContents::Match& was,
                           std::vector<std::string>& replacing, std::vector<std::string>& adding,
                           std::vector<std::string>& removing, std::vector<std::string>& keeping) {
    // Puts the stages in stageOrder rank instead of the order the maps gave them; stages of equal
    // rank keep that earlier order.
    const auto inOrder = [](std::vector<std::string>& stages) {
        std::stable_sort(stages.begin(), stages.end(),
                         [](const std::string& left, const std::string& right) {
                             return stageOrder(left) < stageOrder(right);
                         });
    };
    // Stays set across all three verbs, so the match is named once, by whichever change comes
    // first, and later stages say "its".
    bool named = false;
    std::vector<std::string> changes;
    // Each verb is paired with the snapshot that has its stages: a removed stage exists only in
    // `was`, and looking it up in `now` would make at() throw.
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
    // Relies on at least one change before it: describeKept returns early when there is none, so
    // "its" has a match to refer to.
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
    // Absence from `was` is tested first, so a stage listed in `replaced` that was not there
    // before counts as added. The conditional yields the chosen vector itself, not a copy, so
    // push_back fills it.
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
    // With two stages, both replaced, this adds 1 match and 2 stages to the counters; had one been
    // kept, the match would get its own phrase.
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
    // An empty clause is left out, so an empty `done` in describeWrite means that nothing changed.
    if (!parts.empty()) {
        done.push_back(verb + joined(parts, " and "));
    }
}

}  // namespace

std::string describeWrite(const std::string& output, const SeasonContents& before,
                          const SeasonContents& after,
                          const std::set<std::pair<std::string, std::string>>& replaced,
                          std::int64_t diversRemoved) {
    std::size_t replacedWhole = 0;
    std::size_t stagesReplaced = 0;
    std::size_t removed = 0;
    std::size_t stagesRemoved = 0;
    // The matches the write changed some stages of and kept others, or added stages to.
    std::vector<std::string> done;
    // Matches the later snapshot only counts, without listing them, start the tally as added.
    std::size_t added = after.otherMatches;
    std::size_t stagesAdded = after.otherStages;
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
    // The net change hides divers who were swapped: from 100 to 103 with 2 removed, 5 were added.
    const std::int64_t diversAdded =
        std::max<std::int64_t>(0, after.divers - before.divers + diversRemoved);
    addClause(done, "added ", added, stagesAdded, diversAdded);
    addClause(done, "replaced ", replacedWhole, stagesReplaced, 0);
    addClause(done, "removed ", removed, stagesRemoved, diversRemoved);
    std::size_t stages = after.otherStages;
    for (const auto& [folded, match] : after.matches) {
        stages += match.divers.size();
    }
    std::string line = escaped(output) + ": ";
    for (const std::string& part : done) {
        line += part + "; ";
    }
    // The diver count is raised to zero before the cast, since a negative one would wrap to a huge
    // unsigned number.
    return line + (done.empty() ? "nothing added, replaced or removed; " : "") + "it holds " +
           matchesWithStages(after.matches.size() + after.otherMatches, stages) + " and " +
           counted(static_cast<std::size_t>(std::max<std::int64_t>(after.divers, 0)), "diver",
                   "divers");
}

}  // namespace Vexo::makedb
