#pragma once

// The error log: one line per error, time-stamped and escaped, on standard error.

#include <ctime>
#include <string>
#include <string_view>

namespace Vexo {

// The program's one error log: a single flushed line on standard error,
// "Www Mmm DD hh:mm:ss YYYY [ERROR] message", with any line break, other control character
// (C0, DEL, C1, bidirectional controls) or byte that is no UTF-8 written as an escape (\n, \r,
// \xNN for each byte): appendEscaped of common/text.h.
void logError(std::string_view message);

// Where the log's lines go, each whole with its line feed: writeToStandardError, unless the
// platform puts in its own when it sets up the process (a Windows console is given the text as
// UTF-16, which it shows as written whatever its code page).
using LogWriter = void (*)(std::string_view line);
void setLogWriter(LogWriter writer);
// The line's bytes on standard error, flushed.
void writeToStandardError(std::string_view line);

// The 24-character time stamp of a log line for the given local time. English
// names whatever the locale, and the day always two digits ("Mon Dec 01 ...").
std::string formatLogTime(const std::tm& localTime);

}  // namespace Vexo
