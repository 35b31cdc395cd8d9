#include "text.h"

namespace Vexo::makedb {

std::string quoteValue(std::string_view value) {
    std::string text = "\"";
    appendEscaped(text, value);
    text += '"';
    return text;
}

std::string_view trimSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace Vexo::makedb
