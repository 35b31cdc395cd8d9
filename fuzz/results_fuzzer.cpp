// vexo-makedb's reading of a results file, from any bytes in any of the dialects it reads
// (comma, semicolon or TAB; UTF-8 or UTF-16 with a byte order mark): it either takes every row
// or names each fault on a line of its own; what it takes never makes vexo write a control
// byte or a line of its own making (a forged block); reading the bytes in chunks of any size
// gives what reading them at once gives; and a file it took once it refuses the second time,
// since each of its rows would then repeat a competitor's result in a stage.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv.h"
#include "fuzz_support.h"
#include "common/utf8.h"
#include "results.h"
#include "text.h"

namespace {

using Vexo::makedb::CsvReader;
using Vexo::makedb::foldName;
using Vexo::makedb::ResultsReader;

// Whether vexo writes the text as it is without a terminal acting on any of it: UTF-8 with no
// C0 control (TAB and line breaks among them), DEL, C1 control or bidirectional control. Kept
// byte by byte here rather than through the programs' own rule, which it checks.
bool isInert(std::string_view text, bool tabAllowed) {
    if (!Vexo::isUtf8(text)) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        if ((byte < 0x20 && !(tabAllowed && byte == '\t')) || byte == 0x7F) {
            return false;
        }
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            return false;
        }
        if (byte == 0xE2 && ((next == 0x80 && third >= 0xAA && third <= 0xAE) ||
                             (next == 0x81 && third >= 0xA6 && third <= 0xA9))) {
            return false;
        }
    }
    return true;
}

// A message names the file and then a line ("fuzz.csv:7: "), a line and a column
// ("fuzz.csv:7:3: "), or nothing more ("fuzz.csv: note: ..."), and is one line that a
// terminal shows as it is. A TAB from a file passes, as vexo's log lets it.
bool isOneMessageLine(const std::string& message) {
    const std::string_view file = "fuzz.csv:";
    if (!message.starts_with(file) || !isInert(message, true)) {
        return false;
    }
    std::size_t i = file.size();
    if (message.compare(i, 1, " ") == 0) {
        return true;
    }
    for (int numbers = 0; numbers < 2; ++numbers) {
        const std::size_t start = i;
        while (i < message.size() && message[i] >= '0' && message[i] <= '9') {
            ++i;
        }
        if (i == start) {
            return false;
        }
        if (message.compare(i, 2, ": ") == 0) {
            return true;
        }
        if (message.compare(i, 1, ":") != 0) {
            return false;
        }
        ++i;
    }
    return false;
}

// A value as stored: not empty, no spaces at its ends, nothing that a terminal acts on.
bool isStoredValue(const std::string& value) {
    return !value.empty() && value.front() != ' ' && value.back() != ' ' && isInert(value, false);
}

// Digits, a point and two decimals: what vexo shows.
bool isStoredScore(const std::string& score) {
    const std::size_t point = score.find('.');
    return point != std::string::npos && point > 0 && score.size() == point + 3 &&
           std::all_of(score.begin(), score.end(),
                       [](char c) { return c == '.' || (c >= '0' && c <= '9'); }) &&
           std::count(score.begin(), score.end(), '.') == 1;
}

// What a reading took, as the database would take it: the competitors and stages in the order
// they came, and who has a result in which stage.
class MemoryStore final : public Vexo::makedb::ResultsStore {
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
        stages.push_back({matchName, matchType});
        return static_cast<std::int64_t>(stages.size());
    }
    std::int64_t addCompetitor(const Vexo::makedb::Competitor& competitor) override {
        competitors.push_back(competitor);
        return static_cast<std::int64_t>(competitors.size());
    }
    std::optional<Vexo::makedb::Place> addResult(std::int64_t stage, const std::string& fullName,
                                                 std::int32_t rank, const std::string& score,
                                                 const Vexo::makedb::Place& place) override {
        VEXO_FUZZ_CHECK(stage >= 1 && static_cast<std::size_t>(stage) <= stages.size());
        const auto [entry, added] = seen.try_emplace({stage, fullName}, place);
        if (!added) {
            return entry->second;
        }
        results.push_back({stage, fullName, rank, score});
        return std::nullopt;
    }
    std::optional<Vexo::makedb::Place> findResult(std::int64_t stage,
                                                  const std::string& fullName) override {
        const auto entry = seen.find({stage, fullName});
        return entry == seen.end() ? std::nullopt : std::optional(entry->second);
    }
    // The stages stay, so that their ids keep counting; their results go.
    void removeMatch(const std::string& foldedName) override {
        const auto named = [&](std::int64_t stage) {
            return Vexo::foldAsciiCase(stages[static_cast<std::size_t>(stage - 1)].first) ==
                   foldedName;
        };
        std::erase_if(results, [&](const Result& row) { return named(row.stage); });
        std::erase_if(seen, [&](const auto& entry) { return named(entry.first.first); });
    }

    // Everything taken, as text, to compare two readings.
    std::string describe() const {
        std::string text;
        for (const auto& who : competitors) {
            text += who.lastName + '\x1F' + who.firstName + '\x1F' + who.gender + '\x1F' +
                    who.countryCode + '\x1E';
        }
        for (const auto& [name, type] : stages) {
            text += name + '\x1F' + type + '\x1E';
        }
        for (const Result& row : results) {
            text += std::to_string(row.stage) + ',' + row.fullName + ',' +
                    std::to_string(row.rank) + ',' + row.score + '\x1E';
        }
        return text;
    }

    std::vector<Vexo::makedb::Competitor> competitors;
    std::vector<std::pair<std::string, std::string>> stages;
    std::vector<Result> results;
    std::map<std::pair<std::int64_t, std::string>, Vexo::makedb::Place> seen;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MemoryStore store;
    ResultsReader reader(store);
    const auto faults = reader.read("fuzz.csv", text);
    const auto remarks = reader.takeRemarks();
    for (const std::string& message : faults) {
        VEXO_FUZZ_CHECK(isOneMessageLine(message));
    }
    for (const std::string& message : remarks) {
        VEXO_FUZZ_CHECK(isOneMessageLine(message));
    }

    // The same bytes a few at a time, so that every boundary falls inside a character, a quote,
    // a line end or the byte order mark somewhere.
    MemoryStore chunkedStore;
    ResultsReader chunked(chunkedStore);
    std::size_t offset = 0;
    CsvReader pieces([&](char* into, std::size_t room) {
        const std::size_t count = std::min({room, text.size() - offset, offset % 7 + 1});
        std::memcpy(into, text.data() + offset, count);
        offset += count;
        return count;
    });
    VEXO_FUZZ_CHECK(chunked.read("fuzz.csv", pieces) == faults);
    VEXO_FUZZ_CHECK(chunked.takeRemarks() == remarks);
    VEXO_FUZZ_CHECK(chunkedStore.describe() == store.describe());

    if (!faults.empty()) {
        return 0;
    }
    VEXO_FUZZ_CHECK(!store.results.empty());
    // However a file writes a diver's names, one diver is one competitor.
    std::set<std::string> divers;
    for (const auto& who : store.competitors) {
        VEXO_FUZZ_CHECK(divers
                            .insert(foldName(who.lastName) + '\x1F' + foldName(who.firstName) +
                                    '\x1F' + who.gender + '\x1F' + who.countryCode)
                            .second);
        for (const std::string* value :
             {&who.lastName, &who.firstName, &who.gender, &who.countryCode}) {
            VEXO_FUZZ_CHECK(isStoredValue(*value));
        }
    }
    for (const auto& [name, type] : store.stages) {
        VEXO_FUZZ_CHECK(isStoredValue(name));
        VEXO_FUZZ_CHECK(type == "Preliminary" || type == "Semifinal" || type == "Final");
    }
    for (const auto& row : store.results) {
        VEXO_FUZZ_CHECK(isStoredScore(row.score));
    }
    // Each row repeats a result now: as many messages as rows, or the first few of them and the
    // line that counts the rest.
    VEXO_FUZZ_CHECK(reader.read("fuzz.csv", text).size() >=
                    std::min<std::size_t>(store.results.size(), 10));
    return 0;
}
