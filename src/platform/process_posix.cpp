// The process of process.h on POSIX: its id, SIGINT and SIGTERM, and the terminal test.

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/process.h"

namespace Vexo::platform {

// Connects SIGINT and SIGTERM to one registered callback through a signal handler, which ends the
// process with status 1 when the callback returns true. InterruptsHeld blocks both signals for a
// scope, and the two InHandler functions use only bare system calls.
int processId() {
    return static_cast<int>(::getpid());
}

namespace {

InterruptHandler interruptHandler = nullptr;

extern "C" void onSignal(int) {
    // The callback's system calls may change errno, which the interrupted code may be about to
    // read.
    const int saved = errno;
    if (interruptHandler != nullptr && interruptHandler()) {
        ::_exit(1);
    }
    errno = saved;
}

sigset_t interruptSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void onInterrupt(InterruptHandler handler) {
    // Stored before the signals are hooked up, so that one arriving at once finds it.
    interruptHandler = handler;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Each signal holds the other off while the handler runs: it runs once.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // When the callback returns false, an interrupted read or write resumes where it can instead
    // of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void removeFileInHandler(const std::string& name) {
    ::unlink(name.c_str());
}

void writeErrorInHandler(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written <= 0) {
            return;
        }
        // A write may take only part: 3 of 10 bytes leaves 7 for the next pass.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

InterruptsHeld::InterruptsHeld() {
    const sigset_t signals = interruptSignals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);
}

InterruptsHeld::~InterruptsHeld() {
    const sigset_t signals = interruptSignals();
    // A signal that came meanwhile is delivered here. Both are unblocked whatever the mask was
    // before, so an inner object's end also ends an outer one's hold.
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace Vexo::platform
