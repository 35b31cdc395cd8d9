#pragma once

// From a line to its answer: the parse into a Command, the registry of handlers by name, and
// the dispatch through it.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "command/command.h"

namespace Vexo {

using CommandHandler = std::function<void(const Command&)>;
using CommandRegistry = std::unordered_map<std::string, CommandHandler>;

// The process-wide map from command name to handler; registerCommand is the one way to change it.
const CommandRegistry& commandRegistry();

// Inserts the handler under `name`, replacing one that is there already.
void registerCommand(const std::string& name, CommandHandler handler);

// Makes sure the registry holds the "players" and "result" handlers: registers both, unless
// they are in place already from an earlier call and nothing was registered since.
void initCommandParser();

// Turns a line into a Command by comparing whole fixed strings at its start and end; never fails.
Command parseCommand(std::string_view line);
// The same into an existing Command, every field of which is replaced.
void parseCommand(std::string_view line, Command& command);

// Calls the handler registered under the command's name; false when there is none.
bool dispatchCommand(const Command& command);

// Answers one line by appending one element to the output list; a failed "players" query
// appends nothing and throws, which ends the run.
void processCommandLine(std::string_view line);

}  // namespace Vexo
