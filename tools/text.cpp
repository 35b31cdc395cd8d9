#include "text.h"

namespace Vexo::makedb {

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

namespace {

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
    return room;
}

}  // namespace Vexo::makedb
