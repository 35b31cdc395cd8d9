#pragma once

// Text functions that the reading of results files and the check share.

#include <string>
#include <string_view>

#include "db/statements.h"
#include "log/utf8.h"

namespace Vexo::makedb {

// The program's own folding of match names (SQLite's lower(): the ASCII letters only) and its
// UTF-8 rule, so that the tool judges names and text exactly as vexo will.
using statements::foldAsciiCase;
using Vexo::isUtf8;

// A value as a message shows it: in double quotes, with line breaks and other control
// characters written as escapes (\n, \r, \x1b), and so is every byte of a value that is not
// UTF-8, so that each message stays one line.
std::string quoteValue(std::string_view value);
// The same without the quotes, for names within a sentence.
std::string printable(std::string_view value);

}  // namespace Vexo::makedb
