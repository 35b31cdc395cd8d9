#include "db/entities.h"

#include <sqlite3.h>

#include <cstring>

namespace Vexo {

std::string readText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text != nullptr ? std::string(text) : std::string();
}

TextField appendText(TextArena& text, sqlite3_stmt* statement, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return bytes != nullptr ? text.append(bytes, std::strlen(bytes)) : text.append(nullptr, 0);
}

std::int32_t readInt(sqlite3_stmt* statement, int column) {
    return sqlite3_column_int(statement, column);
}

}  // namespace Vexo
