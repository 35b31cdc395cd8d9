#pragma once

// The UTF-8 rule both programs read text by: a sequence decoded or encoded, whole texts checked,
// and UTF-16 turned into UTF-8.

#include <cstddef>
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

// Appends the code point, which is no surrogate and at most U+10FFFF, as UTF-8.
template <typename Text>
void appendUtf8(Text& text, char32_t codePoint) {
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | codePoint >> 6);
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += static_cast<char>(0xE0 | codePoint >> 12);
        text += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | codePoint >> 18);
        text += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Appends UTF-16 text, given as bytes with each code unit's two in the given order, as UTF-8.
// What is no UTF-16 (a surrogate without its partner, a byte left over at the end) becomes
// U+FFFD, as a text editor shows it: the text is read, not judged.
template <typename Text>
void appendUtf8OfUtf16(Text& text, std::string_view bytes, bool bigEndian) {
    constexpr char32_t replacement = 0xFFFD;
    const auto unitAt = [bytes, bigEndian](std::size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char32_t>(bigEndian ? first << 8 | second : second << 8 | first);
    };
    const auto isHigh = [](char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto isLow = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    std::size_t at = 0;
    for (; at + 1 < bytes.size(); at += 2) {
        const char32_t unit = unitAt(at);
        if (isHigh(unit) && at + 3 < bytes.size() && isLow(unitAt(at + 2))) {
            appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10 | (unitAt(at + 2) - 0xDC00)));
            at += 2;
        } else {
            appendUtf8(text, isHigh(unit) || isLow(unit) ? replacement : unit);
        }
    }
    if (at < bytes.size()) {
        appendUtf8(text, replacement);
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
