#pragma once

// How both programs treat text from outside (a command, a file, a database, SQLite's errors):
// its UTF-8, the one way a message quotes it, and the folding of match names.

#include <string>
#include <string_view>

#include "common/utf8.h"

namespace Vexo {

// Appends `text` to `line` as every message of the project quotes it: any line break, other
// control character (C0 but TAB, DEL, C1, bidirectional controls and marks, characters that
// show nothing) or byte that is no UTF-8 written as an escape (\n, \r, \xNN for each byte),
// printable text in any script as it is.
void appendEscaped(std::string& line, std::string_view text);
// The same as a string of its own.
std::string escaped(std::string_view text);
// The code points that appendEscaped writes as escapes besides line breaks.
bool isEscapedControl(char32_t codePoint);

// The name with A to Z turned into a to z and every other byte kept, as SQLite's built-in
// lower() turns it.
inline std::string foldAsciiCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

}  // namespace Vexo
