#include "report/report_room.h"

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

ReportRoom& reportRoom() {
    static ReportRoom room;
    return room;
}

namespace {

// The room with its bound, taken from the run's database the first time.
ReportRoom& boundedRoom() {
    ReportRoom& room = reportRoom();
    if (room.bound == 0) {
        room.bound = reportsLimitFor(getDatabase()->limits.records, platform::physicalMemory());
    }
    return room;
}

}  // namespace

bool takeReportRoom(std::size_t length) {
    ReportRoom& room = boundedRoom();
    if (length > room.bound - room.taken) {
        return false;
    }
    room.taken += length;
    return true;
}

std::string reportsTooLargeMessage() {
    return "Query result too large: the reports of the run would take more than " +
           std::to_string(boundedRoom().bound >> 20) + " MiB";
}

}  // namespace Vexo
