// vexo-makedb's reading of a results file, from any bytes: it either takes every row or names
// each fault on a line of its own, and a file it took once it refuses the second time, since
// each of its rows would then repeat a competitor's result in a stage.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "results.h"

namespace {

bool isOneMessageLine(const std::string& fault) {
    const std::string_view file = "fuzz.csv:";
    if (!fault.starts_with(file) || fault.find_first_of("\r\n") != std::string::npos) {
        return false;
    }
    // The count of the messages of one rule past the first few names the file alone.
    if (fault.starts_with("fuzz.csv: \u2026 and ") && fault.ends_with(" more like it")) {
        return true;
    }
    // file:line: or, for the place where the text stops being UTF-8, file:line:column:
    std::size_t i = file.size();
    for (int number = 0; number < 2; ++number) {
        const std::size_t start = i;
        while (i < fault.size() && fault[i] >= '0' && fault[i] <= '9') {
            ++i;
        }
        if (i == start) {
            return false;
        }
        if (fault.compare(i, 2, ": ") == 0) {
            return true;
        }
        if (i == fault.size() || fault[i] != ':') {
            return false;
        }
        ++i;
    }
    return false;
}

// The rows as the database would take them: who has a result in which stage.
class MemoryStore final : public Vexo::makedb::ResultsStore {
public:
    void beginFile() override {}
    void endFile() override {}
    std::int64_t addStage(const std::string&, const std::string& matchType) override {
        VEXO_FUZZ_CHECK(matchType == "Preliminary" || matchType == "Semifinal" ||
                        matchType == "Final");
        return ++stages;
    }
    std::int64_t addCompetitor(const Vexo::makedb::Competitor&) override { return ++competitors; }
    std::optional<Vexo::makedb::Place> addResult(std::int64_t stage, const std::string& fullName,
                                                 std::int32_t, const std::string&,
                                                 const Vexo::makedb::Place& place) override {
        VEXO_FUZZ_CHECK(stage >= 1 && stage <= stages);
        const auto [entry, added] = results.try_emplace({stage, fullName}, place);
        return added ? std::nullopt : std::optional(entry->second);
    }
    std::optional<Vexo::makedb::Place> findResult(std::int64_t stage,
                                                  const std::string& fullName) override {
        const auto entry = results.find({stage, fullName});
        return entry == results.end() ? std::nullopt : std::optional(entry->second);
    }

    std::int64_t stages = 0;
    std::int64_t competitors = 0;
    std::map<std::pair<std::int64_t, std::string>, Vexo::makedb::Place> results;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Vexo::makedb::ResultsReader;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MemoryStore store;
    ResultsReader reader(store);
    const auto faults = reader.read("fuzz.csv", text);
    for (const std::string& fault : faults) {
        VEXO_FUZZ_CHECK(isOneMessageLine(fault));
    }
    if (!faults.empty()) {
        return 0;
    }
    const std::size_t rows = store.results.size();
    VEXO_FUZZ_CHECK(rows > 0);
    // Each row repeats a result: as many messages as rows, or the first few of them and the
    // line that counts the rest.
    const auto again = reader.read("fuzz.csv", text);
    VEXO_FUZZ_CHECK(again.size() >= std::min<std::size_t>(rows, 10));
    return 0;
}
