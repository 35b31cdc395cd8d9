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
using Vexo::decodeUtf8;
using Vexo::Utf8Sequence;

// A value as a message shows it: in double quotes, escaped exactly as vexo's log escapes it
// (line breaks as \n and \r, other controls and bytes that are no UTF-8 as \xNN), so that
// each message stays one line and nothing of a file reaches the terminal raw.
std::string quoteValue(std::string_view value);
// The same without the quotes, for names within a sentence.
std::string printable(std::string_view value);

// The text without the spaces at its ends.
std::string_view trimSpaces(std::string_view text);

}  // namespace Vexo::makedb
