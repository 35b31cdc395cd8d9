#include "app/run.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>

#include "command/parser.h"
#include "log/log.h"
#include "report/output.h"

namespace Vexo {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void processLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        processCommandLine(line);
    }
}

}  // namespace

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
            lines.emplace_back(rest);
            break;
        }
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        rest.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string> readCommandFile(const std::string& path) {
    // Read-only: the program never writes to the command file, so a read-only one must work.
    // Binary, with the CR LF rule applied by splitLines, so that every platform reads the
    // same lines.
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        logError("File not found");
        return {};
    }
    std::string text;
    char chunk[1 << 16];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        text.append(chunk, count);
    }
    // A file that opens but cannot be read (a directory, on POSIX) is no command file either.
    if (std::ferror(file.get()) != 0) {
        logError("File not found");
        return {};
    }
    return splitLines(text);
}

void runInteractive() {
    std::string line;
    std::getline(std::cin, line);
    // Only a CR that came before the LF is a line end; at end of input it is part of the line.
    if (!std::cin.eof() && line.ends_with('\r')) {
        line.pop_back();
    }
    processCommandLine(line);
    writeOutputToStdout();
}

void runProgram(int argc, char* argv[]) {
    try {
        if (argc <= 1) {
            runInteractive();
            return;
        }
        const std::vector<std::string> lines = readCommandFile(argv[1]);
        processLines(lines);
        if (argc == 2) {
            writeOutputToStdout();
        } else {
            writeOutputToFile(argv[2]);
        }
    } catch (const std::exception& error) {
        logError(error.what());
    }
}

}  // namespace Vexo
