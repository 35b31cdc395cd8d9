#pragma once

// The few things vexo-makedb asks of SQLite, through what both programs share: the handles and
// the error type (common/sqlite.h), the one open (db/database.h) and the one statement executor
// (db/executor.h). Every failure is a SqlError that carries SQLite's own text.

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "common/sqlite.h"

namespace Vexo::makedb {

// Open through the one open of both programs (db/database.h) and throw with SQLite's reason.
// A database vexo-makedb writes: its building file, the database it holds locked while it
// replaces it, a schema in memory.
Connection openForWriting(const std::string& name);

// A database made elsewhere, open to read it: read-only, its files refused unless regular, and
// with the defences and limits vexo reads any file with. The bound its open sets on SQLite's
// heap holds for the whole process while it is open, and is lifted once it is closed, so that
// what the tool then runs on its own database (a user's scripts among it) is not held to a
// bound made for reading a file from elsewhere.
class ReadConnection {
public:
    explicit ReadConnection(const std::string& path);
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;

    sqlite3* get() const { return connection.get(); }

private:
    // SQLite's heap limits as they were before the open, put back when destroyed.
    struct HeapLimits {
        HeapLimits();
        ~HeapLimits();
        HeapLimits(const HeapLimits&) = delete;
        HeapLimits& operator=(const HeapLimits&) = delete;
        sqlite3_int64 hard = 0;
        sqlite3_int64 soft = 0;
    };

    // Before the connection, so that they are put back only once it is closed (and when its
    // open fails after setting them).
    HeapLimits before;
    Connection connection;
};

// Runs every statement of the text.
void execute(sqlite3* connection, const std::string& sql);

// One statement, its parameters bound as text or as integers in order. Text is not copied: it
// must live until the statement has been stepped. Not called `bind`: given a std::string,
// argument-dependent lookup also finds std::bind, which takes any arguments, binds nothing and
// wins the overload for a string that is not const.
Statement prepare(sqlite3* connection, const std::string& sql);
void bindParameter(sqlite3* connection, sqlite3_stmt* statement, int index,
                   const std::string& value);
void bindParameter(sqlite3* connection, sqlite3_stmt* statement, int index, sqlite3_int64 value);
// Steps a statement that gives no rows, and resets it for another run.
void run(sqlite3* connection, sqlite3_stmt* statement);

// A row's columns as text, NULL as nothing. The rows may take up to vexo's bound on a query's
// records (that of the database a ReadConnection opened, or of a small one); past that the
// query fails, so that a view without end cannot take all memory.
using Row = std::vector<std::optional<std::string>>;
std::vector<Row> queryRows(sqlite3* connection, const std::string& sql,
                           const std::vector<std::string>& parameters = {});

}  // namespace Vexo::makedb
