#include "report/output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"
#include "log/log.h"
#include "platform/platform.h"

namespace Vexo {

OutputList& outputList() {
    static OutputList list;
    return list;
}

void appendOutput(TextView view) {
    outputList().push_back(view);
}

void appendErrorBlock() {
    appendOutput(errorBlock);
}

void appendNotAvailableBlock() {
    appendOutput(notAvailableBlock);
}

std::uint64_t outputSize(const OutputList& list) {
    std::uint64_t total = 0;
    for (const TextView view : list) {
        total += view.size();
    }
    return total;
}

namespace {

// Why standard output, which is files[place] of the database's files, is not written to: "the
// database file", or the companion named by the ending SQLite gives its name ("-wal").
std::string keptOutReason(const std::vector<std::string>& files, std::size_t place) {
    if (place == 0) {
        return "standard output is the database file";
    }
    return "standard output is the database's " + files[place].substr(files[0].size()) + " file";
}

}  // namespace

void writeOutputToStdout() {
    const OutputList& list = outputList();
    // Nothing to write is nothing to fail at: a closed standard output is then no fault.
    if (outputSize(list) == 0) {
        return;
    }
    // Standard output may be the database itself (`vexo cmds 1<>diving.db`): the answer written
    // over it would lose the results, as it would through the output file.
    const std::vector<std::string> files = databaseFiles(databasePath);
    const platform::StandardOutputWrite write =
        platform::writeStandardOutput(list.data(), list.size(), files);
    if (write.keptOut) {
        logError("Failed to write to standard output: " + keptOutReason(files, *write.keptOut));
        return;
    }
    // Checked once at the end: a full disk or a closed pipe must not lose the answer in silence.
    if (!write.written || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        logError("Failed to write to standard output");
    }
}

void writeOutputToFile(const std::string& path) {
    writeOutputToFile(path, outputList(), platform::makeOutputFile());
}

namespace {

// Copies every element, in order, into the view of the answer file. What is copied is handed
// back to the system step by step, so that a large answer is not resident in the process all at
// once: otherwise every page of it stays until the unmap. A step of one large page, since the
// view's pages can be that large; a long element (a large players report) is copied a step at a
// time too, so that its copy and the report it comes from are never both whole.
void copyAnswer(const OutputList& list, platform::OutputFile& file, char* view) {
    constexpr std::uint64_t releaseStep = platform::largePageSize;
    std::uint64_t written = 0;
    std::uint64_t released = 0;
    for (const TextView element : list) {
        std::size_t done = 0;
        while (done < element.size()) {
            const auto room = static_cast<std::size_t>(releaseStep - (written - released));
            const std::size_t piece = std::min(element.size() - done, room);
            std::memcpy(view + written, element.data() + done, piece);
            done += piece;
            written += piece;
            if (written - released >= releaseStep) {
                file.releaseWritten(written);
                released = written;
            }
        }
    }
}

// Writes the answer through `file`, which it owns: whatever step fails, the file closes what it
// opened as this returns. The message of the failure, or nothing when the answer is whole.
std::optional<std::string_view> writeAnswer(const std::string& path, const OutputList& list,
                                            std::unique_ptr<platform::OutputFile> file) {
    // The answer never replaces the database, under whatever name it is given: that would lose
    // the results, and a transaction still in the write-ahead log with them.
    if (!file->create(path, databaseFiles(databasePath))) {
        return "Failed to create/open file";
    }
    if (!file->createMapping(outputSize(list))) {
        return "Failed to create file mapping";
    }
    char* const view = file->mapView();
    if (view == nullptr) {
        return "Failed to map view of file";
    }
    // References and a pointer only, and a copy that allocates nothing: the guarded write may
    // be left at any byte.
    if (!file->writeGuarded([&list, &file, view] { copyAnswer(list, *file, view); })) {
        return "Output file was shortened by another program while the answer was written";
    }
    return std::nullopt;
}

}  // namespace

void writeOutputToFile(const std::string& path, const OutputList& list,
                       std::unique_ptr<platform::OutputFile> file) {
    // The file goes with the call's full expression, so that it is closed before the log line.
    if (const auto failure = writeAnswer(path, list, std::move(file))) {
        logError(*failure);
    }
}

}  // namespace Vexo
