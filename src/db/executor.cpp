#include "db/executor.h"

#include <sqlite3.h>

#include <stdexcept>

#include "common/sqlite.h"

namespace Vexo {

namespace {

[[noreturn]] void throwSqlError(sqlite3* connection) {
    throw SqlError(std::string("SQL error: ") + sqlite3_errmsg(connection));
}

}  // namespace

void throwResultTooLarge(std::size_t limit) {
    throw std::runtime_error("Query result too large: its records would take more than " +
                             std::to_string(limit >> 20) + " MiB");
}

void executeStatement(const Database& database, const std::string& sql,
                      const Parameters& parameters, RowHandler& rows) {
    if (!database.refusal.empty()) {
        throw std::runtime_error(database.refusal);
    }
    sqlite3* const connection = database.connection.get();
    const Statement statement = prepareStatement(connection, sql.c_str());
    if (!statement) {
        throwSqlError(connection);
    }
    int index = 1;
    for (const std::string_view value : parameters) {
        if (!bindText(statement.get(), index++, value)) {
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
            throwSqlError(connection);
        }
    }
}

}  // namespace Vexo
