#include "read/value_rules.h"

#include <algorithm>
#include <charconv>

#include "common/text.h"
#include "common/utf8.h"

namespace Vexo::makedb {

std::string listedStages(std::string_view quote, std::string_view last) {
    std::string listed;
    for (std::size_t at = 0; at < stageNames.size(); ++at) {
        if (at > 0) {
            listed += at + 1 == stageNames.size() ? last : std::string_view(", ");
        }
        listed.append(quote).append(stageNames[at]).append(quote);
    }
    return listed;
}

// The stage as vexo reads it, from any case and with hyphens and spaces ("Semi-final",
// "PRELIMINARY", "semi final").
std::optional<std::string_view> stageNamed(std::string_view text) {
    const auto folded = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (const std::string_view stage : stageNames) {
        std::size_t at = 0;
        bool same = true;
        for (const char c : text) {
            if (c == '-' || c == ' ') {
                continue;
            }
            if (at == stage.size() || folded(c) != folded(stage[at])) {
                same = false;
                break;
            }
            ++at;
        }
        if (same && at == stage.size()) {
            return stage;
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> toRank(std::string_view text) {
    std::int32_t rank = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rank);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return rank;
}

namespace {

bool isNotEmpty(std::string_view text) {
    return !text.empty();
}

bool isStage(std::string_view text) {
    return stageNamed(text).has_value();
}

bool isGender(std::string_view text) {
    return text.size() == 1 && std::string_view("MFmf").find(text[0]) != std::string_view::npos;
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isCountryCode(std::string_view text) {
    return text.size() == 3 && std::all_of(text.begin(), text.end(), isAsciiLetter);
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isInteger(std::string_view text) {
    if (text.starts_with('-')) {
        text.remove_prefix(1);
    }
    return isDigits(text);
}

// vexo reads a rank as a 32-bit integer.
bool fitsARank(std::string_view text) {
    return toRank(text).has_value();
}

// Exports write 0 or -1 for a diver who did not start; such a rank would sort first.
bool isAtLeastOne(std::string_view text) {
    return *toRank(text) >= 1;
}

// A score is digits with at most one decimal point or comma (the decimal sign of many locales'
// spreadsheets) and digits after it.
bool isNumber(std::string_view text) {
    const std::size_t point = text.find_first_of(".,");
    if (point == std::string_view::npos) {
        return isDigits(text);
    }
    return isDigits(text.substr(0, point)) && isDigits(text.substr(point + 1));
}

bool hasAtMostTwoDecimals(std::string_view text) {
    const std::size_t point = text.find_first_of(".,");
    return point == std::string_view::npos || text.size() - point - 1 <= 2;
}

// Text that vexo would write to the terminal as it is: line breaks that forge lines of an
// answer, TAB, escape sequences and the other C0 and C1 controls, DEL, and the bidirectional
// controls that reorder how a line reads. Every field is UTF-8 by now.
bool hasNoControl(std::string_view text) {
    while (!text.empty()) {
        // Printable ASCII, nearly every byte of a results file, needs no decoding.
        const auto byte = static_cast<unsigned char>(text[0]);
        if (byte >= 0x20 && byte < 0x7F) {
            text.remove_prefix(1);
            continue;
        }
        const Utf8Sequence decoded = decodeUtf8(text);
        if (decoded.codePoint == '\t' || isEscapedControl(decoded.codePoint)) {
            return false;
        }
        text.remove_prefix(std::max<std::size_t>(decoded.length, 1));
    }
    return true;
}

constexpr FieldRule rules[] = {
    {std::nullopt, hasNoControl,
     "{column} {value} holds a control character (a line break, TAB, escape, NUL, another C0 "
     "or C1 control, DEL, a bidirectional control or mark, or a character that shows nothing, "
     "as a zero-width space), which vexo would write into its answers as it is"},
    {std::nullopt, isNotEmpty, "{column} is empty"},
    {Column::stage, isStage,
     "stage {value} is not a stage: only Preliminary, Semifinal and Final are, in any case, "
     "with a hyphen or a space or without (Semi-final)"},
    {Column::rank, isInteger, "rank {value} is not an integer"},
    {Column::rank, fitsARank, "rank {value} is too large for a rank"},
    {Column::rank, isAtLeastOne,
     "rank {value} is less than 1: ranks start at 1, and a diver who did not dive has no row"},
    {Column::gender, isGender, "gender {value} is not M or F (in either case)"},
    {Column::countryCode, isCountryCode,
     "country_code {value} is not three letters (the country's code, as CHN or USA)"},
    {Column::score, isNumber,
     "score {value} is not a number (digits, a point or a comma, and decimals)"},
    {Column::score, hasAtMostTwoDecimals,
     "score {value} has more than two decimals; a score is stored with two, as vexo shows it"},
};

}  // namespace

std::span<const FieldRule> fieldRules() {
    return rules;
}

}  // namespace Vexo::makedb
