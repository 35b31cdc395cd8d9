#pragma once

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

inline constexpr TextView errorBlock = "Error\n-----\n";
inline constexpr TextView notAvailableBlock = "N/A\n-----\n";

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
