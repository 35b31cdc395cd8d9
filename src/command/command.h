#pragma once

#include <string>
#include <utility>

namespace Vexo {

// One parsed command line. The name is "players", "result" or, for anything else, "error".
class Command {
public:
    const std::string& getName() const { return name; }
    // A reference, not a copy: a match name may be as long as the line, and it goes on to the
    // query without being copied again.
    const std::string& getArgument() const { return argument; }
    std::string getOption() const { return option; }

    // Taken by value: a caller's temporary then moves in instead of being copied a second time,
    // which for a long match name on every line was an allocation per line.
    void setName(std::string text) { name = std::move(text); }
    void setArgument(std::string text) { argument = std::move(text); }
    void setOption(std::string text) { option = std::move(text); }

private:
    std::string name;
    std::string argument;
    std::string option;
};

}  // namespace Vexo
