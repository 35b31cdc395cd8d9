#pragma once

// vexo's run: the choice of run mode, the lines of a command file, and the run's one answer.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace Vexo {

// Chooses the run mode from the arguments (UTF-8, the program's name first), answers every line
// and writes the answer once. A standard exception that escapes is logged and ends the run with
// nothing written.
void runProgram(const std::vector<std::string>& arguments);

// No arguments: answers the first line of standard input on standard output.
void runInteractive();

// A command file's text: a long one runs to megabytes, read once and kept while its lines are
// answered, in pages of its own (huge ones where offered) rather than one page fault per 4 KiB.
using CommandText = std::basic_string<char, std::char_traits<char>, platform::PageAllocator<char>>;

// The command file's whole text. Logs "File not found" and gives "" when the file cannot be
// opened or read.
CommandText readCommandFile(const std::string& path);

// Calls onLine(line) for each line of a command file's text, in order, without its line end:
// a CR directly before a LF is dropped, any other CR kept. The last line needs no LF, and the
// empty rest after a final LF is no line.
//
// Lines are cut from the text as they are answered rather than copied into a list first: a
// list of copies would hold a long command file a second time.
template <typename OnLine>
void forEachLine(std::string_view text, OnLine onLine) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            onLine(text);
            return;
        }
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        onLine(line);
        text.remove_prefix(end + 1);
    }
}

}  // namespace Vexo
