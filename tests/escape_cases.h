#pragma once

// How the programs quote text from outside (a file, a database, SQLite's errors): vexo's log
// and every message of vexo-makedb escape it by the one rule, so both tests read this table.

#include <string>

namespace Vexo::testing {

struct EscapeCase {
    std::string text;
    std::string shown;
};

inline const EscapeCase escapeCases[] = {
    {"no such table: player", "no such table: player"},
    {"Fran\xC3\xA7ois \xC5\x81\xC3\xB3"
     "d\xC5\xBA \xE5\x8C\x97\xE4\xBA\xAC \xF0\x9F\x8F\x8A\ttab",
     "Fran\xC3\xA7ois \xC5\x81\xC3\xB3"
     "d\xC5\xBA \xE5\x8C\x97\xE4\xBA\xAC "
     "\xF0\x9F\x8F\x8A\ttab"},
    {std::string("a\nb\rc\x1B[2J\x7F\0", 11), "a\\nb\\rc\\x1B[2J\\x7F\\x00"},
    // C1 controls: U+0085 (next line) and U+009B (the one-byte CSI), each as its two bytes.
    {"x\xC2\x85y\xC2\x9B"
     "2J",
     "x\\xC2\\x85y\\xC2\\x9B2J"},
    // Bidirectional controls: embeddings and overrides U+202A..U+202E, isolates U+2066..U+2069.
    {"\xE2\x80\xAA\xE2\x80\xAE"
     "evil\xE2\x81\xA6\xE2\x81\xA9",
     "\\xE2\\x80\\xAA\\xE2\\x80\\xAEevil\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},
    // Bidirectional marks (U+200E, U+200F, U+061C) and what shows nothing: U+200B..U+200D,
    // U+2060, U+FEFF within text.
    {"a\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C"
     "b\xE2\x80\x8B\xE2\x80\x8D\xE2\x81\xA0\xEF\xBB\xBF",
     "a\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xD8\\x9Cb\\xE2\\x80\\x8B\\xE2\\x80\\x8D\\xE2\\x81\\xA0\\xEF"
     "\\xBB\\xBF"},
    // Their neighbours are ordinary text: U+00A0, U+2029, U+206A.
    {"\xC2\xA0\xE2\x80\xA9\xE2\x81\xAA", "\xC2\xA0\xE2\x80\xA9\xE2\x81\xAA"},
    // No UTF-8: a stray continuation byte, a lead byte cut short, overlong forms, a
    // surrogate, a value past U+10FFFF, bytes that never occur. Each byte on its own.
    {"\x80|\xE2\x80|\xC0\xAF|\xE0\x80\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xFF\xFE",
     "\\x80|\\xE2\\x80|\\xC0\\xAF|\\xE0\\x80\\xAF|\\xED\\xA0\\x80|\\xF4\\x90\\x80\\x80|"
     "\\xFF\\xFE"},
    // A sequence cut short by the end of the text.
    {"end\xF0\x9F\x8F", "end\\xF0\\x9F\\x8F"},
};

}  // namespace Vexo::testing
