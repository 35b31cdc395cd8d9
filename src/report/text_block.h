#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "report/output.h"

namespace Vexo {

// A report's text, stored once in a block of its exact length and never changed once a view of
// it is handed out, so that views of it stay valid for the rest of the process. The block never
// moves (a short text lives inside the object itself), so it cannot be copied or moved, only
// built in place.
class TextBlock {
public:
    // Takes the text over rather than copying it: a report built piece by piece is then neither
    // copied nor its memory touched a second time.
    explicit TextBlock(std::string content);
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

// Copies `text` to `out` and returns the end of the copy: the reports write their blocks into
// blocks sized beforehand, piece by piece at a cursor.
inline char* putText(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace Vexo
