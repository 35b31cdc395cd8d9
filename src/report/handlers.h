#pragma once

// The command handlers, registered by initCommandParser. They live with the reports they serve.

namespace Vexo {

class Command;

// "players": appends the players report.
void playersHandler(const Command& command);

// "result <match>" and "result <match> detail": appends the match's report, "N/A" when it is
// empty, or the error block when the match name is.
void resultHandler(const Command& command);

}  // namespace Vexo
