#pragma once

// Text functions that the reading of results files and the check share.

#include <string>
#include <string_view>

namespace Vexo::makedb {

// SQLite's lower(), which vexo compares match names with: the ASCII letters only.
std::string foldCase(std::string_view text);

// Whether the bytes are well-formed UTF-8: no overlong forms, surrogates or code points past
// U+10FFFF.
bool isUtf8(std::string_view text);

// A value as a message shows it: in double quotes, with line breaks and other control
// characters written as escapes (\n, \r, \x1b), and so is every byte of a value that is not
// UTF-8, so that each message stays one line.
std::string quoteValue(std::string_view value);
// The same without the quotes, for names within a sentence.
std::string printable(std::string_view value);

}  // namespace Vexo::makedb
