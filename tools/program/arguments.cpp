#include "program/arguments.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "common/text.h"
#include "db/file_headers.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "read/input.h"

namespace Vexo::makedb {

namespace {

struct Option {
    std::string_view name;
    Call::Kind kind;
    Mode mode = Mode::create;
};

constexpr Option options[] = {
    {"--help", Call::Kind::help},
    {"--version", Call::Kind::version},
    {"--list", Call::Kind::list},
    {"--check", Call::Kind::check},
    {"--replace", Call::Kind::write, Mode::replace},
    {"--add", Call::Kind::write, Mode::add},
    {"--update", Call::Kind::write, Mode::update},
    {"--remove", Call::Kind::write, Mode::remove},
};

const Option* optionNamed(std::string_view name) {
    const auto* const found =
        std::find_if(std::begin(options), std::end(options),
                     [&](const Option& option) { return option.name == name; });
    return found == std::end(options) ? nullptr : found;
}

// The options meant by one the tool does not have: the same word in other letter case or with
// one dash ("-add", "--Add"), or else those whose word begins with the one typed ("-h", "-r").
std::vector<std::string_view> optionsMeant(std::string_view typed) {
    const std::string word =
        foldAsciiCase(typed.substr(std::min(typed.find_first_not_of('-'), typed.size())));
    std::vector<std::string_view> begun;
    for (const Option& option : options) {
        const std::string_view own = option.name.substr(2);
        if (own == word) {
            return {option.name};
        }
        if (!word.empty() && own.starts_with(word)) {
            begun.push_back(option.name);
        }
    }
    return begun;
}

Call mistake(std::string what) {
    Call call;
    call.mistake = std::move(what);
    return call;
}

// What follows OUTPUT in the usage line of a write mode.
std::string_view operandsAfterOutput(Mode mode) {
    return mode == Mode::remove ? "MATCH..." : "FILE...";
}

// The usage line of the option with its first operand in place: "--add season.db FILE...".
std::string shownWith(const Option& option, const std::string& operand) {
    // Appended piece by piece: GCC 12 takes a literal + a string here for an overlapping copy.
    std::string shown = "vexo-makedb ";
    shown += option.name;
    shown += ' ';
    shown += escaped(operand);
    if (option.kind == Call::Kind::write) {
        shown += ' ';
        shown += operandsAfterOutput(option.mode);
    }
    return shown;
}

bool isDatabaseFile(const std::string& path) {
    // Only a regular file is opened: a FIFO would keep the open waiting for a writer.
    if (platform::fileKind(path) != platform::FileKind::regular) {
        return false;
    }
    return firstBytes(path, databaseHeader.size()).starts_with(databaseHeader);
}

// A results file as OUTPUT, the database to write, is a mistake of order when the file is
// there (it would be refused as no database) or a database follows among the inputs (which
// would be read as one of them): OUTPUT comes first. An OUTPUT that is one of the inputs is
// left to the refusal that says so.
std::optional<std::string> wrongOrder(const Request& request) {
    if (inputKind(request.output, "") != InputKind::results) {
        return std::nullopt;
    }
    if (const std::optional<platform::FileIdentity> output = platform::identityOf(request.output)) {
        for (const std::string& input : request.inputs) {
            if (platform::identityOf(input) == output) {
                return std::nullopt;
            }
        }
    }
    const bool outputIsThere = platform::fileKind(request.output) != platform::FileKind::missing;
    std::optional<std::string> database;
    if (request.mode != Mode::remove) {
        const auto found =
            std::find_if(request.inputs.begin(), request.inputs.end(), isDatabaseFile);
        if (found != request.inputs.end()) {
            database = *found;
        }
    }
    if (!outputIsThere && !database) {
        return std::nullopt;
    }
    const std::string mode = modeName(request.mode);
    return (outputIsThere ? escaped(request.output) + " is a results file, and " : std::string()) +
           "OUTPUT comes first: vexo-makedb " + (mode.empty() ? "" : mode + " ") +
           (database ? escaped(*database) : std::string("OUTPUT")) + " " +
           std::string(operandsAfterOutput(request.mode));
}

// The mistake of an option the tool does not have, with those it may mean.
std::string unknownOption(const std::string& typed) {
    const std::vector<std::string_view> meant = optionsMeant(typed);
    std::string said;
    for (const std::string_view name : meant) {
        said += said.empty() ? "; did you mean " : " or ";
        said += name;
    }
    return "unknown option " + escaped(typed) +
           (meant.empty() ? "; a FILE whose name begins with - goes after --" : said + "?");
}

// The call of the option chosen (none for a new database) with its operands.
Call callOf(const Option* chosen, const std::vector<std::string>& operands) {
    Call call;
    call.kind = chosen != nullptr ? chosen->kind : Call::Kind::write;
    const std::string name = chosen != nullptr ? std::string(chosen->name) : "a new database";
    switch (call.kind) {
        case Call::Kind::help:
        case Call::Kind::version:
            if (!operands.empty()) {
                return mistake(name + " takes no other argument");
            }
            return call;
        case Call::Kind::list:
        case Call::Kind::check:
            if (operands.size() != 1) {
                return mistake(name + (operands.empty() ? " needs" : " takes") + " one DATABASE");
            }
            call.request.output = operands.front();
            return call;
        case Call::Kind::write:
        case Call::Kind::mistake:
            break;
    }
    call.request.mode = chosen != nullptr ? chosen->mode : Mode::create;
    if (operands.size() < 2) {
        return mistake(name + " needs OUTPUT and at least one " +
                       (call.request.mode == Mode::remove ? "MATCH" : "FILE"));
    }
    call.request.output = operands.front();
    call.request.inputs.assign(operands.begin() + 1, operands.end());
    if (std::optional<std::string> order = wrongOrder(call.request)) {
        return mistake(std::move(*order));
    }
    return call;
}

// --stage STAGE, the one option with a value of its own, belongs to --remove alone.
Call withStage(Call call, const std::optional<std::string>& stage) {
    if (!stage || call.kind == Call::Kind::mistake) {
        return call;
    }
    if (call.kind != Call::Kind::write || call.request.mode != Mode::remove) {
        return mistake("--stage goes with --remove only");
    }
    call.request.stage = stage;
    return call;
}

}  // namespace

Call readArguments(const std::vector<std::string>& arguments) {
    const Option* chosen = nullptr;
    std::vector<std::string> operands;
    std::optional<std::string> stage;
    bool optionsEnded = false;
    for (auto argument = arguments.begin(); argument != arguments.end(); ++argument) {
        if (optionsEnded || !argument->starts_with('-')) {
            operands.push_back(*argument);
            continue;
        }
        if (*argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (*argument == "--stage") {
            if (stage) {
                return mistake("--stage is given twice");
            }
            if (std::next(argument) == arguments.end()) {
                return mistake("--stage needs STAGE");
            }
            stage = *++argument;
            continue;
        }
        const Option* const option = optionNamed(*argument);
        if (option == nullptr) {
            return mistake(unknownOption(*argument));
        }
        if (chosen != nullptr) {
            return mistake(chosen == option ? std::string(option->name) + " is given twice"
                                            : std::string(option->name) + " cannot be given with " +
                                                  std::string(chosen->name));
        }
        const bool takesOperands =
            option->kind != Call::Kind::help && option->kind != Call::Kind::version;
        if (!operands.empty() && takesOperands) {
            return mistake(std::string(option->name) +
                           " comes first: " + shownWith(*option, operands.front()));
        }
        chosen = option;
    }
    return withStage(callOf(chosen, operands), stage);
}

}  // namespace Vexo::makedb
