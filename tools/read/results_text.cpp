#include "read/results_text.h"

#include <algorithm>
#include <iterator>

#include "read/case_folding_table.h"

namespace Vexo::makedb {

namespace {

void appendFolded(std::string& text, char32_t codePoint) {
    using namespace caseFolding;
    const auto* const expansion =
        std::lower_bound(std::begin(expansions), std::end(expansions), codePoint,
                         [](const Expansion& entry, char32_t code) { return entry.from < code; });
    if (expansion != std::end(expansions) && expansion->from == codePoint) {
        for (const char32_t to : expansion->to) {
            if (to != 0) {
                appendUtf8(text, to);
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
            appendUtf8(text,
                       static_cast<char32_t>(static_cast<std::int32_t>(codePoint) + run.offset));
            return;
        }
    }
    appendUtf8(text, codePoint);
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
    std::string folded;
    folded.reserve(name.size());
    while (!name.empty()) {
        const auto byte = static_cast<unsigned char>(name[0]);
        if (byte == ' ') {
            if (!folded.ends_with(' ')) {
                folded += ' ';
            }
            name.remove_prefix(1);
        } else if (byte < 0x80) {
            folded += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : name[0];
            name.remove_prefix(1);
        } else if (const Utf8Sequence decoded = decodeUtf8(name); decoded.length == 0) {
            // Not UTF-8: the byte is kept, as nothing folds it.
            folded += name[0];
            name.remove_prefix(1);
        } else {
            appendFolded(folded, decoded.codePoint);
            name.remove_prefix(decoded.length);
        }
    }
    return folded;
}

std::string_view normalizeSpaces(std::string_view text, std::string& room) {
    const std::string_view trimmed = trimSpaces(text);
    // Nearly every field has neither a no-break space (whose UTF-8 starts with one of these
    // two bytes) nor two spaces in a row; one pass over it tells (a space is never its last
    // byte).
    const auto mayChange = [&](std::size_t i) {
        const auto byte = static_cast<unsigned char>(trimmed[i]);
        return byte == 0xC2 || byte == 0xE2 || (byte == ' ' && trimmed[i + 1] == ' ');
    };
    std::size_t i = 0;
    while (i < trimmed.size() && !mayChange(i)) {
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
    // A curly quote, a dash or a euro sign starts with the same bytes as a no-break space:
    // the value is rewritten only where a space in it was.
    if (room == trimmed) {
        return trimmed;
    }
    return room;
}

}  // namespace Vexo::makedb
