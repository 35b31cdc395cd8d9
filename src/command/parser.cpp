#include "command/parser.h"

#include "report/handlers.h"
#include "report/output.h"

namespace Vexo {

namespace {

constexpr std::string_view playersCommand = "players";
constexpr std::string_view resultPrefix = "result ";
constexpr std::string_view detailSuffix = " detail";
constexpr std::string_view detailOption = "detail";

// Room kept for the match name of the next line.
constexpr std::size_t keptArgumentRoom = 4096;

CommandRegistry& registry() {
    static CommandRegistry entries;
    return entries;
}

// Whether the registry holds the two handlers as initCommandParser left them. Only
// registerCommand changes the registry, and it clears this.
bool handlersInPlace = false;

// Replaces every field of the command, each once with its final text: this runs for every line
// of a command file, and emptying a field before filling it would copy its text twice.
void fillCommand(Command& command, std::string_view name, std::string_view argument = {},
                 std::string_view option = {}) {
    command.setName(name);
    command.setArgument(argument);
    command.setOption(option);
}

}  // namespace

const CommandRegistry& commandRegistry() {
    return registry();
}

void registerCommand(const std::string& name, CommandHandler handler) {
    handlersInPlace = false;
    registry().insert_or_assign(name, std::move(handler));
}

void initCommandParser() {
    // Registering the same two handlers again changes nothing, so it is done only when
    // something else was registered since, and a line whose report is cached does not pay for
    // hashing both names and moving both handlers in anew.
    if (handlersInPlace) {
        return;
    }
    registerCommand("players", playersHandler);
    registerCommand("result", resultHandler);
    handlersInPlace = true;
}

void parseCommand(std::string_view line, Command& command) {
    if (line == playersCommand) {
        fillCommand(command, playersCommand);
        return;
    }
    if (!line.starts_with(resultPrefix)) {
        fillCommand(command, "error");
        return;
    }
    // The suffix needs a space of its own: in "result detail" the one space belongs to the
    // prefix, so that line names the match "detail".
    const bool detailed =
        line.size() >= resultPrefix.size() + detailSuffix.size() && line.ends_with(detailSuffix);
    std::string_view matchName = line.substr(resultPrefix.size());
    if (detailed) {
        matchName.remove_suffix(detailSuffix.size());
    }
    fillCommand(command, "result", matchName, detailed ? detailOption : std::string_view{});
}

Command parseCommand(std::string_view line) {
    Command command;
    parseCommand(line, command);
    return command;
}

bool dispatchCommand(const Command& command) {
    const auto& handlers = commandRegistry();
    const auto entry = handlers.find(command.getName());
    if (entry == handlers.end()) {
        return false;
    }
    entry->second(command);
    return true;
}

void processCommandLine(std::string_view line) {
    initCommandParser();
    // One command for the run, parsed into anew for each line: the room of its fields is
    // reused, where a fresh command per line cost an allocation for every match name longer
    // than a string holds in place. A long name's room goes back at once, though.
    static Command command;
    parseCommand(line, command);
    const bool dispatched = dispatchCommand(command);
    if (command.getArgument().capacity() > keptArgumentRoom) {
        command = Command();
    }
    if (!dispatched) {
        appendErrorBlock();
    }
}

}  // namespace Vexo
