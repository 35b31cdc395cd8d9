// vexo-makedb's reading of a results file, from any bytes: it either takes every row or names
// each fault on a line of its own, and a file it took once it refuses the second time, since
// each of its rows would then repeat a competitor's result in a stage.

#include <cstddef>
#include <cstdint>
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
    std::size_t i = file.size();
    while (i < fault.size() && fault[i] >= '0' && fault[i] <= '9') {
        ++i;
    }
    return i > file.size() && fault.compare(i, 2, ": ") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Vexo::makedb::ResultsReader;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ResultsReader reader;
    const auto faults = reader.read("fuzz.csv", text);
    for (const std::string& fault : faults) {
        VEXO_FUZZ_CHECK(isOneMessageLine(fault));
    }
    const auto& results = reader.results();
    VEXO_FUZZ_CHECK(results.files.size() == (faults.empty() ? 1U : 0U));
    if (!faults.empty()) {
        return 0;
    }
    const auto& rows = results.files.front();
    VEXO_FUZZ_CHECK(!rows.empty());
    for (const auto& row : rows) {
        VEXO_FUZZ_CHECK(row.stage < results.stages.size());
        VEXO_FUZZ_CHECK(row.competitor < results.competitors.size());
        const std::string& stage = results.stages[row.stage].matchType;
        VEXO_FUZZ_CHECK(stage == "Preliminary" || stage == "Semifinal" || stage == "Final");
    }
    VEXO_FUZZ_CHECK(reader.read("fuzz.csv", text).size() >= rows.size());
    return 0;
}
