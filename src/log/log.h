#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace Vexo {

// The program's one error log: a single flushed line on standard error,
// "Www Mmm DD hh:mm:ss YYYY [ERROR] message", with any line break, other control character
// (C0, DEL, C1, bidirectional controls) or byte that is no UTF-8 written as an escape (\n, \r,
// \xNN for each byte): appendEscaped of common/text.h.
void logError(std::string_view message);

// The 24-character time stamp of a log line for the given local time. English
// names whatever the locale, and the day always two digits ("Mon Dec 01 ...").
std::string formatLogTime(const std::tm& localTime);

}  // namespace Vexo
