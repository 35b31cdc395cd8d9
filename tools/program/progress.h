#pragma once

// The line on standard error that shows a long build of vexo-makedb going on.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Vexo::makedb {

// When standard error is a terminal and a file has taken more than about a second: the file,
// the share of its bytes read (where its size is known), its rows read so far and the time left
// at the pace so far, rewritten in place and cleared at the end. Scripts and logs, which read
// standard error from a file or a pipe, never see it.
class Progress {
public:
    Progress();
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `size` is the file's size in bytes; 0 where it is not known (a pipe).
    void start(const std::string& file, std::uint64_t size);
    void advance(std::uint64_t bytes) { read += bytes; }
    void update(std::size_t rows);
    void clear();

private:
    bool shown;
    std::string name;
    std::uint64_t total = 0;
    std::uint64_t read = 0;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point drawn;
    std::size_t width = 0;
};

// Whether a progress line is on the screen now, so that an interrupt's message can begin on a
// line of its own. Safe to call from a signal handler.
bool progressLineOnScreen();

}  // namespace Vexo::makedb
