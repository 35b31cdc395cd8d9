#pragma once

// The line on standard error that shows a long build of vexo-makedb going on.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vexo::makedb {

// When standard error is a terminal and the run's reading has taken more than about a second:
// the file being read (as "file 12 of 3334" where the run reads several), the share of the
// run's bytes read (where every file's size is known), the rows read so far in the run and the
// time left at the pace so far, rewritten in place and cleared at the end. Scripts and logs,
// which read standard error from a file or a pipe, never see it.
class Progress {
public:
    // The FILEs the run reads, in order.
    explicit Progress(const std::vector<std::string>& run);
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The next file of the run, whatever its kind.
    void start();
    void advance(std::uint64_t bytes) { read += bytes; }
    // `rows` are those of the run so far.
    void update(std::size_t rows);
    void clear();

private:
    bool shown;
    const std::vector<std::string>& files;
    std::vector<std::uint64_t> sizes;
    std::size_t file = 0;
    std::string name;
    // The files' sizes together; 0 where one of them has none known (a pipe).
    std::uint64_t total = 0;
    // The sizes of the files before this one, and what is read of this one.
    std::uint64_t before = 0;
    std::uint64_t size = 0;
    std::uint64_t read = 0;
    std::chrono::steady_clock::time_point began;
    std::chrono::steady_clock::time_point drawn;
    std::size_t width = 0;
};

// Whether a progress line is on the screen now, so that an interrupt's message can begin on a
// line of its own. Safe to call from a signal handler.
bool progressLineOnScreen();

}  // namespace Vexo::makedb
