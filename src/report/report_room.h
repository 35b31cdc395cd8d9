#pragma once

#include <cstddef>
#include <string>

namespace Vexo {

// The text that the cached reports of a run may hold together: each report is kept for the
// rest of the run, and with a report per spelling of a match name a hostile database could
// otherwise fill the memory one report at a time. The bound is the database's (Limits::reports),
// and so is the count (Database::reportText).

// Counts a report of `length` bytes against the bound; false, counting nothing, when it would
// pass it. The report is then not kept, and its query fails as a query past its own bound does.
bool takeReportRoom(std::size_t length);

// The message of a report that did not fit.
std::string reportsTooLargeMessage();

}  // namespace Vexo
