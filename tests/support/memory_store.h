#pragma once

// What a reading of results files took, held in memory as the database would take it: the
// competitors and stages in the order they came, and who has a result in which stage. The
// results reader's own tests and its fuzzer read through it, with no database in the way.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "read/results.h"

namespace Vexo::testing {

class MemoryStore final : public makedb::ResultsStore {
public:
    struct Result {
        std::int64_t stage = 0;
        std::string fullName;
        std::int32_t rank = 0;
        std::string score;
    };

    void beginFile() override {}
    void endFile() override {}
    std::int64_t addStage(const std::string& matchName, const std::string& matchType) override {
        stages.emplace_back(matchName, matchType);
        return static_cast<std::int64_t>(stages.size());
    }
    std::int64_t addCompetitor(const makedb::Competitor& competitor) override {
        competitors.push_back(competitor);
        return static_cast<std::int64_t>(competitors.size());
    }
    std::optional<makedb::Place> addResult(std::int64_t stage, const std::string& fullName,
                                           std::int32_t rank, const std::string& score,
                                           const makedb::Place& place) override {
        // The reader hands out only the ids the store gave it.
        if (stage < 1 || static_cast<std::size_t>(stage) > stages.size()) {
            throw std::logic_error("a result for a stage never added");
        }
        const auto [entry, added] = seen.try_emplace({stage, fullName}, place);
        if (!added) {
            return entry->second;
        }
        results.push_back({stage, fullName, rank, score});
        return std::nullopt;
    }
    std::optional<makedb::Place> findResult(std::int64_t stage,
                                            const std::string& fullName) override {
        const auto entry = seen.find({stage, fullName});
        return entry == seen.end() ? std::nullopt : std::optional(entry->second);
    }
    // The stages stay, so that their ids keep counting; their results go.
    void removeStage(const std::string& foldedName, const std::string& type) override {
        const auto named = [&](std::int64_t stage) {
            const auto& [name, held] = stages[static_cast<std::size_t>(stage - 1)];
            return foldAsciiCase(name) == foldedName && held == type;
        };
        std::erase_if(results, [&](const Result& row) { return named(row.stage); });
        std::erase_if(seen, [&](const auto& entry) { return named(entry.first.first); });
    }
    void renameMatch(const std::string& foldedName, const std::string& name) override {
        for (auto& stage : stages) {
            if (foldAsciiCase(stage.first) == foldedName) {
                stage.first = name;
            }
        }
    }

    // Everything taken, a line each: "player Doe|Jane|F|USA", "stage Cup|Final", and
    // "result 1|Doe Jane|1|9.50" with the stage's number.
    std::string describe() const {
        std::string text;
        for (const auto& who : competitors) {
            text += "player " + who.lastName + '|' + who.firstName + '|' + who.gender + '|' +
                    who.countryCode + '\n';
        }
        for (const auto& [name, type] : stages) {
            text += "stage " + name + '|' + type + '\n';
        }
        for (const Result& row : results) {
            text += "result " + std::to_string(row.stage) + '|' + row.fullName + '|' +
                    std::to_string(row.rank) + '|' + row.score + '\n';
        }
        return text;
    }

    std::vector<makedb::Competitor> competitors;
    std::vector<std::pair<std::string, std::string>> stages;
    std::vector<Result> results;
    std::map<std::pair<std::int64_t, std::string>, makedb::Place> seen;
};

}  // namespace Vexo::testing
