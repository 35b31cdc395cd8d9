/*
 * Prepares a statement, binds its texts and hands each row to the handler until SQLite reports the
 * end. Failures come back as false, which executeStatement turns into a SqlError while the
 * connection still holds the message.
 */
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

void throwResultTooLarge(std::size_t limit, QueryingProgram program) {
    // The shift gives whole MiB, rounded down: a limit of 1572864 bytes reads as 1 MiB.
    const std::string passed =
        "records would take more than " + std::to_string(limit >> 20) + " MiB";
    if (program == QueryingProgram::makedb) {
        throw SqlError("the query's " + passed);
    }
    throw std::runtime_error("Query result too large: its " + passed);
}

bool stepStatement(sqlite3* connection, const std::string& sql, const Parameters& parameters,
                   RowHandler& rows) {
    const Statement statement = prepareStatement(connection, sql.c_str());
    if (!statement) {
        return false;
    }
    // SQLite numbers parameters from 1, not 0.
    int index = 1;
    for (const std::string_view value : parameters) {
        if (!bindText(statement.get(), index++, value)) {
            return false;
        }
    }
    for (;;) {
        const int stepped = sqlite3_step(statement.get());
        if (stepped == SQLITE_ROW) {
            rows.onRow(statement.get());
        } else {
            // Any other code, SQLITE_BUSY included, ends the run as a failure; rows already handed
            // over stay with the handler.
            return stepped == SQLITE_DONE;
        }
    }
}

void executeStatement(const Database& database, const std::string& sql,
                      const Parameters& parameters, RowHandler& rows) {
    if (!database.refusal.empty()) {
        throw std::runtime_error(database.refusal);
    }
    sqlite3* const connection = database.connection.get();
    if (!stepStatement(connection, sql, parameters, rows)) {
        throwSqlError(connection);
    }
}

}  // namespace Vexo
