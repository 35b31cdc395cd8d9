/*
 * Turns SQLite column values into C++ strings and integers for the setters that fill a record from
 * the statement's current row.
 */
#include "db/entities.h"

#include <sqlite3.h>

namespace Vexo {

std::string readText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text != nullptr ? std::string(text) : std::string();
}

void assignText(std::string& field, sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (text != nullptr) {
        field.assign(text);
    } else {
        // Without this, a NULL would leave the field's earlier text in place.
        field.clear();
    }
}

std::int32_t readInt(sqlite3_stmt* statement, int column) {
    return sqlite3_column_int(statement, column);
}

}  // namespace Vexo
