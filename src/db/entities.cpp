/*
 * Copies values out of SQLite's current row, whose text pointers last only until the next step.
 */
#include "db/entities.h"

#include <sqlite3.h>

#include <cstring>

namespace Vexo {

std::size_t appendText(TextField& field, TextArena& text, sqlite3_stmt* statement, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const std::size_t length = bytes != nullptr ? std::strlen(bytes) : 0;
    field = text.append(bytes, length);
    return length;
}

// SQL NULL reads as 0; a wider integer keeps only its low 32 bits.
std::int32_t readInt(sqlite3_stmt* statement, int column) {
    return sqlite3_column_int(statement, column);
}

}  // namespace Vexo
