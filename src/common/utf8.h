#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Vexo {

// One UTF-8 sequence: its length in bytes and the code point it encodes. A length of 0 means
// that the bytes are no UTF-8: a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate or a value past U+10FFFF.
struct Utf8Sequence {
    std::size_t length = 0;
    char32_t codePoint = 0;
};

// The sequence at the start of `text`, which is not empty.
inline Utf8Sequence decodeUtf8(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        return {1, lead};
    }
    // The lead byte says the length; the least code point of each length tells overlong forms.
    std::size_t length = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        least = 0x10000;
    } else {
        return {};
    }
    if (text.size() < length) {
        return {};
    }
    char32_t codePoint = lead & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) {
            return {};
        }
        codePoint = codePoint << 6 | (next & 0x3FU);
    }
    if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return {};
    }
    return {length, codePoint};
}

// Appends the UTF-8 sequence of a code point (one that is not a surrogate, at most U+10FFFF).
inline void appendUtf8(std::string& text, char32_t codePoint) {
    const auto byte = [](char32_t value) { return static_cast<char>(value); };
    if (codePoint < 0x80) {
        text += byte(codePoint);
    } else if (codePoint < 0x800) {
        text += byte(0xC0 | codePoint >> 6);
        text += byte(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += byte(0xE0 | codePoint >> 12);
        text += byte(0x80 | (codePoint >> 6 & 0x3F));
        text += byte(0x80 | (codePoint & 0x3F));
    } else {
        text += byte(0xF0 | codePoint >> 18);
        text += byte(0x80 | (codePoint >> 12 & 0x3F));
        text += byte(0x80 | (codePoint >> 6 & 0x3F));
        text += byte(0x80 | (codePoint & 0x3F));
    }
}

// Whether the whole text is UTF-8.
inline bool isUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = decodeUtf8(text).length;
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

}  // namespace Vexo
