#pragma once

// Every diver a reading of results files has met, each one's text held once: the names, gender
// and country of a diver side by side in large blocks, and hash indexes that keep of each diver
// only its number and a part of its key's hash. A file of a million divers, or of divers with
// names of thousands of letters, takes little more room than its names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vexo::makedb {

struct Competitor;
struct Place;

class CompetitorTable {
public:
    // A diver's number in the table, counted from 0 in the order they were added.
    using Entry = std::uint32_t;

    Entry add(const Competitor& competitor, const Place& place);
    // The diver's fields and place as given from now on: written anew, as a correction is
    // rare and the fields' sizes may change.
    void replace(Entry entry, const Competitor& competitor, const Place& place);
    // Whether a row of the files read so far names the diver: a diver of the database that the
    // files write first as the database does is no correction.
    bool named(Entry entry) const { return namedOnes[entry]; }
    void markNamed(Entry entry) { namedOnes[entry] = true; }

    // The last name, first name, gender and country code, read in one go.
    std::array<std::string_view, 4> fields(Entry entry) const;
    std::string_view lastName(Entry entry) const { return fields(entry)[0]; }
    std::string_view firstName(Entry entry) const { return fields(entry)[1]; }
    std::string_view gender(Entry entry) const { return fields(entry)[2]; }
    std::string_view countryCode(Entry entry) const { return fields(entry)[3]; }
    Competitor competitor(Entry entry) const;
    // "last first", as Competitor::fullName.
    std::string fullName(Entry entry) const;
    Place place(Entry entry) const;

    // A hash index by a key made from a diver (the full name, the folded names), the keys
    // themselves not kept: a lookup asks `matches` whether an entry's key is the one sought.
    class Index {
    public:
        void insert(std::string_view key, Entry entry);
        // The entry added first under the key for which `matches` holds.
        template <class Matches>
        std::optional<Entry> find(std::string_view key, const Matches& matches) const {
            if (slots.empty()) {
                return std::nullopt;
            }
            const std::uint32_t hash = hashOf(key);
            std::optional<Entry> first;
            for (std::size_t at = hash & (slots.size() - 1); slots[at].entry != 0;
                 at = (at + 1) & (slots.size() - 1)) {
                const Entry entry = slots[at].entry - 1;
                if (slots[at].hash == hash && (!first || entry < *first) && matches(entry)) {
                    first = entry;
                }
            }
            return first;
        }

    private:
        struct Slot {
            // The entry + 1; 0 for an empty slot.
            Entry entry = 0;
            std::uint32_t hash = 0;
        };
        static std::uint32_t hashOf(std::string_view key);
        void place(Slot slot);
        std::vector<Slot> slots;
        std::size_t used = 0;
    };

private:
    char* room(std::size_t size);
    // The diver's place and fields, written into the blocks.
    const char* write(const Competitor& competitor, const Place& place);

    // Each diver's place (its file + 1, 0 for the database, and its line), the four fields'
    // sizes and then their bytes, in one of the blocks. Grown a block at a time, so that
    // nothing already held is copied as it grows.
    std::deque<const char*> items;
    // A bit a diver.
    std::vector<bool> namedOnes;
    std::vector<std::unique_ptr<char[]>> blocks;
    char* free = nullptr;
    std::size_t left = 0;
};

}  // namespace Vexo::makedb
