#pragma once

// The records the three queries read (Player, MatchResult, MatchResultDetail), each field
// filled from its column of a row by a setter the record registers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "db/result_list.h"
#include "db/text_arena.h"

struct sqlite3_stmt;

namespace Vexo {

// Reads one column of the statement's current row into one field of one record, and says how
// many bytes of text that stored (0 for a number), so that a query can bound what it holds: a
// plain function, which knows the column and how to read it, and the address of the field it
// writes. Two words called straight through the pointer, so that a row's columns cost no
// wrapper to build and no second indirect call each, as a std::function would. A text goes into
// `text`, the arena of the row's list, and its field keeps where it lies there.
struct ColumnSetter {
    std::size_t (*read)(sqlite3_stmt* statement, void* field, TextArena& text);
    void* field;

    std::size_t operator()(sqlite3_stmt* statement, TextArena& text) const {
        return read(statement, field, text);
    }
};

// The column's text up to its first NUL byte ("" for SQL NULL) appended to the open row of
// `text`, `field` set to where it lies there; gives its length.
std::size_t appendText(TextField& field, TextArena& text, sqlite3_stmt* statement, int column);
std::int32_t readInt(sqlite3_stmt* statement, int column);

// A record's setters: a growable sequence of them, held through one pointer, so that a filled
// record, whose setters are gone, spends one word on them and not a vector's three.
class SetterList {
public:
    void push_back(ColumnSetter setter) { list().push_back(setter); }
    void reserve(std::size_t count) { list().reserve(count); }
    void clear() noexcept {
        if (setters) {
            setters->clear();
        }
    }
    std::size_t size() const { return setters ? setters->size() : 0; }
    bool empty() const { return size() == 0; }
    const ColumnSetter& operator[](std::size_t index) const { return (*setters)[index]; }
    const ColumnSetter* begin() const { return setters ? setters->data() : nullptr; }
    const ColumnSetter* end() const { return begin() + size(); }

private:
    friend class Entity;
    std::vector<ColumnSetter>& list() {
        if (!setters) {
            setters = std::make_unique<std::vector<ColumnSetter>>();
        }
        return *setters;
    }
    std::unique_ptr<std::vector<ColumnSetter>> setters;
};

// Holds a record's setters. Every field of a record registers its setter through the
// initialiser of its companion member, so the list is in field order, which is the column
// order of the record's query.
//
// A record's text is not in the record: each text field is where its bytes lie among the text
// of the record's row, which is kept in the arena of the record's list (or of whoever filled
// it), and text() reads it there. A record is then a few bytes a field whatever its text, and
// its list takes no allocation per field.
//
// A setter writes into the record that built it, so a copy or a moved-to record starts with no
// setters at all: running them could only ever write into some other record. A copy reads the
// same text as its source, for as long as the arena that holds it lives.
class Entity {
public:
    SetterList setters;

    // The text of one of this record's text fields.
    std::string_view text(TextField field) const { return {rowText + field.offset, field.length}; }

    // Fills every field from the statement's current row, through the setters, which write this
    // record: so not const. Its text goes into `text` as one row. Gives the bytes of text stored.
    std::size_t fillFrom(sqlite3_stmt* statement, TextArena& text) {
        std::size_t textBytes = 0;
        for (const ColumnSetter& setter : setters) {
            textBytes += setter(statement, text);
        }
        endRow(text);
        return textBytes;
    }

    // Ends the row whose text was appended to `text` for this record: its fields read from it.
    void endRow(TextArena& text) { rowText = text.closeRow(); }

    // Ends the record's setters once it is filled for good: from then on it is a plain value,
    // like a copy. Their list's room goes to the next record that is built.
    void dropSetters() noexcept {
        if (!spareSetters()) {
            spareSetters() = std::move(setters.setters);
        }
        setters.clear();
    }

    // Where the record's row text begins, for the list that releases its arena as it is read.
    const char* textStart() const { return rowText; }

protected:
    // The executor builds one record per row and ends its setters once it is filled, so the
    // room of the last record's list is handed to the next one instead of going back to the
    // heap.
    explicit Entity(std::size_t fieldCount) {
        setters.setters = std::move(spareSetters());
        setters.clear();
        setters.reserve(fieldCount);
    }
    Entity(const Entity& other) : rowText(other.rowText) {}
    Entity(Entity&& other) noexcept : rowText(other.rowText) {}
    Entity& operator=(const Entity& other) {
        if (this != &other) {
            rowText = other.rowText;
        }
        return *this;
    }
    Entity& operator=(Entity&& other) noexcept {
        rowText = other.rowText;
        return *this;
    }
    ~Entity() { dropSetters(); }

    // The companions' initialisers; each yields the 0 that the companion then holds.
    template <int column>
    std::int32_t bindInt(std::int32_t& field) {
        setters.push_back({&readIntInto<column>, &field});
        return 0;
    }
    template <int column>
    std::int32_t bindText(TextField& field) {
        setters.push_back({&readTextInto<column>, &field});
        return 0;
    }

private:
    // The one spare list: the program has one thread, and a record with setters is built,
    // filled and dropped before the next.
    static std::unique_ptr<std::vector<ColumnSetter>>& spareSetters() { return spare; }
    // Constant-initialised, so that reaching it costs no check of a first use.
    static inline std::unique_ptr<std::vector<ColumnSetter>> spare;

    template <int column>
    static std::size_t readIntInto(sqlite3_stmt* statement, void* field, TextArena&) {
        *static_cast<std::int32_t*>(field) = readInt(statement, column);
        return 0;
    }
    template <int column>
    static std::size_t readTextInto(sqlite3_stmt* statement, void* field, TextArena& text) {
        return appendText(*static_cast<TextField*>(field), text, statement, column);
    }

    // Nowhere until a row is filled: every field of such a record is empty.
    const char* rowText = nullptr;
};

// Companion members keep the names the record layout has always had, two leading underscores
// included. Only their initialisers matter; nothing reads them.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

// One row of "SELECT * FROM player".
struct Player : Entity {
    Player() : Entity(5) {}

    std::int32_t id = 0;
    std::int32_t __idSetter = bindInt<0>(id);
    TextField lastName;
    std::int32_t __lastNameSetter = bindText<1>(lastName);
    TextField firstName;
    std::int32_t __firstNameSetter = bindText<2>(firstName);
    TextField gender;
    std::int32_t __genderSetter = bindText<3>(gender);
    TextField country;
    std::int32_t __countrySetter = bindText<4>(country);
};

// One competitor's final stage of a match.
struct MatchResult : Entity {
    MatchResult() : Entity(3) {}

    TextField fullName;
    std::int32_t __fullNameSetter = bindText<0>(fullName);
    std::int32_t rank = 0;
    std::int32_t __rankSetter = bindInt<1>(rank);
    TextField score;
    std::int32_t __scoreSetter = bindText<2>(score);
};

// One competitor's three stages of a match; `rank` joins the three stage ranks.
struct MatchResultDetail : Entity {
    MatchResultDetail() : Entity(5) {}

    TextField fullName;
    std::int32_t __fullNameSetter = bindText<0>(fullName);
    TextField rank;
    std::int32_t __rankSetter = bindText<1>(rank);
    TextField preliminaryScore;
    std::int32_t __preliminaryScoreSetter = bindText<2>(preliminaryScore);
    TextField semifinalScore;
    std::int32_t __semifinalScoreSetter = bindText<3>(semifinalScore);
    TextField finalScore;
    std::int32_t __finalScoreSetter = bindText<4>(finalScore);
};

// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

}  // namespace Vexo
