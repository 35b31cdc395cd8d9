#include "app/run.h"
#include "platform/platform.h"

int main(int argc, char* argv[]) {
    Vexo::platform::prepareProcess();
    Vexo::runProgram(argc, argv);
    return 0;
}
