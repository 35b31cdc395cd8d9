#pragma once

// The run's bound on the text of its cached reports, and what the reports kept so far take.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vexo {

// The text that the cached reports of a run may hold together: each report is kept for the
// rest of the run, and with a report per spelling of a match name a hostile database could
// otherwise fill the memory one report at a time. Twice the database's bound on one query's
// records (`recordsLimit`), as a report's text takes about what its records do; never above
// the machine's `physicalMemory` (0: not known, no cap).
std::size_t reportsLimitFor(std::size_t recordsLimit, std::uint64_t physicalMemory);

// The run's budget for the text of its reports: its bound, set from the run's database at the first
// report when nothing set it before, and the text of the reports kept so far.
struct ReportBudget {
    std::size_t bound = 0;
    std::size_t taken = 0;
};
ReportBudget& reportBudget();

// Counts a report of `length` bytes against the bound; false, counting nothing, when it would
// pass it. The report is then not kept, and its query fails as a query past its own bound does.
bool chargeReportBudget(std::size_t length);

// The message of a report that did not fit.
std::string reportsTooLargeMessage();

}  // namespace Vexo
