#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace Vexo {

// The program's one error log: a single flushed line on standard error,
// "Www Mmm DD hh:mm:ss YYYY [ERROR] message", with any line break, other control character
// (C0, DEL, C1, bidirectional controls) or byte that is no UTF-8 written as an escape (\n, \r,
// \xNN for each byte).
void logError(std::string_view message);

// Appends `text` to `line` as the log writes it: any line break, other control character
// (C0 but TAB, DEL, C1, bidirectional controls) or byte that is no UTF-8 written as an escape
// (\n, \r, \xNN for each byte), printable text in any script as it is. Every program of the
// project quotes text from outside (a file, a database, SQLite's errors) through this.
void appendEscaped(std::string& line, std::string_view text);
// The code points that appendEscaped writes as escapes besides line breaks.
bool isEscapedControl(char32_t codePoint);

// The 24-character time stamp of a log line for the given local time. English
// names whatever the locale, and the day always two digits ("Mon Dec 01 ...").
std::string formatLogTime(const std::tm& localTime);

}  // namespace Vexo
