#pragma once

// The text of a report, kept once and never moved, and the "Full Name:" label its blocks begin
// with.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "db/result_list.h"
#include "report/output.h"

namespace Vexo {

// A report's text, stored once in a block of its exact length and never changed once a view of
// it is handed out, so that views of it stay valid for the rest of the process. The block never
// moves (a short text lives inside the object itself), so it cannot be copied or moved, only
// built in place.
class TextBlock {
public:
    // A block of `size` bytes for the report to be written into in place, through data(),
    // before any view of it is handed out. A block of megabytes is taken in whole pages straight
    // from the system, huge ones where offered, so that it costs a few page faults rather than
    // one per 4 KiB.
    explicit TextBlock(std::size_t size);
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;
    ~TextBlock();

    char* data() { return pages != nullptr ? pages : text.data(); }
    TextView view() const { return pages != nullptr ? TextView(pages, length) : TextView(text); }

private:
    std::string text;
    char* pages = nullptr;
    std::size_t length = 0;
};

// The label that begins every block of both reports, before the competitor's name.
inline constexpr std::string_view nameLabel = "Full Name:";

// A report's blocks are sized first and then written into exactly that room. So that the two
// can never disagree, each block format is written once, as a function `format(pass, record)`
// that puts the block's pieces in order, and run in two passes: a BlockMeasure adds up their
// lengths, a BlockCopy copies them.
class BlockMeasure {
public:
    void put(std::string_view text) { total += text.size(); }
    void put(char) { ++total; }
    std::size_t length() const { return total; }

private:
    std::size_t total = 0;
};

class BlockCopy {
public:
    explicit BlockCopy(char* out) : cursor(out) {}
    void put(std::string_view text) {
        copyBytes(cursor, text.data(), text.size());
        cursor += text.size();
    }
    void put(char c) { *cursor++ = c; }
    char* end() const { return cursor; }

private:
    char* cursor;
};

// Debug, sanitizer and fuzzing builds check after every block that the copy ended exactly where
// the measure said; a release build trusts the one format and pays nothing.
#if !defined(NDEBUG) || defined(VEXO_CHECK_BLOCK_ENDS)
inline constexpr bool checkBlockEnds = true;
#else
inline constexpr bool checkBlockEnds = false;
#endif

// Logs the block that ended `written` bytes after its start where `measured` were reserved, and
// aborts: the report would hold garbage or have overrun its block.
[[noreturn]] void blockEndMissed(std::size_t written, std::size_t measured);

template <typename Record, typename Format>
std::size_t measureBlock(const Record& record, const Format& format) {
    BlockMeasure pass;
    format(pass, record);
    return pass.length();
}

// Writes the block of `record` at `out`, which has room for measureBlock's length, and returns
// its end. Checked, a copy that does not end exactly at that length stops the program.
template <bool checked = checkBlockEnds, typename Record, typename Format>
char* copyBlock(char* out, const Record& record, const Format& format) {
    BlockCopy pass(out);
    format(pass, record);
    if constexpr (checked) {
        const auto written = static_cast<std::size_t>(pass.end() - out);
        if (const std::size_t measured = measureBlock(record, format); written != measured) {
            blockEndMissed(written, measured);
        }
    }
    return pass.end();
}

// The length of the blocks of all `records`, one after the other.
template <typename Records, typename Format>
std::size_t measureBlocks(const Records& records, const Format& format) {
    std::size_t length = 0;
    for (const auto& record : records) {
        length += measureBlock(record, format);
    }
    return length;
}

// Writes the blocks of all `records` into `report`, sized by measureBlocks, and empties the
// list: each part of it is handed back as soon as its blocks are written.
template <typename Record, typename Format>
void copyBlocks(TextBlock& report, ResultList<Record>& records, const Format& format) {
    char* out = report.data();
    records.consume(
        [&out, &format](const Record& record) { out = copyBlock(out, record, format); });
    if constexpr (checkBlockEnds) {
        const auto written = static_cast<std::size_t>(out - report.data());
        if (written != report.view().size()) {
            blockEndMissed(written, report.view().size());
        }
    }
}

// Appends the block of `record` to `text`: one block on its own, for the tests and the fuzzers.
template <typename Record, typename Format>
void appendBlock(std::string& text, const Record& record, const Format& format) {
    const std::size_t start = text.size();
    text.resize(start + measureBlock(record, format));
    copyBlock(text.data() + start, record, format);
}

}  // namespace Vexo
