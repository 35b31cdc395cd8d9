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

#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "check/check.h"
#include "common/sqlite.h"
#include "common/text.h"
#include "platform/platform.h"
#include "program/arguments.h"
#include "program/build.h"
#include "program/usage.h"
#include "write/season.h"

namespace Vexo::makedb {

namespace {

// Flushes and closes standard output: an answer or a summary that did not reach it (a full
// disk, a closed pipe or stream) is a failure a script must see, not a silent success.
bool closeStandardOutput() {
    return static_cast<bool>(std::cout.flush()) && platform::closeStandardOutput();
}

constexpr const char* cannotWrite = "vexo-makedb: cannot write to standard output";

// --help, --version, --check and --list: what they write to standard output is their answer.
int answer(const Call& call) {
    int status = 0;
    if (call.kind == Call::Kind::help || call.kind == Call::Kind::version) {
        std::cout << (call.kind == Call::Kind::help ? usage : "vexo-makedb " VEXO_VERSION "\n");
    } else if (call.kind == Call::Kind::list) {
        status = listMatches(call.request.output, std::cout, std::cerr) ? 0 : 1;
    } else {
        status = checkDatabase(call.request.output, std::cout) ? 0 : 1;
    }
    if (!closeStandardOutput()) {
        std::cerr << cannotWrite << '\n';
        return 1;
    }
    return status;
}

int main(const std::vector<std::string>& arguments) {
    const Call call = readArguments(arguments);
    if (call.kind == Call::Kind::mistake) {
        // One line for the mistake, as the user needs to hear it, and where the rest is.
        std::cerr << "vexo-makedb: " << call.mistake << "\nTry vexo-makedb --help\n";
        return 2;
    }
    if (call.kind != Call::Kind::write) {
        return answer(call);
    }
    const int status = build(call.request);
    // The database is in place by now: the message says so, and the status still tells a
    // script that the line it reads for what was done is missing.
    if (status == 0 && !closeStandardOutput()) {
        std::cerr << cannotWrite << "; " << escaped(call.request.output)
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
    // Before anything is opened: the lock file or the building file must not take a closed
    // standard stream's place, where the messages would then be written over the database.
    if (!Vexo::platform::openClosedStandardStreams()) {
        std::cerr << "vexo-makedb: a standard stream is closed, and the null device cannot take "
                     "its place; nothing written\n";
        return 1;
    }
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
