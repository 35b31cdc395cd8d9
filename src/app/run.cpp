#include "app/run.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>
#include <utility>

#include "command/parser.h"
#include "db/database.h"
#include "log/log.h"
#include "platform/platform.h"
#include "report/output.h"

namespace Vexo {

namespace {

// How many lines forEachLine finds in the text. The line feeds are found with memchr, which
// goes through the text many bytes at a time, so that a long command file's count is no
// noticeable part of its run.
std::size_t countLines(std::string_view text) {
    std::size_t feeds = 0;
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    while (position != end) {
        const void* const feed =
            std::memchr(position, '\n', static_cast<std::size_t>(end - position));
        if (feed == nullptr) {
            break;
        }
        ++feeds;
        position = static_cast<const char*>(feed) + 1;
    }
    return feeds + (!text.empty() && !text.ends_with('\n') ? 1 : 0);
}

// Cuts `text` at the Ctrl-Z that ends the input, where the platform has one; says whether it
// did.
template <typename Text>
bool cutAtEndOfInput(Text& text) {
    if constexpr (platform::ctrlZEndsInput) {
        if (const std::size_t end = text.find('\x1A'); end != Text::npos) {
            text.resize(end);
            return true;
        }
    }
    return false;
}

}  // namespace

CommandText readCommandFile(const std::string& path) {
    // Read-only: the program never writes to the command file, so a read-only one must work.
    // As bytes, with the CR LF rule applied by forEachLine, so that every platform reads the
    // same lines.
    std::optional<CommandText> text = platform::readWholeFile<CommandText>(path);
    if (!text) {
        logError("File not found");
        return {};
    }
    cutAtEndOfInput(*text);
    return std::move(*text);
}

void runInteractive() {
    // A stream swallows what goes wrong while it reads, running out of memory included, and a
    // line cut short would then be answered as if it were whole: let that reach the run's
    // handler, as it does when a command file is read.
    std::cin.exceptions(std::ios::badbit);
    std::string line;
    std::getline(std::cin, line);
    const bool atEndOfInput = cutAtEndOfInput(line) || std::cin.eof();
    // The room the line grew into goes back: a long line's match name is copied on its way to
    // the query, and the spare room would come on top of that.
    line.shrink_to_fit();
    // Only a CR that came before the LF is a line end; at end of input it is part of the line.
    if (!atEndOfInput && line.ends_with('\r')) {
        line.pop_back();
    }
    processCommandLine(line);
    finishReading();
    writeOutputToStdout();
}

void runProgram(const std::vector<std::string>& arguments) {
    try {
        if (arguments.size() <= 1) {
            runInteractive();
            return;
        }
        {
            // The text goes before the answer is written: nothing in the answer points into it.
            const CommandText text = readCommandFile(arguments[1]);
            // One element per line: sized once, the list is not copied as it grows.
            outputList().reserve(outputList().size() + countLines(text));
            forEachLine(text, processCommandLine);
        }
        // Every answer is formatted: writers need not wait for the write.
        finishReading();
        if (arguments.size() == 2) {
            writeOutputToStdout();
        } else {
            writeOutputToFile(arguments[2]);
        }
    } catch (const std::exception& error) {
        finishReading();
        logError(error.what());
    }
}

}  // namespace Vexo
