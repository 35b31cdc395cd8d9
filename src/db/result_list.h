#pragma once

// Where a query's records are kept: an arena of chunks that never move, and their text.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "db/text_arena.h"
#include "platform/platform.h"

namespace Vexo {

// The records of one query, in the order of its rows, in an arena of chunks that never move.
// Each record is written once, where it stays. A short result (a match's few dozen
// competitors) fits in a first small chunk from the heap; a long one (a large player table)
// goes on in chunks of `platform::largePageSize` taken straight from the system's pages, which
// where the system offers huge pages cost one page fault each instead of one per 4 KiB: for a
// large table those faults would be most of its report's time. Only appending and reading in
// order are offered, which is all that a query and its report need. The records' text is in the
// list's own TextArena, row after row; consume() reads the records once and hands back both as
// it goes.
template <typename Record>
class ResultList {
    struct Chunk {
        Record* records;
        std::size_t capacity;
        std::size_t count;
        bool fromPages;
    };

public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using pointer = const Record*;
        using reference = const Record&;

        Iterator() = default;
        reference operator*() const { return chunk->records[index]; }
        pointer operator->() const { return &chunk->records[index]; }
        Iterator& operator++() {
            if (++index == chunk->count) {
                ++chunk;
                index = 0;
            }
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator&) const = default;

    private:
        friend class ResultList;
        Iterator(const Chunk* at, std::size_t position) : chunk(at), index(position) {}
        const Chunk* chunk = nullptr;
        std::size_t index = 0;
    };

    ResultList() = default;
    ResultList(ResultList&& other) noexcept { *this = std::move(other); }
    ResultList& operator=(ResultList&& other) noexcept {
        if (this != &other) {
            release();
            chunks = std::move(other.chunks);
            other.chunks.clear();
            recordCount = std::exchange(other.recordCount, 0);
            arena = std::move(other.arena);
        }
        return *this;
    }
    ResultList(const ResultList&) = delete;
    ResultList& operator=(const ResultList&) = delete;
    ~ResultList() { release(); }

    // Builds the next record in place and returns it.
    template <typename... Arguments>
    Record& emplace_back(Arguments&&... arguments) {
        if (chunks.empty() || chunks.back().count == chunks.back().capacity) {
            addChunk();
        }
        Chunk& chunk = chunks.back();
        auto* const record = ::new (static_cast<void*>(chunk.records + chunk.count))
            Record(std::forward<Arguments>(arguments)...);
        ++chunk.count;
        ++recordCount;
        return *record;
    }

    // Where the records' rows put their text.
    TextArena& text() { return arena; }

    // Calls `read` on every record in order, then empties the list: each chunk of records, and
    // each block of text that no later record reads, is handed back as soon as it is read, so
    // that what is made of the records (a report) grows while they shrink.
    template <typename Read>
    void consume(Read&& read) {
        for (std::size_t index = 0; index < chunks.size(); ++index) {
            const Chunk& chunk = chunks[index];
            for (std::size_t i = 0; i < chunk.count; ++i) {
                read(static_cast<const Record&>(chunk.records[i]));
            }
            releaseChunk(chunk);
            if (index + 1 < chunks.size()) {
                arena.releaseBefore(chunks[index + 1].records[0].textStart());
            }
        }
        chunks.clear();
        recordCount = 0;
        arena = TextArena();
    }

    std::size_t size() const { return recordCount; }
    bool empty() const { return recordCount == 0; }
    // Every chunk in the list holds at least one record, so the end is one past the last chunk.
    Iterator begin() const { return recordCount == 0 ? end() : Iterator(chunks.data(), 0); }
    Iterator end() const { return Iterator(chunks.data() + chunks.size(), 0); }

private:
    // The first chunk is small and from the heap, so that a result of a few rows takes no more
    // than it needs; the next ones are whole large pages.
    static constexpr std::size_t firstChunkRecords = 64;
    static constexpr std::size_t pageChunkRecords =
        std::max<std::size_t>(1, platform::largePageSize / sizeof(Record));
    static constexpr std::size_t pageChunkBytes =
        (pageChunkRecords * sizeof(Record) + platform::largePageSize - 1) /
        platform::largePageSize * platform::largePageSize;

    void addChunk() {
        chunks.reserve(chunks.size() + 1);
        if (chunks.empty()) {
            auto* const memory = static_cast<Record*>(::operator new (
                firstChunkRecords * sizeof(Record), std::align_val_t{alignof(Record)}));
            chunks.push_back({memory, firstChunkRecords, 0, false});
            return;
        }
        void* const pages = platform::allocatePages(pageChunkBytes);
        if (pages == nullptr) {
            throw std::bad_alloc();
        }
        chunks.push_back({static_cast<Record*>(pages), pageChunkRecords, 0, true});
    }

    static void releaseChunk(const Chunk& chunk) noexcept {
        std::destroy_n(chunk.records, chunk.count);
        if (chunk.fromPages) {
            platform::releasePages(chunk.records, pageChunkBytes);
        } else {
            ::operator delete (chunk.records, std::align_val_t{alignof(Record)});
        }
    }

    void release() noexcept {
        for (const Chunk& chunk : chunks) {
            releaseChunk(chunk);
        }
        chunks.clear();
        recordCount = 0;
    }

    std::vector<Chunk> chunks;
    std::size_t recordCount = 0;
    TextArena arena;
};

}  // namespace Vexo
