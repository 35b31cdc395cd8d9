#include "report/report_budget.h"

#include <algorithm>

#include "db/database.h"
#include "platform/platform.h"

namespace Vexo {

std::size_t reportsLimitFor(std::size_t recordsLimit, std::uint64_t physicalMemory) {
    const std::size_t bound = 2 * recordsLimit;
    if (physicalMemory == 0) {
        return bound;
    }
    // No machine this runs on has a petabyte; the cap keeps the memory within a size_t.
    const std::uint64_t memory = std::min(physicalMemory, std::uint64_t{1} << 50);
    return std::min(bound, static_cast<std::size_t>(memory));
}

ReportBudget& reportBudget() {
    static ReportBudget budget;
    return budget;
}

namespace {

// The budget with its bound, taken from the run's database the first time.
ReportBudget& boundedBudget() {
    ReportBudget& budget = reportBudget();
    if (budget.bound == 0) {
        budget.bound = reportsLimitFor(getDatabase()->limits.records, platform::physicalMemory());
    }
    return budget;
}

}  // namespace

bool chargeReportBudget(std::size_t length) {
    ReportBudget& budget = boundedBudget();
    if (length > budget.bound - budget.taken) {
        return false;
    }
    budget.taken += length;
    return true;
}

std::string reportsTooLargeMessage() {
    return "Query result too large: the reports of the run would take more than " +
           std::to_string(boundedBudget().bound >> 20) + " MiB";
}

}  // namespace Vexo
