#pragma once

// The rules a value of a results row keeps, each stated once: the stage names, the gender, the
// country code, the rank and the score. The import refuses a row that breaks one; --check's
// count of stages vexo never shows, --list's order of stages and data/schema.sql's CHECK (held
// to it by a test) take the stage names from here.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "read/results.h"

namespace Vexo::makedb {

// The stages vexo answers, exactly as it compares them, in the order a competition runs them.
inline constexpr std::array<std::string_view, 3> stageNames = {"Preliminary", "Semifinal", "Final"};

// The stage names one after another, each between `quote`s, the last two joined by `last`:
// ("'", ", ") gives SQL's list, ("", " or ") a sentence's.
std::string listedStages(std::string_view quote, std::string_view last);

// The stage as vexo reads it, if the text names one.
std::optional<std::string_view> stageNamed(std::string_view text);

// The rank the text writes, if it is a 32-bit integer and nothing else.
std::optional<std::int32_t> toRank(std::string_view text);

// What every row must satisfy, field by field, in the order the rules are tried: a field
// gets at most one message, from the first rule it breaks. A rule without a column holds for
// every column.
struct FieldRule {
    std::optional<Column> column;
    bool (*holds)(std::string_view value);
    // "{column}" and "{value}" stand for the column's name and the quoted value.
    std::string_view fault;
};

std::span<const FieldRule> fieldRules();

}  // namespace Vexo::makedb
