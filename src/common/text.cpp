#include "common/text.h"

#include <cstddef>
#include <cstdio>

namespace Vexo {

namespace {

void appendEscape(std::string& line, unsigned char byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
    line += escape;
}

}  // namespace

// Controls that a terminal acts on (C0, DEL, C1); the bidirectional embeddings, overrides,
// isolates and marks, which reorder how the rest of a line reads; and the characters that
// show nothing (zero-width space, non-joiner and joiner, word joiner, a byte order mark within
// text), with which two names that look the same differ.
bool isEscapedControl(char32_t codePoint) {
    return (codePoint < 0x20 && codePoint != '\t') || (codePoint >= 0x7F && codePoint <= 0x9F) ||
           codePoint == 0x061C || (codePoint >= 0x200B && codePoint <= 0x200F) ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || codePoint == 0x2060 ||
           (codePoint >= 0x2066 && codePoint <= 0x2069) || codePoint == 0xFEFF;
}

// Messages can quote text from outside the program (SQLite's errors quote the database's
// schema, which another program wrote). A line break, a terminal control or a byte that is no
// UTF-8 in it must neither split the message's line nor reach the terminal raw, so such bytes
// are written as escapes; printable text in any script, and the programs' own messages, pass
// unchanged.
void appendEscaped(std::string& line, std::string_view text) {
    while (!text.empty()) {
        const Utf8Sequence decoded = decodeUtf8(text);
        if (decoded.length == 0) {
            appendEscape(line, static_cast<unsigned char>(text[0]));
            text.remove_prefix(1);
            continue;
        }
        if (decoded.codePoint == '\n') {
            line += "\\n";
        } else if (decoded.codePoint == '\r') {
            line += "\\r";
        } else if (isEscapedControl(decoded.codePoint)) {
            for (std::size_t i = 0; i < decoded.length; ++i) {
                appendEscape(line, static_cast<unsigned char>(text[i]));
            }
        } else {
            line.append(text.substr(0, decoded.length));
        }
        text.remove_prefix(decoded.length);
    }
}

std::string escaped(std::string_view text) {
    std::string line;
    appendEscaped(line, text);
    return line;
}

}  // namespace Vexo
