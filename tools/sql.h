#pragma once

// The few things vexo-makedb asks of SQLite, with every handle closed on every way out and
// every failure a SqlError that carries SQLite's own text.

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vexo::makedb {

class SqlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ConnectionCloser {
    void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Opens a file as sqlite3_open_v2 does with these flags; throws with SQLite's reason.
Connection openDatabase(const std::string& name, int flags);

// Runs every statement of the text.
void execute(sqlite3* connection, const std::string& sql);

// One statement, its parameters bound as text or as integers in order.
Statement prepare(sqlite3* connection, const std::string& sql);
void bind(sqlite3* connection, sqlite3_stmt* statement, int index, const std::string& value);
void bind(sqlite3* connection, sqlite3_stmt* statement, int index, sqlite3_int64 value);
// Steps a statement that gives no rows, and resets it for another run.
void run(sqlite3* connection, sqlite3_stmt* statement);

// A row's columns as text, NULL as nothing.
using Row = std::vector<std::optional<std::string>>;
std::vector<Row> queryRows(sqlite3* connection, const std::string& sql,
                           const std::vector<std::string>& parameters = {});

}  // namespace Vexo::makedb
