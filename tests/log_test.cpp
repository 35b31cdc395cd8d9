#include "log/log.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <string>

namespace Vexo {
namespace {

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
    const std::size_t at = line.find(level);
    EXPECT_EQ(at, 24u) << line;
    EXPECT_TRUE(line.ends_with('\n')) << line;
    return at == std::string::npos
               ? line
               : line.substr(at + level.size(), line.size() - at - level.size() - 1);
}

TEST(LogMessage, EscapesControlsAndBytesThatAreNoUtf8AndKeepsPrintableText) {
    using namespace std::string_literals;
    struct Case {
        std::string message;
        std::string logged;
    };
    const Case cases[] = {
        {"no such table: player", "no such table: player"},
        {"Fran\xC3\xA7ois \xC5\x81\xC3\xB3"
         "d\xC5\xBA \xE5\x8C\x97\xE4\xBA\xAC \xF0\x9F\x8F\x8A\ttab",
         "Fran\xC3\xA7ois \xC5\x81\xC3\xB3"
         "d\xC5\xBA \xE5\x8C\x97\xE4\xBA\xAC "
         "\xF0\x9F\x8F\x8A\ttab"},
        {"a\nb\rc\x1B[2J\x7F"s + '\0', "a\\nb\\rc\\x1B[2J\\x7F\\x00"},
        // C1 controls: U+0085 (next line) and U+009B (the one-byte CSI), each as its two bytes.
        {"x\xC2\x85y\xC2\x9B"
         "2J",
         "x\\xC2\\x85y\\xC2\\x9B2J"},
        // Bidirectional controls: embeddings and overrides U+202A..U+202E, isolates U+2066..U+2069.
        {"\xE2\x80\xAA\xE2\x80\xAE"
         "evil\xE2\x81\xA6\xE2\x81\xA9",
         "\\xE2\\x80\\xAA\\xE2\\x80\\xAEevil\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},
        // Their neighbours are ordinary text: U+00A0, U+2029, U+206A.
        {"\xC2\xA0\xE2\x80\xA9\xE2\x81\xAA", "\xC2\xA0\xE2\x80\xA9\xE2\x81\xAA"},
        // No UTF-8: a stray continuation byte, a lead byte cut short, overlong forms, a
        // surrogate, a value past U+10FFFF, bytes that never occur. Each byte on its own.
        {"\x80|\xE2\x80|\xC0\xAF|\xE0\x80\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xFF\xFE",
         "\\x80|\\xE2\\x80|\\xC0\\xAF|\\xE0\\x80\\xAF|\\xED\\xA0\\x80|\\xF4\\x90\\x80\\x80|"
         "\\xFF\\xFE"},
        // A sequence cut short by the end of the message.
        {"end\xF0\x9F\x8F", "end\\xF0\\x9F\\x8F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(loggedText(c.message), c.logged);
    }
}

}  // namespace
}  // namespace Vexo
