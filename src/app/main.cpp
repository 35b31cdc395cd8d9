#include <cstdio>
#include <cstring>

#include "app/run.h"
#include "app/usage.h"
#include "platform/platform.h"

int main(int argc, char* argv[]) {
    // Only as the one argument: anything else keeps its meaning as a command file's name.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(Vexo::usageText, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("vexo " VEXO_VERSION "\n", stdout);
        return 0;
    }
    Vexo::platform::prepareProcess();
    Vexo::runProgram(argc, argv);
    return 0;
}
