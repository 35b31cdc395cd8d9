#include "app/run.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "command/parser.h"
#include "common/utf8.h"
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

// The command file's text as UTF-8, without the byte order mark it began with.
void decodeByteOrderMark(CommandText& text) {
    const std::string_view view(text);
    const ByteOrderMark* const mark = byteOrderMarkOf(view);
    if (mark == nullptr) {
        return;
    }
    if (mark->encoding == TextEncoding::utf8) {
        text.erase(0, mark->bytes.size());
        return;
    }
    // Two bytes of UTF-16 are at most three of UTF-8.
    CommandText utf8;
    utf8.reserve(view.size() / 2 * 3 + 3);
    appendUtf8OfUtf16(utf8, view.substr(mark->bytes.size()),
                      mark->encoding == TextEncoding::utf16be);
    text = std::move(utf8);
}

// Takes a byte order mark off the start of the stream and says what it was; without one the
// text is taken as the bytes it is. The bytes taken that turned out to be no mark are the line's
// first ones and go into `taken`.
std::optional<TextEncoding> takeByteOrderMark(std::istream& in, std::string& taken) {
    for (int next; (next = in.peek()) != std::char_traits<char>::eof();) {
        const std::string start = taken + static_cast<char>(next);
        const auto begins = [&start](const ByteOrderMark& mark) {
            return mark.bytes.starts_with(start);
        };
        const auto* const mark =
            std::find_if(std::begin(byteOrderMarks), std::end(byteOrderMarks), begins);
        if (mark == std::end(byteOrderMarks)) {
            break;
        }
        in.get();
        taken = start;
        if (mark->bytes == start) {
            taken.clear();
            return mark->encoding;
        }
    }
    return std::nullopt;
}

// Reads UTF-16 up to (not including) its first line feed, or to the end of input, into `line` as
// UTF-8; says whether it met the line feed.
bool readUtf16Line(std::istream& in, bool bigEndian, std::string& line) {
    const char lineFeed[] = {bigEndian ? '\0' : '\n', bigEndian ? '\n' : '\0'};
    std::string units;
    bool ended = false;
    for (char unit[2]; !ended;) {
        in.read(unit, sizeof unit);
        const auto got = static_cast<std::size_t>(in.gcount());
        ended = got == sizeof unit && unit[0] == lineFeed[0] && unit[1] == lineFeed[1];
        if (got < sizeof unit) {
            units.append(unit, got);
            break;
        }
        if (!ended) {
            units.append(unit, sizeof unit);
        }
    }
    appendUtf8OfUtf16(line, units, bigEndian);
    return ended;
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
    decodeByteOrderMark(*text);
    cutAtEndOfInput(*text);
    return std::move(*text);
}

void runInteractive() {
    // A stream swallows what goes wrong while it reads, running out of memory included, and a
    // line cut short would then be answered as if it were whole: let that reach the run's
    // handler, as it does when a command file is read.
    std::cin.exceptions(std::ios::badbit);
    std::string line;
    bool lineFeedMet = false;
    const std::optional<TextEncoding> encoding = takeByteOrderMark(std::cin, line);
    if (encoding == TextEncoding::utf16le || encoding == TextEncoding::utf16be) {
        lineFeedMet = readUtf16Line(std::cin, encoding == TextEncoding::utf16be, line);
    } else {
        // Read on its own and then put behind the few bytes taken, rather than appended to them:
        // a long line is not copied.
        std::string rest;
        std::getline(std::cin, rest);
        lineFeedMet = !std::cin.eof();
        rest.insert(0, line);
        line = std::move(rest);
    }
    const bool atEndOfInput = cutAtEndOfInput(line) || !lineFeedMet;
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
