#pragma once

// The SQLite handles of both programs: each closed or finalized by its destructor on every way
// out, and every failure one SqlError that carries the message its program shows.

#include <memory>
#include <stdexcept>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace Vexo {

class SqlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets SQLite up for a process of either program: one thread only, so SQLite's locking around
// every call would buy nothing. Called before the first connection opens; SQLite refuses the
// setting after its first use, and a second call changes nothing.
void configureSqlite();

struct ConnectionCloser {
    void operator()(sqlite3* connection) const;
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Compiles the first statement of `sql`; null when SQLite cannot (its message is then the
// connection's) or when the text holds no statement, which neither program ever prepares.
Statement prepareStatement(sqlite3* connection, const char* sql);

// Binds text to parameter `index` (from 1) without copying it: it must live until the
// statement has been stepped. Through the 64-bit length, so that a text longer than an int
// can count is refused by SQLite rather than cut or misread. False when SQLite refuses it.
bool bindText(sqlite3_stmt* statement, int index, std::string_view text);

}  // namespace Vexo
