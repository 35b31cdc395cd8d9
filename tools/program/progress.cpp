// The progress line of a long build: what it shows, and how it is drawn over itself.

#include "program/progress.h"

#include <algorithm>
#include <csignal>
#include <iostream>

#include "common/text.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace Vexo::makedb {

namespace {

// Set while a drawn line is on the screen; read by the interrupt handler.
volatile std::sig_atomic_t lineOnScreen = 0;

// "about 2 min 10 s left": a time left as people read it.
std::string timeLeft(std::chrono::seconds left) {
    const auto seconds = left.count();
    if (seconds >= 3600) {
        return "about " + std::to_string(seconds / 3600) + " h " +
               std::to_string(seconds % 3600 / 60) + " min left";
    }
    if (seconds >= 60) {
        return "about " + std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) +
               " s left";
    }
    return seconds > 0 ? "about " + std::to_string(seconds) + " s left"
                       : std::string("less than a second left");
}

}  // namespace

Progress::Progress(const std::vector<std::string>& run)
    : shown(platform::standardErrorIsTerminal()), files(run) {
    for (const std::string& each : files) {
        sizes.push_back(platform::fileSize(each));
        total += sizes.back();
    }
    if (std::find(sizes.begin(), sizes.end(), 0) != sizes.end()) {
        total = 0;
    }
}

void Progress::start() {
    if (file == 0) {
        began = std::chrono::steady_clock::now();
    } else {
        before += sizes[file - 1];
    }
    name = escaped(files[file]);
    size = sizes[file];
    ++file;
    read = 0;
}

void Progress::update(std::size_t rows) {
    const auto now = std::chrono::steady_clock::now();
    // Redrawn ten times a second at most: a terminal is slower than the reading.
    if (!shown || now - began < std::chrono::seconds(1) ||
        now - drawn < std::chrono::milliseconds(100)) {
        return;
    }
    drawn = now;
    std::string line = files.size() > 1 ? "file " + std::to_string(file) + " of " +
                                              std::to_string(files.size()) + " (" + name + "): "
                                        : name + ": ";
    const std::uint64_t done = std::min(before + std::min(read, size), total);
    if (total > 0 && done > 0) {
        const auto elapsed = std::chrono::duration<double>(now - began);
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(
            elapsed * (static_cast<double>(total - done) / static_cast<double>(done)));
        line += std::to_string(done * 100 / total) + "% read (" + std::to_string(rows) +
                " rows), " + timeLeft(left);
    } else {
        line += std::to_string(rows) + " rows read";
    }
    // Padded over what a longer line before it left on the screen.
    const std::size_t shownWidth = line.size();
    line.resize(std::max(width, shownWidth), ' ');
    std::cerr << '\r' << line << std::flush;
    lineOnScreen = 1;
    width = std::max(width, shownWidth);
}

void Progress::clear() {
    if (width > 0) {
        std::cerr << '\r' << std::string(width, ' ') << '\r' << std::flush;
        lineOnScreen = 0;
        width = 0;
    }
}

bool progressLineOnScreen() {
    return lineOnScreen != 0;
}

}  // namespace Vexo::makedb
