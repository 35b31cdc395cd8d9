#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/result_list.h"

struct sqlite3_stmt;

namespace Vexo {

// Reads one column of the statement's current row into one field of one record.
using ColumnSetter = std::function<void(sqlite3_stmt*)>;

// The column's text up to its first NUL byte; "" for SQL NULL.
std::string readText(sqlite3_stmt* statement, int column);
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

    // Fills every field from the statement's current row.
    void fillFrom(sqlite3_stmt* statement) const {
        for (const ColumnSetter& setter : setters) {
            setter(statement);
        }
    }

protected:
    explicit Entity(std::size_t fieldCount) { setters.reserve(fieldCount); }
    Entity(const Entity&) {}
    Entity(Entity&&) noexcept {}
    Entity& operator=(const Entity&) { return *this; }
    Entity& operator=(Entity&&) noexcept { return *this; }
    ~Entity() = default;

    // The companions' initialisers; each yields the 0 that the companion then holds.
    template <int column>
    std::int32_t bindInt(std::int32_t& field) {
        setters.emplace_back(
            [&field](sqlite3_stmt* statement) { field = readInt(statement, column); });
        return 0;
    }
    template <int column>
    std::int32_t bindText(std::string& field) {
        setters.emplace_back(
            [&field](sqlite3_stmt* statement) { field = readText(statement, column); });
        return 0;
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
