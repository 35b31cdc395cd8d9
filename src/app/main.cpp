#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/usage.h"
#include "log/log.h"
#include "platform/platform.h"

namespace {

int runVexo(const Vexo::platform::Arguments& arguments) {
    const std::vector<std::string>& values = arguments.values;
    if (arguments.invalid != 0) {
        // Any name made of it would be some other file's: the run stops before it opens one.
        Vexo::logError("Argument " + std::to_string(arguments.invalid) +
                       " is not valid UTF-16 (it holds a lone surrogate)");
        return 0;
    }
    // Only as the one argument: anything else keeps its meaning as a command file's name.
    if (values.size() == 2 && values[1] == "--help") {
        std::fputs(Vexo::usageText, stdout);
        return 0;
    }
    if (values.size() == 2 && values[1] == "--version") {
        std::fputs("vexo " VEXO_VERSION "\n", stdout);
        return 0;
    }
    Vexo::platform::prepareProcess();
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
    return runVexo(Vexo::platform::utf8Arguments(argc, argv));
}
