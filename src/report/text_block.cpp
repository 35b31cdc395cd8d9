/*
 * Keeps a report's text on the heap or in pages of its own, by size, and stops the program when a
 * block's written length differs from its measured one.
 */
#include "report/text_block.h"

#include <cstdlib>
#include <new>
#include <string>

#include "log/log.h"
#include "platform/platform.h"

namespace Vexo {

TextBlock::TextBlock(std::size_t size) : length(size) {
    // Below one large page the heap does as well.
    if (size < platform::largePageSize) {
        text.resize(size);
        return;
    }
    pages = static_cast<char*>(platform::allocatePages(size));
    // Thrown from the constructor, so no destructor runs for this block.
    if (pages == nullptr) {
        throw std::bad_alloc();
    }
}

TextBlock::~TextBlock() {
    platform::releasePages(pages, length);
}

void blockEndMissed(std::size_t written, std::size_t measured) {
    logError("Report block written to " + std::to_string(written) + " bytes where " +
             std::to_string(measured) + " were measured");
    std::abort();
}

}  // namespace Vexo
