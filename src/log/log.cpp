#include "log/log.h"

#include <cstddef>
#include <cstdio>

#include "common/text.h"

namespace Vexo {

namespace {

constexpr const char* weekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <std::size_t count>
const char* nameAt(const char* const (&names)[count], int index) {
    return index >= 0 && static_cast<std::size_t>(index) < count ? names[index] : "???";
}

LogWriter logWriter = writeToStandardError;

}  // namespace

void writeToStandardError(std::string_view line) {
    // One write per line keeps a line whole even when another process shares the stream.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void setLogWriter(LogWriter writer) {
    logWriter = writer;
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
    logWriter(line);
}

}  // namespace Vexo
