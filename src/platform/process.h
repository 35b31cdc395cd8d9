#pragma once

// The running process as vexo-makedb needs it: its id, its interrupts, and whether its standard
// error is a terminal.

#include <string>
#include <string_view>

namespace Vexo::platform {

// The running process's id, which no other living process has.
int processId();

// Calls `handler` when the user interrupts the process. On POSIX from the handler of SIGINT and
// SIGTERM, so it may do only what a signal handler may; the process then ends at once with exit
// status 1, unless `handler` returns false. On Windows from the console's own thread, for
// Ctrl-C, Ctrl-Break and the console closing: there the process goes on, and `handler` has to
// make it stop (its answer is not asked for).
using InterruptHandler = bool (*)();
void onInterrupt(InterruptHandler handler);
// Whether the handler runs where the process ends once it returns (POSIX), and may clean up
// only with what a signal handler may call: the two below.
#ifdef _WIN32
inline constexpr bool interruptEndsAtOnce = false;
#else
inline constexpr bool interruptEndsAtOnce = true;
#endif
// Removes a file, and writes to standard error, as a signal handler may: no allocation, no
// lock, no stream.
void removeFileInHandler(const std::string& name);
void writeErrorInHandler(std::string_view text);
// Holds an interrupt off while the object lives (the steps that put a finished file in place),
// so that it comes only once they are done or have not begun.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
};

// Whether standard error is a terminal, where a line rewritten in place reads as progress.
bool standardErrorIsTerminal();

}  // namespace Vexo::platform
