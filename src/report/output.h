#pragma once

// The answer of a run: the list of text views it is gathered in, the block end, and the
// constant blocks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace Vexo {

// A view of text that lives elsewhere: a constant block or a cached report.
using TextView = std::string_view;

// The whole answer of a run, one element per processed line, written once at the end. Sized
// once from the number of lines, a long command file's list runs to megabytes: in pages of its
// own, huge ones where offered, it costs a few page faults rather than one per 4 KiB.
using OutputList = std::vector<TextView, platform::PageAllocator<TextView>>;

// What ends every block of the answer: the end of its last line, and a line of its own.
inline constexpr TextView blockEnd = "\n-----\n";

// A block of one line, joined with the block end when compiling.
template <std::size_t LineSize>
struct OneLineBlock {
    // `line` as a literal, whose terminating NUL is not part of the block.
    constexpr explicit OneLineBlock(const char (&line)[LineSize]) {
        for (std::size_t i = 0; i + 1 < LineSize; ++i) {
            text[i] = line[i];
        }
        for (std::size_t i = 0; i < blockEnd.size(); ++i) {
            text[LineSize - 1 + i] = blockEnd[i];
        }
    }
    constexpr TextView view() const { return {text, sizeof text}; }

    char text[LineSize - 1 + blockEnd.size()]{};
};

inline constexpr OneLineBlock errorLine("Error");
inline constexpr OneLineBlock notAvailableLine("N/A");
inline constexpr TextView errorBlock = errorLine.view();
inline constexpr TextView notAvailableBlock = notAvailableLine.view();

// The process-wide answer.
OutputList& outputList();

void appendOutput(TextView view);
void appendErrorBlock();
void appendNotAvailableBlock();

// Total size of the answer in bytes; 64-bit whatever the platform's size_t.
std::uint64_t outputSize(const OutputList& list);

// Writes every element, in order, to standard output; logs "Failed to write to standard
// output" if the stream reports an error once flushed. Writes nothing when standard output is
// one of the database's files, and logs why ("Failed to write to standard output: standard
// output is the database file", or "... the database's -wal file"). An empty answer is written
// nowhere and fails nowhere.
void writeOutputToStdout();

// Replaces the file at `path` with the answer's exact bytes, through one memory mapping.
// Failures are logged, never raised.
void writeOutputToFile(const std::string& path);

// The same on a given list and file services, so that each failing step can be reached. The
// file is closed, by going away, before a failure is logged.
void writeOutputToFile(const std::string& path, const OutputList& list,
                       std::unique_ptr<platform::OutputFile> file);

}  // namespace Vexo
