#include "read/results_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "read/case_folding_table.h"

namespace Vexo::makedb {

namespace {

// A byte that is no UTF-8 stands in the code points as a lone surrogate, which no UTF-8
// decodes to, and goes back out as the byte it was.
constexpr char32_t strayByte = 0xDC00;

// Hangul syllables decompose into their jamo by arithmetic, not by a table.
constexpr char32_t hangulFirst = 0xAC00;
constexpr char32_t hangulCount = 11172;
constexpr char32_t leadingJamo = 0x1100;
constexpr char32_t vowelJamo = 0x1161;
constexpr char32_t trailingJamo = 0x11A7;
constexpr char32_t vowels = 21;
constexpr char32_t trailings = 28;

void appendDecomposed(std::u32string& points, char32_t codePoint) {
    using namespace caseFolding;
    if (codePoint - hangulFirst < hangulCount) {
        const char32_t index = codePoint - hangulFirst;
        points += static_cast<char32_t>(leadingJamo + index / (vowels * trailings));
        points += static_cast<char32_t>(vowelJamo + index % (vowels * trailings) / trailings);
        if (index % trailings != 0) {
            points += static_cast<char32_t>(trailingJamo + index % trailings);
        }
        return;
    }
    const auto* const found = std::lower_bound(
        std::begin(decompositions), std::end(decompositions), codePoint,
        [](const Decomposition& entry, char32_t code) { return entry.from < code; });
    if (found != std::end(decompositions) && found->from == codePoint) {
        points.append(decomposed + found->at, found->length);
        return;
    }
    points += codePoint;
}

void appendFolded(std::u32string& points, char32_t codePoint) {
    using namespace caseFolding;
    const auto* const expansion =
        std::lower_bound(std::begin(expansions), std::end(expansions), codePoint,
                         [](const Expansion& entry, char32_t code) { return entry.from < code; });
    if (expansion != std::end(expansions) && expansion->from == codePoint) {
        for (const char32_t to : expansion->to) {
            if (to != 0) {
                appendDecomposed(points, to);
            }
        }
        return;
    }
    // The last run that starts at or before the code point.
    const auto* const after =
        std::upper_bound(std::begin(runs), std::end(runs), codePoint,
                         [](char32_t code, const Run& run) { return code < run.first; });
    if (after != std::begin(runs)) {
        const Run& run = *std::prev(after);
        const char32_t distance = codePoint - run.first;
        if (distance < char32_t{run.count} * run.stride && distance % run.stride == 0) {
            appendDecomposed(
                points, static_cast<char32_t>(static_cast<std::int32_t>(codePoint) + run.offset));
            return;
        }
    }
    appendDecomposed(points, codePoint);
}

// 0 for a letter, a space or any other character that starts a new one.
std::uint8_t combiningClass(char32_t codePoint) {
    using namespace caseFolding;
    if (codePoint < 0x300) {
        return 0;
    }
    const auto* const after =
        std::upper_bound(std::begin(combiningMarks), std::end(combiningMarks), codePoint,
                         [](char32_t code, const Combining& run) { return code < run.first; });
    if (after == std::begin(combiningMarks) || std::prev(after)->last < codePoint) {
        return 0;
    }
    return std::prev(after)->combiningClass;
}

// The text's code points as Unicode's canonical caseless matching compares them: decomposed,
// folded and decomposed again, each character's marks in canonical order. Two texts that
// Unicode holds equal (composed or not, as macOS writes names, or their marks in another
// order) and that differ only in letter case give the same code points.
std::u32string caselessPoints(std::string_view text) {
    std::u32string points;
    points.reserve(text.size());
    std::u32string decomposed;
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        if (byte < 0x80) {
            points += static_cast<char32_t>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
            text.remove_prefix(1);
            continue;
        }
        const Utf8Sequence sequence = decodeUtf8(text);
        if (sequence.length == 0) {
            // Not UTF-8: the byte is kept, as nothing folds it.
            points += static_cast<char32_t>(strayByte + byte);
            text.remove_prefix(1);
            continue;
        }
        text.remove_prefix(sequence.length);
        decomposed.clear();
        appendDecomposed(decomposed, sequence.codePoint);
        for (const char32_t point : decomposed) {
            appendFolded(points, point);
        }
    }
    for (std::size_t i = 1; i < points.size(); ++i) {
        const std::uint8_t order = combiningClass(points[i]);
        for (std::size_t at = i; at > 0 && order != 0 && combiningClass(points[at - 1]) > order;
             --at) {
            std::swap(points[at - 1], points[at]);
        }
    }
    return points;
}

void appendPoints(std::string& text, std::u32string_view points) {
    for (const char32_t point : points) {
        if (point - strayByte < 0x100) {
            text += static_cast<char>(point - strayByte);
        } else {
            appendUtf8(text, point);
        }
    }
}

// The length of the space at the start of `text`, 0 where there is none.
std::size_t spaceLength(std::string_view text) {
    if (text.starts_with(' ')) {
        return 1;
    }
    for (const std::string_view space : {"\xC2\xA0", "\xE2\x80\x87", "\xE2\x80\xAF"}) {
        if (text.starts_with(space)) {
            return space.size();
        }
    }
    return 0;
}

}  // namespace

std::string quoteValue(std::string_view value) {
    std::string text = "\"";
    appendEscaped(text, value);
    text += '"';
    return text;
}

std::string_view trimSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    // Some byte is no space by now, so the last search finds one: "  ab " has first 2 and last 3,
    // which gives length 2.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string joined(const std::vector<std::string>& items, const std::string& last) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += i + 1 == items.size() ? last : ", ";
        }
        text += items[i];
    }
    return text;
}

std::string foldName(std::string_view name) {
    std::u32string points = caselessPoints(name);
    // The Turkic capital I with a dot decomposes into I and the dot, and a small i has its
    // dot already: ÇELİK is Çelik. (The dotless i folds to i in the table.)
    constexpr char32_t dotAbove = 0x0307;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const bool spare = (points[i] == dotAbove && kept > 0 && points[kept - 1] == 'i') ||
                           (points[i] == ' ' && kept > 0 && points[kept - 1] == ' ');
        if (!spare) {
            points[kept++] = points[i];
        }
    }
    points.resize(kept);
    std::string folded;
    folded.reserve(name.size());
    appendPoints(folded, points);
    return folded;
}

std::string withoutAccents(std::string_view folded) {
    std::string bare;
    bare.reserve(folded.size());
    while (!folded.empty()) {
        const Utf8Sequence sequence = decodeUtf8(folded);
        if (sequence.length == 0) {
            bare += folded[0];
            folded.remove_prefix(1);
            continue;
        }
        if (sequence.codePoint == U'\u00DF') {
            bare += "ss";
        } else if (combiningClass(sequence.codePoint) == 0) {
            bare.append(folded.substr(0, sequence.length));
        }
        folded.remove_prefix(sequence.length);
    }
    return bare;
}

std::string_view normalizeSpaces(std::string_view text, std::string& room) {
    const std::string_view trimmed = trimSpaces(text);
    // Nearly every field has neither a no-break space nor two spaces in a row; one pass over it
    // tells (a space is never its last byte). A curly quote, a dash or a euro sign starts with
    // the same byte as a no-break space, so those bytes are looked at whole.
    const auto changesAt = [&](std::size_t i) {
        const auto byte = static_cast<unsigned char>(trimmed[i]);
        if (byte == ' ') {
            return trimmed[i + 1] == ' ';
        }
        return (byte == 0xC2 || byte == 0xE2) && spaceLength(trimmed.substr(i)) != 0;
    };
    std::size_t i = 0;
    while (i < trimmed.size() && !changesAt(i)) {
        ++i;
    }
    if (i == trimmed.size()) {
        return trimmed;
    }
    room.clear();
    bool spaced = false;
    while (!text.empty()) {
        if (const std::size_t length = spaceLength(text)) {
            spaced = !room.empty();
            text.remove_prefix(length);
            continue;
        }
        if (spaced) {
            room += ' ';
            spaced = false;
        }
        room += text.front();
        text.remove_prefix(1);
    }
    return room;
}

}  // namespace Vexo::makedb
