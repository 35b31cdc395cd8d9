#include "log/log.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <string>

#include "escape_cases.h"

namespace Vexo {
namespace {

// std::tm counts years from 1900 and months from 0, so 2026 and 12 are stored as 126 and 11. The
// weekday (0 is Sunday) is not worked out from the date: the caller has to pass the right one.
std::tm makeTime(int year, int month, int day, int weekday, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_wday = weekday;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

TEST(LogTime, HasTheFixedTwentyFourCharacterShape) {
    struct Case {
        std::tm time;
        const char* expected;
    };
    const Case cases[] = {
        {makeTime(2026, 12, 1, 2, 9, 5, 7), "Tue Dec 01 09:05:07 2026"},
        {makeTime(2012, 7, 31, 2, 23, 59, 59), "Tue Jul 31 23:59:59 2012"},
        {makeTime(2000, 1, 9, 0, 0, 0, 0), "Sun Jan 09 00:00:00 2000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatLogTime(c.time), c.expected);
    }
}

TEST(LogTime, KeepsEnglishNamesUnderAnotherLocale) {
    // Only takes effect where the locale is installed; the names must not depend on it anyway.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(formatLogTime(makeTime(2026, 3, 2, 1, 10, 0, 0)), "Mon Mar 02 10:00:00 2026");
    std::setlocale(LC_ALL, "C");
}

// The message part of the one line that logError writes for `message`.
std::string loggedText(const std::string& message) {
    ::testing::internal::CaptureStderr();
    logError(message);
    const std::string line = ::testing::internal::GetCapturedStderr();
    const std::string level = " [ERROR] ";
    // Found by the level, not at the time stamp's length: the stamp has tests of its own.
    const std::size_t at = line.find(level);
    EXPECT_NE(at, std::string::npos) << line;
    EXPECT_TRUE(line.ends_with('\n')) << line;
    return at == std::string::npos
               ? line
               : line.substr(at + level.size(), line.size() - at - level.size() - 1);
}

TEST(LogMessage, EscapesControlsAndBytesThatAreNoUtf8AndKeepsPrintableText) {
    for (const testing::EscapeCase& c : testing::escapeCases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(loggedText(c.text), c.shown);
    }
}

}  // namespace
}  // namespace Vexo
