#pragma once

// The UTF-8 rule both programs read text by: a sequence decoded or encoded, whole texts checked,
// UTF-16 turned into UTF-8, and the byte order mark a text may begin with.

#include <algorithm>
#include <cstddef>
#include <iterator>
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

// One UTF-16 character at the start of `bytes`, each code unit's two bytes in the given order:
// its length in bytes (2, or 4 for a surrogate pair) and the code point. A length of 0 means
// that the bytes there are no UTF-16: a surrogate without its partner, or, `cutShort`, bytes
// that end before the character does (one byte, or a high surrogate with nothing after it).
struct Utf16Sequence {
    std::size_t length = 0;
    char32_t codePoint = 0;
    bool cutShort = false;
};

// The character at the start of `bytes`, which is not empty.
inline Utf16Sequence decodeUtf16(std::string_view bytes, bool bigEndian) {
    const auto unitAt = [bytes, bigEndian](std::size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char32_t>(bigEndian ? first << 8 | second : second << 8 | first);
    };
    const auto isLow = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    if (bytes.size() < 2) {
        return {.cutShort = true};
    }
    const char32_t unit = unitAt(0);
    if (isLow(unit)) {
        return {};
    }
    if (unit < 0xD800 || unit > 0xDBFF) {
        return {2, unit};
    }
    if (bytes.size() < 4) {
        return {.cutShort = true};
    }
    const char32_t low = unitAt(2);
    if (!isLow(low)) {
        return {};
    }
    return {4, 0x10000 + ((unit - 0xD800) << 10 | (low - 0xDC00))};
}

// Appends UTF-16 text, given as bytes with each code unit's two in the given order, as UTF-8.
// What is no UTF-16 (a surrogate without its partner, a byte left over at the end) becomes
// U+FFFD, as a text editor shows it: the text is read, not judged.
template <typename Text>
void appendUtf8OfUtf16(Text& text, std::string_view bytes, bool bigEndian) {
    constexpr char32_t replacement = 0xFFFD;
    while (!bytes.empty()) {
        const Utf16Sequence sequence = decodeUtf16(bytes, bigEndian);
        appendUtf8(text, sequence.length != 0 ? sequence.codePoint : replacement);
        // A fault takes the one code unit it is in, and the character after it is read anew.
        bytes.remove_prefix(sequence.length != 0 ? sequence.length
                                                 : std::min<std::size_t>(2, bytes.size()));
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

// The encodings a text is read in. A byte order mark at its start says which: Windows editors
// and shells write one, UTF-8 with a mark (older Notepad) or UTF-16 LE (PowerShell 5.1's `>` and
// Set-Content, Notepad's "Unicode").
enum class TextEncoding { utf8, utf16le, utf16be };

struct ByteOrderMark {
    std::string_view bytes;
    TextEncoding encoding;
};

// Every mark there is; none begins another, so a text begins with one at most.
inline constexpr ByteOrderMark byteOrderMarks[] = {
    {"\xEF\xBB\xBF", TextEncoding::utf8},
    {"\xFF\xFE", TextEncoding::utf16le},
    {"\xFE\xFF", TextEncoding::utf16be},
};

// The mark `text` begins with, or none.
inline const ByteOrderMark* byteOrderMarkOf(std::string_view text) {
    const auto* const mark =
        std::find_if(std::begin(byteOrderMarks), std::end(byteOrderMarks),
                     [text](const ByteOrderMark& each) { return text.starts_with(each.bytes); });
    return mark == std::end(byteOrderMarks) ? nullptr : mark;
}

}  // namespace Vexo
