#include "log/log.h"

#include <cstddef>
#include <cstdio>

namespace Vexo {

namespace {

constexpr const char* weekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <std::size_t count>
const char* nameAt(const char* const (&names)[count], int index) {
    return index >= 0 && static_cast<std::size_t>(index) < count ? names[index] : "???";
}

// The length of the UTF-8 sequence that starts `text` and the code point it encodes, or a length
// of 0 when it is no valid UTF-8: a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate or a value past U+10FFFF.
struct Decoded {
    std::size_t length = 0;
    char32_t codePoint = 0;
};

Decoded decodeUtf8(std::string_view text) {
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
    char32_t codePoint = lead & (0x7FU >> length);
    if (text.size() < length) {
        return {};
    }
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

// Controls that a terminal acts on (C0, DEL, C1) and the bidirectional embeddings, overrides
// and isolates, which reorder how the rest of a line reads.
bool isControl(char32_t codePoint) {
    return (codePoint < 0x20 && codePoint != '\t') || (codePoint >= 0x7F && codePoint <= 0x9F) ||
           (codePoint >= 0x202A && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

void appendEscape(std::string& line, unsigned char byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
    line += escape;
}

// Messages can quote text from outside the program (SQLite's errors quote the database's
// schema, which another program wrote). A line break, a terminal control or a byte that is no
// UTF-8 in it must neither split the log line nor reach the terminal raw, so such bytes are
// written as escapes; printable text in any script, and the program's own messages, pass
// unchanged.
void appendPrintable(std::string& line, std::string_view message) {
    while (!message.empty()) {
        const Decoded decoded = decodeUtf8(message);
        if (decoded.length == 0) {
            appendEscape(line, static_cast<unsigned char>(message[0]));
            message.remove_prefix(1);
            continue;
        }
        if (decoded.codePoint == '\n') {
            line += "\\n";
        } else if (decoded.codePoint == '\r') {
            line += "\\r";
        } else if (isControl(decoded.codePoint)) {
            for (std::size_t i = 0; i < decoded.length; ++i) {
                appendEscape(line, static_cast<unsigned char>(message[i]));
            }
        } else {
            line.append(message.substr(0, decoded.length));
        }
        message.remove_prefix(decoded.length);
    }
}

}  // namespace

std::string formatLogTime(const std::tm& localTime) {
    // Built by hand rather than with strftime so that the locale cannot change the names.
    char text[32];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d",
                  nameAt(weekdayNames, localTime.tm_wday), nameAt(monthNames, localTime.tm_mon),
                  localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec,
                  localTime.tm_year + 1900);
    return text;
}

void logError(std::string_view message) {
    const std::time_t now = std::time(nullptr);
    std::tm localTime{};
    if (const std::tm* converted = std::localtime(&now)) {
        localTime = *converted;
    }
    std::string line = formatLogTime(localTime);
    line += " [ERROR] ";
    appendPrintable(line, message);
    line += '\n';
    // One write per line keeps a line whole even when another process shares the stream.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace Vexo
