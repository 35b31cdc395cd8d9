#include "report/report_room.h"

#include "db/database.h"

namespace Vexo {

bool takeReportRoom(std::size_t length) {
    Database& database = *getDatabase();
    if (length > database.limits.reports - database.reportText) {
        return false;
    }
    database.reportText += length;
    return true;
}

std::string reportsTooLargeMessage() {
    return "Query result too large: the reports of the run would take more than " +
           std::to_string(getDatabase()->limits.reports >> 20) + " MiB";
}

}  // namespace Vexo
