// vexo: answers "players", "result <match>" and "result <match> detail" over the results
// database beside it, from one line of standard input or from a command file.

#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/usage.h"
#include "log/log.h"
#include "platform/platform.h"

namespace {

// Writes the usage or the version; a write or close of standard output that fails is said, and
// the run fails, so that a script that asked for them does not take nothing for an answer.
int printOnStandardOutput(const char* text) {
    std::fputs(text, stdout);
    if (!Vexo::platform::closeStandardOutput()) {
        Vexo::logError("Failed to write to standard output");
        return 1;
    }
    return 0;
}

int runVexo(const Vexo::platform::Arguments& arguments) {
    Vexo::platform::prepareProcess();
    const std::vector<std::string>& values = arguments.values;
    // Only the command file and the answer file are used: an argument after them is ignored,
    // whatever it holds.
    if (arguments.invalid != 0 && arguments.invalid <= 2) {
        // Any name made of it would be some other file's: the run stops before it opens one.
        Vexo::logError("Argument " + std::to_string(arguments.invalid) +
                       " is not valid UTF-16 (it holds a lone surrogate)");
        return 0;
    }
    // Only as the one argument: anything else keeps its meaning as a command file's name.
    if (values.size() == 2 && values[1] == "--help") {
        return printOnStandardOutput(Vexo::usageText);
    }
    if (values.size() == 2 && values[1] == "--version") {
        return printOnStandardOutput("vexo " VEXO_VERSION "\n");
    }
    Vexo::runProgram(values);
    return 0;
}

}  // namespace

// On Windows the arguments as the system holds them, in UTF-16: see utf8Arguments.
#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
#else
int main(int argc, char* argv[]) {
#endif
    // Before anything is opened: the answer file must not take a closed standard stream's
    // place, where the log would then be written.
    if (!Vexo::platform::openClosedStandardStreams()) {
        Vexo::logError("A standard stream is closed, and the null device cannot take its place");
        return 0;
    }
    return runVexo(Vexo::platform::utf8Arguments(argc, argv));
}
