#pragma once

// Where the text of a query's records is kept: one arena per list, row after row.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Vexo {

// The first and the last sizeof(Word) bytes, which together cover any length from one to two
// words.
template <class Word>
void copyEnds(char* to, const char* from, std::size_t length) {
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof(Word));
    std::memcpy(&tail, from + length - sizeof(Word), sizeof(Word));
    std::memcpy(to, &head, sizeof(Word));
    std::memcpy(to + length - sizeof(Word), &tail, sizeof(Word));
}

// Copies `length` bytes, most of them the few bytes of one field: up to 16 by a pair of loads and
// stores that may overlap, longer ones by memcpy. A call to memcpy for each of a row's fields
// and each piece of its report block costs more than the bytes it moves.
inline void copyBytes(char* to, const char* from, std::size_t length) {
    if (length > 16) {
        std::memcpy(to, from, length);
    } else if (length >= 8) {
        copyEnds<std::uint64_t>(to, from, length);
    } else if (length >= 4) {
        copyEnds<std::uint32_t>(to, from, length);
    } else if (length != 0) {
        to[0] = from[0];
        to[length / 2] = from[length / 2];
        to[length - 1] = from[length - 1];
    }
}

// Where one text field's bytes lie among the text of its record's row: its offset from the
// row's first byte and its length. Eight bytes whatever the text.
struct TextField {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// The text of a query's records, in blocks that never move, each row's text whole in one block
// so that a record needs only where its row begins. Rows are appended one at a time: a field's
// text goes to the open row, and closing the row gives where it begins. A short result's text
// fits in a first small block from the heap; a long one goes on in blocks of
// `platform::largePageSize` straight from the system's pages, as the records do. The blocks can
// be handed back from the front as the records that read them are done with, so that a report
// formatted from the list need not hold all of both at once.
class TextArena {
public:
    TextArena() = default;
    TextArena(TextArena&& other) noexcept;
    TextArena& operator=(TextArena&& other) noexcept;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    ~TextArena() { release(); }

    // Appends `length` bytes to the open row and says where they lie in it. Throws when a row's
    // text would pass 4 GiB, which its offsets cannot count.
    TextField append(const char* text, std::size_t length) {
        if (length > static_cast<std::size_t>(limit - cursor)) {
            moveRowToNewBlock(length);
        }
        const TextField field{static_cast<std::uint32_t>(cursor - rowStart),
                              static_cast<std::uint32_t>(length)};
        copyBytes(cursor, text, length);
        cursor += length;
        appended += length;
        return field;
    }

    // The bytes of every field appended so far, rows handed back included.
    std::size_t textBytes() const { return appended; }

    // Ends the open row and gives where its text begins; the next row begins after it. A row of
    // no text at all before any block begins nowhere (nullptr), which no field reads past.
    const char* closeRow() {
        const char* const start = rowStart;
        rowStart = cursor;
        return start;
    }

    // Hands back every block before the one that holds `rowText`, the start of the first row
    // still to be read. Rows are read in the order they were appended, so nothing after
    // `rowText` lies in a block before its own; a row that begins nowhere comes before every
    // block.
    void releaseBefore(const char* rowText) noexcept;

private:
    struct Block {
        char* data;
        std::size_t capacity;
        bool fromPages;
    };

    static constexpr std::size_t firstBlockBytes = 4096;

    // Gives the open row a block with room for `length` more bytes, and moves what it holds so
    // far there.
    void moveRowToNewBlock(std::size_t length);
    void releaseFront() noexcept;
    void release() noexcept;

    std::vector<Block> blocks;
    // The first block still held: the ones before it are handed back.
    std::size_t firstHeld = 0;
    char* rowStart = nullptr;
    char* cursor = nullptr;
    char* limit = nullptr;
    std::size_t appended = 0;
};

}  // namespace Vexo
