#include "text.h"

#include "log/utf8.h"

namespace Vexo::makedb {

std::string quoteValue(std::string_view value) {
    return '"' + printable(value) + '"';
}

std::string printable(std::string_view value) {
    static constexpr char hex[] = "0123456789abcdef";
    // Bytes that are no UTF-8 are shown as escapes too, rather than sent to the terminal.
    const bool utf8 = isUtf8(value);
    std::string text;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
            text += "\\x";
            text += hex[byte >> 4];
            text += hex[byte & 0xF];
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace Vexo::makedb
