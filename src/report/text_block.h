#pragma once

#include <memory>
#include <string>

#include "report/output.h"

namespace Vexo {

// A report's text, stored once in a block of exactly its length and never changed afterwards,
// so that views of it stay valid for the rest of the process.
class TextBlock {
public:
    explicit TextBlock(const std::string& text);

    TextView view() const { return {bytes.get(), size}; }

private:
    std::unique_ptr<char[]> bytes;
    std::size_t size;
};

}  // namespace Vexo
