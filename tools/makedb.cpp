// vexo-makedb: builds vexo's database from results CSV files and SQL scripts, adds events to
// one, and checks a database made elsewhere.
//
//   vexo-makedb OUTPUT FILE...             a new database from every FILE in order: a results
//                                          file or an SQL script, told by their content
//   vexo-makedb --replace OUTPUT FILE...   the same over an existing OUTPUT
//   vexo-makedb --add OUTPUT FILE...       OUTPUT with FILE... added to it
//   vexo-makedb --update OUTPUT FILE...    OUTPUT with the stages FILE... holds replaced
//   vexo-makedb --remove OUTPUT MATCH... [--stage STAGE]
//                                          OUTPUT without the matches named, or their STAGE
//   vexo-makedb --list DATABASE            the matches DATABASE holds, read-only
//   vexo-makedb --check DATABASE           what vexo relies on in DATABASE, read-only
//
// The database is built in a fresh file next to OUTPUT, which takes OUTPUT's place in one
// step only when every input went in, so that a failed build never leaves half a database
// behind and a reader of OUTPUT meanwhile finds the old database or the new one.

#include <cstddef>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "check/check.h"
#include "common/sqlite.h"
#include "common/text.h"
#include "platform/platform.h"
#include "program/build.h"
#include "program/usage.h"
#include "write/season.h"

namespace Vexo::makedb {

namespace {

// The arguments as a request; nothing when they are of no known form.
std::optional<Request> parse(const std::vector<std::string>& arguments) {
    Request request;
    std::size_t next = 0;
    for (const Mode mode : {Mode::replace, Mode::add, Mode::update, Mode::remove}) {
        if (!arguments.empty() && arguments[0] == modeName(mode)) {
            request.mode = mode;
            ++next;
        }
    }
    std::size_t end = arguments.size();
    if (request.mode == Mode::remove && end >= next + 4 && arguments[end - 2] == "--stage") {
        request.stage = arguments[end - 1];
        end -= 2;
    }
    if (end < next + 2) {
        return std::nullopt;
    }
    for (std::size_t i = next; i < end; ++i) {
        // A misspelt option is no file name: "--version x.csv" must not make a file "--version".
        if (arguments[i].starts_with('-')) {
            return std::nullopt;
        }
    }
    request.output = arguments[next];
    request.inputs.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                          arguments.begin() + static_cast<std::ptrdiff_t>(end));
    return request;
}

// Flushes and closes standard output: an answer or a summary that did not reach it (a full
// disk, a closed pipe or stream) is a failure a script must see, not a silent success.
bool closeStandardOutput() {
    return static_cast<bool>(std::cout.flush()) && platform::closeStandardOutput();
}

constexpr const char* cannotWrite = "vexo-makedb: cannot write to standard output";

// --help, --version, --check and --list: what they write to standard output is their answer.
int answer(const std::vector<std::string>& arguments) {
    int status = 0;
    if (arguments[0] == "--help" || arguments[0] == "--version") {
        std::cout << (arguments[0] == "--help" ? usage : "vexo-makedb " VEXO_VERSION "\n");
    } else if (arguments[0] == "--list") {
        status = listMatches(arguments[1], std::cout, std::cerr) ? 0 : 1;
    } else {
        status = checkDatabase(arguments[1], std::cout) ? 0 : 1;
    }
    if (!closeStandardOutput()) {
        std::cerr << cannotWrite << '\n';
        return 1;
    }
    return status;
}

int main(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
        return answer(arguments);
    }
    if (!arguments.empty() && (arguments[0] == "--check" || arguments[0] == "--list")) {
        if (arguments.size() != 2 || arguments[1].starts_with('-')) {
            std::cerr << usage;
            return 2;
        }
        return answer(arguments);
    }
    const std::optional<Request> request = parse(arguments);
    if (!request) {
        std::cerr << usage;
        return 2;
    }
    const int status = build(*request);
    // The database is in place by now: the message says so, and the status still tells a
    // script that the line it reads for what was done is missing.
    if (status == 0 && !closeStandardOutput()) {
        std::cerr << cannotWrite << "; " << escaped(request->output)
                  << " was written all the same\n";
        return 1;
    }
    return status;
}

}  // namespace

}  // namespace Vexo::makedb

// On Windows the arguments as the system holds them, in UTF-16: see utf8Arguments.
#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
#else
int main(int argc, char* argv[]) {
#endif
    Vexo::configureSqlite();
    Vexo::platform::reportWriteFailures();
    // The messages, the progress line and the answers of --check and --list reach a Windows
    // console as the text they are, whatever its code page. Made before anything is written,
    // and gone on every way out of main, when it writes out what the streams still hold.
    const Vexo::platform::ConsoleStreams consoleStreams;
    try {
        const Vexo::platform::Arguments arguments = Vexo::platform::utf8Arguments(argc, argv);
        if (arguments.invalid != 0) {
            // Any name made of it would be some other file's.
            std::cerr << "vexo-makedb: argument " << arguments.invalid
                      << " is not valid UTF-16 (it holds a lone surrogate)\n";
            return 1;
        }
        const std::vector<std::string>& values = arguments.values;
        return Vexo::makedb::main(
            std::vector<std::string>(values.begin() + (values.empty() ? 0 : 1), values.end()));
    } catch (const std::bad_alloc&) {
        std::cerr << "vexo-makedb: out of memory; nothing written\n";
        return 1;
    }
}
