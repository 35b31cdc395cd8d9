#pragma once

// Text functions that the reading of results files and the check share. The UTF-8 rule, the
// folding of match names and the one escaper are vexo's own (common/text.h), so that the tool
// judges names and text exactly as vexo will, and quotes them as vexo's log does.

#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace Vexo::makedb {

// A value as a message shows it: in double quotes, escaped as vexo's log escapes it (line
// breaks as \n and \r, other controls and bytes that are no UTF-8 as \xNN), so that each
// message stays one line and nothing of a file reaches the terminal raw. Names within a
// sentence go through escaped() alone.
std::string quoteValue(std::string_view value);

// The text without the spaces at its ends.
std::string_view trimSpaces(std::string_view text);

// The items in a sentence: "a, b and c" with " and " as `last`, or all after commas.
std::string joined(const std::vector<std::string>& items, const std::string& last = ", ");

// A diver's name as names are told apart: in Unicode's canonical decomposition (the composed
// and the decomposed forms of a letter are one), with its full case folding ("SI" and "Si" are
// one), the Turkic dotted and dotless i as i ("IŞIK" and "Işık" are one) and each run of spaces
// as one space, so that the spellings of one name by different results systems fold alike. The
// sharp s stays itself: "WEISS" and "Weiß" may be two names. The text is UTF-8.
std::string foldName(std::string_view name);

// A folded name with its accents (every combining mark) left out and ß as ss: where two names
// differ and these are equal, they may be one name written with and without its accents.
std::string withoutAccents(std::string_view folded);

// The text as a clerk's eye reads it: a no-break space (U+00A0, U+2007, U+202F, as text copied
// from a web page holds) is a space, the spaces at the ends are left out and each run of spaces
// inside is one ASCII space. Gives a view of `text`, or of `room` where it had to be rewritten.
std::string_view normalizeSpaces(std::string_view text, std::string& room);

}  // namespace Vexo::makedb
