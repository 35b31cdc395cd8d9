#include "log/log.h"

#include <cstddef>
#include <cstdio>

#include "log/utf8.h"

namespace Vexo {

namespace {

constexpr const char* weekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <std::size_t count>
const char* nameAt(const char* const (&names)[count], int index) {
    return index >= 0 && static_cast<std::size_t>(index) < count ? names[index] : "???";
}

void appendEscape(std::string& line, unsigned char byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
    line += escape;
}

}  // namespace

// Controls that a terminal acts on (C0, DEL, C1) and the bidirectional embeddings, overrides
// and isolates, which reorder how the rest of a line reads.
bool isEscapedControl(char32_t codePoint) {
    return (codePoint < 0x20 && codePoint != '\t') || (codePoint >= 0x7F && codePoint <= 0x9F) ||
           (codePoint >= 0x202A && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

// Messages can quote text from outside the program (SQLite's errors quote the database's
// schema, which another program wrote). A line break, a terminal control or a byte that is no
// UTF-8 in it must neither split the log line nor reach the terminal raw, so such bytes are
// written as escapes; printable text in any script, and the program's own messages, pass
// unchanged.
void appendEscaped(std::string& line, std::string_view message) {
    while (!message.empty()) {
        const Utf8Sequence decoded = decodeUtf8(message);
        if (decoded.length == 0) {
            appendEscape(line, static_cast<unsigned char>(message[0]));
            message.remove_prefix(1);
            continue;
        }
        if (decoded.codePoint == '\n') {
            line += "\\n";
        } else if (decoded.codePoint == '\r') {
            line += "\\r";
        } else if (isEscapedControl(decoded.codePoint)) {
            for (std::size_t i = 0; i < decoded.length; ++i) {
                appendEscape(line, static_cast<unsigned char>(message[i]));
            }
        } else {
            line.append(message.substr(0, decoded.length));
        }
        message.remove_prefix(decoded.length);
    }
}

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
    appendEscaped(line, message);
    line += '\n';
    // One write per line keeps a line whole even when another process shares the stream.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace Vexo
