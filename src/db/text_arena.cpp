/*
 * Holds the arena's slower paths: growing, moving and handing back blocks. The inline append
 * writes between cursor and limit and comes here when a field does not fit; the open row is then
 * carried into a new block, so that it stays in one piece. Blocks are freed from the front, with
 * firstHeld marking how far that has gone.
 */
#include "db/text_arena.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/platform.h"

namespace Vexo {

TextArena::TextArena(TextArena&& other) noexcept {
    *this = std::move(other);
}

TextArena& TextArena::operator=(TextArena&& other) noexcept {
    if (this != &other) {
        release();
        blocks = std::move(other.blocks);
        // An entry left behind would be freed a second time by the other arena's destructor.
        other.blocks.clear();
        firstHeld = std::exchange(other.firstHeld, 0);
        rowStart = std::exchange(other.rowStart, nullptr);
        cursor = std::exchange(other.cursor, nullptr);
        limit = std::exchange(other.limit, nullptr);
        appended = std::exchange(other.appended, 0);
    }
    return *this;
}

void TextArena::moveRowToNewBlock(std::size_t length) {
    const auto rowSoFar = static_cast<std::size_t>(cursor - rowStart);
    constexpr std::size_t offsetLimit = std::numeric_limits<std::uint32_t>::max();
    if (length > offsetLimit - rowSoFar) {
        throw std::runtime_error("Query result too large: a row's text would pass 4 GiB");
    }
    const std::size_t needed = rowSoFar + length;
    // Room for the entry is made first, so that push_back cannot throw once the block is allocated
    // and leak it.
    blocks.reserve(blocks.size() + 1);
    Block block{};
    if (blocks.empty() && needed <= firstBlockBytes) {
        block = {static_cast<char*>(::operator new(firstBlockBytes)), firstBlockBytes, false};
    } else {
        // Whole large pages, as many as the row needs; never more than 4 GiB, so that no offset
        // within a block, where a row lies whole, can pass what a field counts.
        const std::size_t page = platform::largePageSize;
        // Rounds up to whole pages: one byte more than a page takes two.
        const std::size_t capacity = std::min(std::max(page, (needed + page - 1) / page * page),
                                              std::size_t{offsetLimit} + 1);
        void* const pages = platform::allocatePages(capacity);
        if (pages == nullptr) {
            throw std::bad_alloc();
        }
        block = {static_cast<char*>(pages), capacity, true};
    }
    // Before the first block rowStart is null, which memcpy must not be given.
    if (rowSoFar != 0) {
        std::memcpy(block.data, rowStart, rowSoFar);
    }
    blocks.push_back(block);
    // Fields count from the row's start, so those already returned stay right after the move: with
    // 30 bytes carried over, the next field has offset 30. Rows closed earlier stay in the old
    // block.
    rowStart = block.data;
    cursor = block.data + rowSoFar;
    limit = block.data + block.capacity;
}

void TextArena::releaseBefore(const char* rowText) noexcept {
    if (rowText == nullptr) {
        return;
    }
    // Compared as addresses: the blocks are separate allocations.
    const auto at = reinterpret_cast<std::uintptr_t>(rowText);
    const auto holds = [at](const Block& block) {
        const auto begin = reinterpret_cast<std::uintptr_t>(block.data);
        // The end counts as inside, since an empty row closed on a full block begins there.
        return at >= begin && at <= begin + block.capacity;
    };
    while (firstHeld < blocks.size() && !holds(blocks[firstHeld])) {
        releaseFront();
    }
}

void TextArena::releaseFront() noexcept {
    // The entry stays in the vector; moving firstHeld past it is what prevents a second free.
    const Block& block = blocks[firstHeld++];
    if (block.fromPages) {
        platform::releasePages(block.data, block.capacity);
    } else {
        ::operator delete(block.data);
    }
}

void TextArena::release() noexcept {
    while (firstHeld < blocks.size()) {
        releaseFront();
    }
    blocks.clear();
    firstHeld = 0;
    // With both pointers null no room is left, so the next text appended asks for a block.
    rowStart = cursor = limit = nullptr;
    appended = 0;
}

}  // namespace Vexo
