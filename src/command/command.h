#pragma once

// One command line as the handlers take it: its name, its argument and its option.

#include <string>
#include <string_view>

namespace Vexo {

// One parsed command line. The name is "players", "result" or, for anything else, "error".
class Command {
public:
    const std::string& getName() const { return name; }
    // References, not copies: a match name may be as long as the line, and it goes on to the
    // query without being copied again; the option is read once for every result line.
    const std::string& getArgument() const { return argument; }
    const std::string& getOption() const { return option; }

    // Each replaces its field with a copy of the text, in the room the field has already: a
    // command that is parsed into again for every line then costs no allocation per line.
    void setName(std::string_view text) { name.assign(text); }
    void setArgument(std::string_view text) { argument.assign(text); }
    void setOption(std::string_view text) { option.assign(text); }

private:
    std::string name;
    std::string argument;
    std::string option;
};

}  // namespace Vexo
