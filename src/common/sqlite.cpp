/*
 * Passes SQLite handles to owning pointers and reports failure by a null statement or false,
 * leaving the error text with the connection.
 */
#include "common/sqlite.h"

#include <sqlite3.h>

namespace Vexo {

void configureSqlite() {
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
}

void ConnectionCloser::operator()(sqlite3* connection) const {
    sqlite3_close(connection);
}

void StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Statement prepareStatement(sqlite3* connection, const char* sql) {
    sqlite3_stmt* prepared = nullptr;
    sqlite3_prepare_v2(connection, sql, -1, &prepared, nullptr);
    return Statement(prepared);
}

bool bindText(sqlite3_stmt* statement, int index, std::string_view text) {
    // A view whose data pointer is null binds SQL NULL, while an empty view of a real string binds
    // empty text.
    return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC,
                               SQLITE_UTF8) == SQLITE_OK;
}

}  // namespace Vexo
