/*
 * Compiles, binds and steps one statement, passing each row to the handler and throwing at the
 * first failure.
 */
#include "db/query.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace Vexo {

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

[[noreturn]] void throwSqlError(sqlite3* connection) {
    // The message is copied into the exception before unwinding finalizes the statement.
    throw std::runtime_error(std::string("SQL error: ") + sqlite3_errmsg(connection));
}

}  // namespace

void throwResultTooLarge(std::size_t limit) {
    throw std::runtime_error("Query result too large: its records would take more than " +
                             std::to_string(limit >> 20) + " MiB");
}

void executeStatement(const Database& database, const std::string& sql,
                      const Parameters& parameters, RowHandler& rows) {
    sqlite3* const connection = database.connection;
    sqlite3_stmt* compiled = nullptr;
    const int prepared = sqlite3_prepare_v2(connection, sql.c_str(), -1, &compiled, nullptr);
    // Takes ownership before the result is checked, so that each throw below finalizes the
    // statement. After a failed prepare the pointer is null, and nothing is finalized.
    Statement statement(compiled);
    if (prepared != SQLITE_OK) {
        throwSqlError(connection);
    }
    // Parameter numbers start at 1. SQLITE_STATIC makes SQLite keep the pointer without copying,
    // so the text behind `parameters` must stay unchanged until the statement is finalized.
    int index = 1;
    for (const std::string_view value : parameters) {
        // The 64-bit form, so that a name longer than an int can count is refused by SQLite
        // rather than cut or misread.
        if (sqlite3_bind_text64(statement.get(), index++, value.data(), value.size(), SQLITE_STATIC,
                                SQLITE_UTF8) != SQLITE_OK) {
            throwSqlError(connection);
        }
    }
    for (;;) {
        const int stepped = sqlite3_step(statement.get());
        if (stepped == SQLITE_ROW) {
            rows.onRow(statement.get());
        } else if (stepped == SQLITE_DONE) {
            return;
        } else {
            // Rows delivered before the failure stay with the handler.
            throwSqlError(connection);
        }
    }
}

}  // namespace Vexo
