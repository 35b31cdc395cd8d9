#include "report/text_block.h"

#include <cstring>

namespace Vexo {

// An empty text still gets a real (zero-length) allocation: views never carry a null pointer.
TextBlock::TextBlock(const std::string& text)
    : bytes(new char[text.size()]), size(text.size()) {
    std::memcpy(bytes.get(), text.data(), text.size());
}

}  // namespace Vexo
