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

// Messages can quote text from outside the program (SQLite's errors quote the database's
// schema, which another program wrote). A line break or a terminal control in it must neither
// split the log line nor reach the terminal raw, so such bytes are written as escapes; the
// program's own messages are plain text and pass unchanged.
void appendPrintable(std::string& line, std::string_view message) {
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            line += "\\n";
        } else if (byte == '\r') {
            line += "\\r";
        } else if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
            line += escape;
        } else {
            line += c;
        }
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
