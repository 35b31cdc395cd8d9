#pragma once

#include <string>

#include "report/output.h"

namespace Vexo {

// A report's text, stored once in a block of its exact length and never changed afterwards, so
// that views of it stay valid for the rest of the process. The text is taken over rather than
// copied: a large report is then neither copied nor its memory touched a second time. The block
// never moves either (a short text lives inside the object itself), so it cannot be copied or
// moved, only built in place.
class TextBlock {
public:
    explicit TextBlock(std::string content);
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    TextView view() const { return text; }

private:
    std::string text;
};

}  // namespace Vexo
