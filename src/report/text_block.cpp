#include "report/text_block.h"

#include <new>
#include <utility>

#include "platform/platform.h"

namespace Vexo {

// Gives back whatever room the text grew into beyond its length; a text built to its exact
// length keeps its block as it is.
TextBlock::TextBlock(std::string content) : text(std::move(content)) {
    text.shrink_to_fit();
}

TextBlock::TextBlock(std::size_t size) : length(size) {
    // Below one large page the heap does as well.
    if (size < platform::largePageSize) {
        text.resize(size);
        return;
    }
    pages = static_cast<char*>(platform::allocatePages(size));
    if (pages == nullptr) {
        throw std::bad_alloc();
    }
}

TextBlock::~TextBlock() {
    platform::releasePages(pages, length);
}

}  // namespace Vexo
