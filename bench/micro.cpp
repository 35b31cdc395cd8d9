// The per-line costs: a command line whose report is cached already, and the parse alone.
// One iteration is one line, so the time per iteration is the time per line.
//
// Runs against the sample database in src/data beside the executable, as vexo itself does.

#include <benchmark/benchmark.h>

#include <string>

#include "command/parser.h"
#include "report/output.h"

namespace {

const std::string matchName = "Men's 3m Springboard London 2012";

const std::string lines[] = {
    "players", "result " + matchName, "result " + matchName + " detail", "result nowhere", "hello",
};

void processCachedLine(benchmark::State& state) {
    const std::string& line = lines[state.range(0)];
    Vexo::OutputList& output = Vexo::outputList();
    Vexo::processCommandLine(line);  // fills the cache: every line after this one is a hit
    for (auto _ : state) {
        Vexo::processCommandLine(line);
        // Keeps the answer from growing for the whole run; clearing a list of views is cheap and
        // happens once in 65,536 lines.
        if (output.size() == 1 << 16) {
            output.clear();
        }
    }
    state.SetLabel(line);
    output.clear();
}
BENCHMARK(processCachedLine)->DenseRange(0, 4);

void parseCommand(benchmark::State& state) {
    const std::string& line = lines[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Vexo::parseCommand(line));
    }
    state.SetLabel(line);
}
BENCHMARK(parseCommand)->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
