#pragma once

// vexo-makedb's arguments as a call: the answer or the write they ask for, or the one mistake
// in them, said in a line, as a user who mistyped needs to hear it.

#include <string>
#include <vector>

#include "program/build.h"

namespace Vexo::makedb {

struct Call {
    enum class Kind { mistake, help, version, list, check, write };
    Kind kind = Kind::mistake;
    // For a write, what it writes; for --list and --check, the database in `output`.
    Request request;
    // For a mistake, what is wrong ("--add needs OUTPUT and at least one FILE").
    std::string mistake;
};

// Every argument that begins with '-' before the first "--" is an option, and every other one
// (and each after "--") an operand. A write whose OUTPUT is named as a results file, and is
// one or comes before a database among the inputs, is a mistake of order: the files are looked
// at for it.
Call readArguments(const std::vector<std::string>& arguments);

}  // namespace Vexo::makedb
