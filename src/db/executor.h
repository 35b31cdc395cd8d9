#pragma once

// Runs a statement on the database, and gathers its rows into records within a bound on what
// they take.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/entities.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Vexo {

// Calls back once per result row, with the statement positioned on that row.
class RowHandler {
public:
    virtual void onRow(sqlite3_stmt* statement) = 0;

protected:
    ~RowHandler() = default;
};

// A statement's parameter values, bound as texts 1..n. Views: the same text may be bound to
// several parameters, and a long match name is then neither copied nor held more than once.
using Parameters = std::vector<std::string_view>;

// The statement executor of both programs: compiles `sql` (its first statement only), binds
// `parameters` and steps it to the end. False on any failure, SQLite's message then the
// connection's; the statement is finalized on every way out, a throw from `rows` among them.
bool stepStatement(sqlite3* connection, const std::string& sql, const Parameters& parameters,
                   RowHandler& rows);

// vexo's run of a statement: throws SqlError("SQL error: " + SQLite's message) on any failure.
// Runs nothing where the database refuses its queries (Database::refusal), and throws that
// refusal.
void executeStatement(const Database& database, const std::string& sql,
                      const Parameters& parameters, RowHandler& rows);

// The program a query runs for: each says a passed bound in the words its users know.
enum class QueryingProgram { vexo, makedb };

// Thrown when a query's records would take more than `limit` bytes: a std::runtime_error for
// vexo, a SqlError for vexo-makedb.
[[noreturn]] void throwResultTooLarge(std::size_t limit,
                                      QueryingProgram program = QueryingProgram::vexo);

// The one query executor: one fresh record per row, filled by its own setters. The record is
// built in its place in the list, and its setters end once it is filled, so that it is kept as
// a copy would be without the copy and without a second record built and dropped beside it.
// The records may take up to `limit` bytes, counted as the records themselves and the text they
// hold; past that the query fails, so that a view without end cannot take all memory.
template <typename Record>
ResultList<Record> runQuery(const Database& database, const std::string& sql,
                            const Parameters& parameters, std::size_t limit) {
    struct Collector final : RowHandler {
        explicit Collector(std::size_t bound) : limit(bound) {}
        const std::size_t limit;
        std::size_t taken = 0;
        ResultList<Record> records;
        void onRow(sqlite3_stmt* statement) override {
            Record& record = records.emplace_back();
            taken += sizeof(Record) + record.fillFrom(statement, records.text());
            record.dropSetters();
            if (taken > limit) {
                throwResultTooLarge(limit);
            }
        }
    } collector(limit);
    executeStatement(database, sql, parameters, collector);
    return std::move(collector.records);
}

// The same within the database's own bound for one query's records.
template <typename Record>
ResultList<Record> runQuery(const Database& database, const std::string& sql,
                            const Parameters& parameters) {
    return runQuery<Record>(database, sql, parameters, database.limits.records);
}

}  // namespace Vexo
