#pragma once

#include <string>

namespace Vexo {

// One parsed command line. The name is "players", "result" or, for anything else, "error".
class Command {
public:
    const std::string& getName() const { return name; }
    std::string getArgument() const { return argument; }
    std::string getOption() const { return option; }

    void setName(const std::string& text) { name = text; }
    void setArgument(const std::string& text) { argument = text; }
    void setOption(const std::string& text) { option = text; }

private:
    std::string name;
    std::string argument;
    std::string option;
};

}  // namespace Vexo
