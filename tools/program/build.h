#pragma once

// The writes of vexo-makedb: a new database, one replaced, and one added to, updated or
// removed from, each built in a file of its own that takes OUTPUT's place only when all of it
// went in.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vexo::makedb {

enum class Mode { create, replace, add, update, remove };

// One write as the arguments ask for it.
struct Request {
    Mode mode = Mode::create;
    std::string output;
    // The files to read, or for --remove the names of the matches.
    std::vector<std::string> inputs;
    // For --remove: the one stage of the matches to take out, as typed; none for every stage.
    std::optional<std::string> stage;
    // Called at each step of the write path (DatabaseWrite::onStep), for a test that stops the
    // run there. Nothing by default.
    std::function<void(std::string_view step)> onStep;
};

// The option that asks for `mode`; "" for a new database, which takes none.
std::string modeName(Mode mode);

// Does the write, with an interrupt tidied up after, and says what it did: the exit status.
int build(const Request& request);

}  // namespace Vexo::makedb
