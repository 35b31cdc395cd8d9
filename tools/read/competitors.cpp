/*
 * Packs each diver's place and four text fields into one run of bytes and hands out a number by
 * which to find it again. Adding measures the packed form, takes that much room from the current
 * block and stores a pointer to it; reading decodes from that pointer in the same order. The hash
 * index is filled separately by its caller and holds entry numbers and hashes, so a lookup has to
 * compare the keys itself.
 */
#include "read/competitors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

#include "read/results.h"

namespace Vexo::makedb {

namespace {

// Most names are short, and a block holds thousands of divers.
constexpr std::size_t blockSize = std::size_t{1} << 20;

// A size in 7-bit groups, the last with its high bit clear: a byte for most fields.
std::size_t sizeOfNumber(std::size_t value) {
    std::size_t bytes = 1;
    for (; value >= 0x80; value >>= 7) {
        ++bytes;
    }
    return bytes;
}

// The lowest 7 bits go first: 300 becomes 0xAC 0x02. The bytes written must number exactly what
// sizeOfNumber gives, as the room is taken by that count.
char* writeNumber(char* to, std::size_t value) {
    for (; value >= 0x80; value >>= 7) {
        *to++ = static_cast<char>((value & 0x7F) | 0x80);
    }
    *to++ = static_cast<char>(value);
    return to;
}

std::size_t readNumber(const char*& from) {
    std::size_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*from++);
        value |= std::size_t{byte & 0x7Fu} << shift;
        if (byte < 0x80) {
            return value;
        }
    }
}

}  // namespace

CompetitorTable::Entry CompetitorTable::add(const Competitor& competitor, const Place& place) {
    // Keeps entry + 1 within 32 bits, so that no index slot for a real diver wraps to 0, the mark
    // of an empty one.
    if (items.size() >= std::numeric_limits<Entry>::max() - 1) {
        throw std::length_error("more divers than a reading numbers");
    }
    items.push_back(write(competitor, place));
    namedOnes.push_back(false);
    return static_cast<Entry>(items.size() - 1);
}

void CompetitorTable::replace(Entry entry, const Competitor& competitor, const Place& place) {
    // The bytes written before stay where they are, unused.
    items[entry] = write(competitor, place);
}

// The order of numbers and bytes here must match what fields() and place() read.
const char* CompetitorTable::write(const Competitor& competitor, const Place& place) {
    const std::array<const std::string*, 4> fields = {&competitor.lastName, &competitor.firstName,
                                                      &competitor.gender, &competitor.countryCode};
    // The database's place, the largest number, as 0.
    const std::size_t file = place.file + 1;
    std::size_t size = sizeOfNumber(file) + sizeOfNumber(place.line);
    for (const std::string* value : fields) {
        size += sizeOfNumber(value->size()) + value->size();
    }
    char* const text = room(size);
    char* at = writeNumber(writeNumber(text, file), place.line);
    for (const std::string* value : fields) {
        at = writeNumber(at, value->size());
    }
    for (const std::string* value : fields) {
        at = std::copy(value->begin(), value->end(), at);
    }
    return text;
}

char* CompetitorTable::room(std::size_t size) {
    // What is left of the old block is given up. A text larger than blockSize gets a block of
    // exactly its size.
    if (size > left) {
        const std::size_t block = std::max(blockSize, size);
        // Not zeroed: every byte is written before it is read.
        blocks.push_back(std::make_unique_for_overwrite<char[]>(block));
        free = blocks.back().get();
        left = block;
    }
    char* const taken = free;
    free += size;
    left -= size;
    return taken;
}

// The views point into the blocks, which are neither moved nor freed while the table lives, so
// they outlast later calls to add() and replace().
std::array<std::string_view, 4> CompetitorTable::fields(Entry entry) const {
    const char* at = items[entry];
    readNumber(at);
    readNumber(at);
    std::array<std::size_t, 4> sizes{};
    for (std::size_t& size : sizes) {
        size = readNumber(at);
    }
    std::array<std::string_view, 4> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i] = {at, sizes[i]};
        at += sizes[i];
    }
    return fields;
}

Competitor CompetitorTable::competitor(Entry entry) const {
    const auto [last, first, gender, country] = fields(entry);
    return {std::string(last), std::string(first), std::string(gender), std::string(country)};
}

std::string CompetitorTable::fullName(Entry entry) const {
    const auto& [last, first, gender, country] = fields(entry);
    std::string name;
    name.reserve(last.size() + 1 + first.size());
    name += last;
    name += ' ';
    name += first;
    return name;
}

Place CompetitorTable::place(Entry entry) const {
    const char* at = items[entry];
    // A stored 0 wraps back to the largest number, the database's place.
    const std::size_t file = readNumber(at) - 1;
    return {file, readNumber(at)};
}

std::uint32_t CompetitorTable::Index::hashOf(std::string_view key) {
    const std::size_t hash = std::hash<std::string_view>()(key);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void CompetitorTable::Index::insert(std::string_view key, Entry entry) {
    // At most seven slots in ten taken, so that a lookup that finds nothing ends soon.
    if ((used + 1) * 10 > slots.size() * 7) {
        // Doubling from 1024 keeps the size a power of two, which the masks rely on. With 1024
        // slots the 717th insert grows the table, as 7170 exceeds 7168.
        std::vector<Slot> old(std::max<std::size_t>(slots.size() * 2, 1024));
        old.swap(slots);
        for (const Slot& slot : old) {
            if (slot.entry != 0) {
                // The stored hash is enough to find the new slot, so no key is needed.
                place(slot);
            }
        }
    }
    place({entry + 1, hashOf(key)});
    ++used;
}

// Linear probing, which ends only because insert() keeps some slots empty. Equal keys take
// separate slots, and growing may reorder them, so find() picks the lowest entry.
void CompetitorTable::Index::place(Slot slot) {
    std::size_t at = slot.hash & (slots.size() - 1);
    while (slots[at].entry != 0) {
        at = (at + 1) & (slots.size() - 1);
    }
    slots[at] = slot;
}

}  // namespace Vexo::makedb
