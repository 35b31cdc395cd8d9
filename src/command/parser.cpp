#include "command/parser.h"

#include "report/handlers.h"
#include "report/output.h"

namespace Vexo {

namespace {

constexpr std::string_view playersCommand = "players";
constexpr std::string_view resultPrefix = "result ";
constexpr std::string_view detailSuffix = " detail";

CommandRegistry& registry() {
    static CommandRegistry entries;
    return entries;
}

// Whether the registry holds the two handlers as initCommandParser left them. Only
// registerCommand changes the registry, and it clears this.
bool handlersInPlace = false;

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
    // something else was registered since: otherwise hashing both names and moving both handlers
    // in anew was a fifth of the cost of every line whose report is cached.
    if (handlersInPlace) {
        return;
    }
    registerCommand("players", playersHandler);
    registerCommand("result", resultHandler);
    handlersInPlace = true;
}

Command parseCommand(std::string_view line) {
    Command command;
    if (line == playersCommand) {
        command.setName("players");
        return command;
    }
    if (!line.starts_with(resultPrefix)) {
        command.setName("error");
        return command;
    }
    command.setName("result");
    // The suffix needs a space of its own: in "result detail" the one space belongs to the
    // prefix, so that line names the match "detail".
    const bool detailed =
        line.size() >= resultPrefix.size() + detailSuffix.size() && line.ends_with(detailSuffix);
    std::string_view matchName = line.substr(resultPrefix.size());
    if (detailed) {
        matchName.remove_suffix(detailSuffix.size());
        command.setOption("detail");
    }
    command.setArgument(std::string(matchName));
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
    if (!dispatchCommand(parseCommand(line))) {
        appendErrorBlock();
    }
}

}  // namespace Vexo
