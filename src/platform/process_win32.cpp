// The process of process.h on Windows: its id, the console's interrupts, and the terminal test.

#include <windows.h>

#include <io.h>
#include <process.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/process.h"

namespace Vexo::platform {

int processId() {
    return ::_getpid();
}

namespace {

InterruptHandler interruptHandler = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (interruptHandler != nullptr) {
        interruptHandler();
    }
    // The run stops itself and ends the process; returning would let the system end it first
    // when the console closes, before the building file is gone.
    ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void onInterrupt(InterruptHandler handler) {
    interruptHandler = handler;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

// The console's thread is no signal handler: these are the plain functions.
void removeFileInHandler(const std::string& name) {
    removeFile(name);
}

void writeErrorInHandler(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// The run itself looks for an interrupt between its steps: nothing to hold off here.
InterruptsHeld::InterruptsHeld() = default;
InterruptsHeld::~InterruptsHeld() = default;

bool standardErrorIsTerminal() {
    return ::_isatty(::_fileno(stderr)) != 0;
}

}  // namespace Vexo::platform
