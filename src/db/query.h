#pragma once

#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/entities.h"

struct sqlite3_stmt;

namespace Vexo {

// Calls back once per result row, with the statement positioned on that row.
class RowHandler {
public:
    virtual void onRow(sqlite3_stmt* statement) = 0;

protected:
    ~RowHandler() = default;
};

// Compiles `sql` (its first statement only), binds `parameters` as texts 1..n and steps it to
// the end. Throws std::runtime_error("SQL error: " + SQLite's message) on any failure; the
// statement is finalized on every way out.
void executeStatement(const Database& database, const std::string& sql,
                      const std::vector<std::string>& parameters, RowHandler& rows);

// The one query executor: one fresh record per row, filled by its own setters. The record is
// built in its place in the list, and its setters end once it is filled, so that it is kept as
// a copy would be without the copy, which with the record built and dropped beside it cost
// about 130 instructions a row.
template <typename Record>
ResultList<Record> runQuery(const Database& database, const std::string& sql,
                            const std::vector<std::string>& parameters) {
    struct Collector final : RowHandler {
        ResultList<Record> records;
        void onRow(sqlite3_stmt* statement) override {
            Record& record = records.emplace_back();
            record.fillFrom(statement);
            record.dropSetters();
        }
    } collector;
    executeStatement(database, sql, parameters, collector);
    return std::move(collector.records);
}

}  // namespace Vexo
