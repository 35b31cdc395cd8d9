// parseCommand on arbitrary bytes: it never fails, and what it returns always puts the line
// back together exactly.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "command/parser.h"
#include "fuzz_support.h"

using namespace Vexo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const Command command = parseCommand(line);
    const std::string& name = command.getName();
    const std::string argument = command.getArgument();
    const std::string option = command.getOption();

    if (name == "players") {
        VEXO_FUZZ_CHECK(line == "players");
        VEXO_FUZZ_CHECK(argument.empty() && option.empty());
    } else if (name == "result") {
        VEXO_FUZZ_CHECK(line.starts_with("result "));
        VEXO_FUZZ_CHECK(option.empty() || option == "detail");
        // Prefix, match name and suffix are the whole line, byte for byte: nothing trimmed,
        // nothing lost, nothing added.
        const std::string rebuilt = "result " + argument + (option.empty() ? "" : " detail");
        VEXO_FUZZ_CHECK(rebuilt == line);
        // The suffix is taken whenever it stands on its own after the prefix.
        const bool hasOwnSuffix = line.size() >= 14 && line.ends_with(" detail");
        VEXO_FUZZ_CHECK(hasOwnSuffix == (option == "detail"));
    } else {
        VEXO_FUZZ_CHECK(name == "error");
        VEXO_FUZZ_CHECK(argument.empty() && option.empty());
        VEXO_FUZZ_CHECK(line != "players" && !line.starts_with("result "));
    }

    const Command again = parseCommand(line);
    VEXO_FUZZ_CHECK(again.getName() == name && again.getArgument() == argument &&
                    again.getOption() == option);
    return 0;
}
