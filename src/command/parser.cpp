#include "command/parser.h"

#include "report/handlers.h"
#include "report/output.h"

namespace Vexo {

namespace {

constexpr std::string_view playersCommand = "players";
constexpr std::string_view resultPrefix = "result ";
constexpr std::string_view detailSuffix = " detail";

}  // namespace

CommandRegistry& commandRegistry() {
    static CommandRegistry registry;
    return registry;
}

void registerCommand(const std::string& name, CommandHandler handler) {
    commandRegistry().insert_or_assign(name, std::move(handler));
}

void initCommandParser() {
    registerCommand("players", playersHandler);
    registerCommand("result", resultHandler);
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
    const auto& registry = commandRegistry();
    const auto entry = registry.find(command.getName());
    if (entry == registry.end()) {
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
