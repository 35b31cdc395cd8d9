#pragma once

// The records the three queries read (Player, MatchResult, MatchResultDetail), each field
// filled from its column of a row by a setter the record registers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/result_list.h"

struct sqlite3_stmt;

namespace Vexo {

// Reads one column of the statement's current row into one field of one record, and says how
// many bytes of text that stored (0 for a number), so that a query can bound what it holds: a
// plain function, which knows the column and how to read it, and the address of the field it
// writes. Two words called straight through the pointer, so that a row's columns cost no
// wrapper to build and no second indirect call each, as a std::function would.
struct ColumnSetter {
    std::size_t (*read)(sqlite3_stmt* statement, void* field);
    void* field;

    std::size_t operator()(sqlite3_stmt* statement) const { return read(statement, field); }
};

// The column's text up to its first NUL byte; "" for SQL NULL.
std::string readText(sqlite3_stmt* statement, int column);
// The same text assigned straight into `field`, whose room is reused: no string in between.
void assignText(std::string& field, sqlite3_stmt* statement, int column);
std::int32_t readInt(sqlite3_stmt* statement, int column);

// Holds a record's setters. Every field of a record registers its setter through the
// initialiser of its companion member, so the list is in field order, which is the column
// order of the record's query.
//
// A setter writes into the record that built it, so a copy or a moved-to record starts with no
// setters at all: running them could only ever write into some other record.
class Entity {
public:
    std::vector<ColumnSetter> setters;

    // Fills every field from the statement's current row, through the setters, which write this
    // record: so not const. Gives the bytes of text stored.
    std::size_t fillFrom(sqlite3_stmt* statement) {
        std::size_t textBytes = 0;
        for (const ColumnSetter& setter : setters) {
            textBytes += setter(statement);
        }
        return textBytes;
    }

    // Ends the record's setters once it is filled for good: from then on it is a plain value,
    // like a copy. Their list's room goes to the next record that is built.
    void dropSetters() noexcept {
        if (setters.capacity() > spareSetters().capacity()) {
            spareSetters() = std::move(setters);
        }
        setters.clear();
    }

protected:
    // The executor builds one record per row and ends its setters once it is filled, so the
    // room of the last record's list is handed to the next one instead of going back to the
    // heap.
    explicit Entity(std::size_t fieldCount) : setters(std::exchange(spareSetters(), {})) {
        setters.clear();
        setters.reserve(fieldCount);
    }
    Entity(const Entity&) {}
    Entity(Entity&&) noexcept {}
    Entity& operator=(const Entity&) { return *this; }
    Entity& operator=(Entity&&) noexcept { return *this; }
    ~Entity() { dropSetters(); }

    // The companions' initialisers; each yields the 0 that the companion then holds.
    template <int column>
    std::int32_t bindInt(std::int32_t& field) {
        setters.push_back({&readIntInto<column>, &field});
        return 0;
    }
    template <int column>
    std::int32_t bindText(std::string& field) {
        setters.push_back({&readTextInto<column>, &field});
        return 0;
    }

private:
    // The one spare list: the program has one thread, and a record with setters is built,
    // filled and dropped before the next.
    static std::vector<ColumnSetter>& spareSetters() {
        static std::vector<ColumnSetter> spare;
        return spare;
    }

    template <int column>
    static std::size_t readIntInto(sqlite3_stmt* statement, void* field) {
        *static_cast<std::int32_t*>(field) = readInt(statement, column);
        return 0;
    }
    template <int column>
    static std::size_t readTextInto(sqlite3_stmt* statement, void* field) {
        auto& text = *static_cast<std::string*>(field);
        assignText(text, statement, column);
        return text.size();
    }
};

// Companion members keep the names the record layout has always had, two leading underscores
// included. Only their initialisers matter; nothing reads them.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

// One row of "SELECT * FROM player".
struct Player : Entity {
    Player() : Entity(5) {}

    std::int32_t id = 0;
    std::int32_t __idSetter = bindInt<0>(id);
    std::string lastName;
    std::int32_t __lastNameSetter = bindText<1>(lastName);
    std::string firstName;
    std::int32_t __firstNameSetter = bindText<2>(firstName);
    std::string gender;
    std::int32_t __genderSetter = bindText<3>(gender);
    std::string country;
    std::int32_t __countrySetter = bindText<4>(country);
};

// One competitor's final stage of a match.
struct MatchResult : Entity {
    MatchResult() : Entity(3) {}

    std::string fullName;
    std::int32_t __fullNameSetter = bindText<0>(fullName);
    std::int32_t rank = 0;
    std::int32_t __rankSetter = bindInt<1>(rank);
    std::string score;
    std::int32_t __scoreSetter = bindText<2>(score);
};

// One competitor's three stages of a match; `rank` joins the three stage ranks.
struct MatchResultDetail : Entity {
    MatchResultDetail() : Entity(5) {}

    std::string fullName;
    std::int32_t __fullNameSetter = bindText<0>(fullName);
    std::string rank;
    std::int32_t __rankSetter = bindText<1>(rank);
    std::string preliminaryScore;
    std::int32_t __preliminaryScoreSetter = bindText<2>(preliminaryScore);
    std::string semifinalScore;
    std::int32_t __semifinalScoreSetter = bindText<3>(semifinalScore);
    std::string finalScore;
    std::int32_t __finalScoreSetter = bindText<4>(finalScore);
};

// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

}  // namespace Vexo
