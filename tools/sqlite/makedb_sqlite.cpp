#include "sqlite/makedb_sqlite.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/executor.h"

namespace Vexo::makedb {

namespace {

// How much work the queries on a database made elsewhere may do, in SQLite's virtual-machine
// steps: a view without end holds no memory while it is counted, and would keep a check going
// for ever. The bound grows with the file, since a real table's rows take room in it.
constexpr std::uint64_t stepsPerByte = 100;
constexpr std::uint64_t leastSteps = 100'000'000;
// The progress handler runs once per this many steps.
constexpr int stepsPerCall = 10'000;

// The bound on the records of one query: that of the database made elsewhere once one is open.
// It stays after that database is closed: the one built from it is as large.
std::size_t recordsBound = Vexo::minimumRecordsLimit;

struct Budget {
    std::uint64_t calls = 0;
    std::uint64_t bound = 0;
};

int spend(void* context) {
    Budget& budget = *static_cast<Budget*>(context);
    return ++budget.calls > budget.bound ? 1 : 0;
}

[[noreturn]] void fail(sqlite3* connection) {
    if (sqlite3_errcode(connection) == SQLITE_INTERRUPT) {
        throw SqlError(
            "a query did more work than the file could need (a view without end?), "
            "and was stopped");
    }
    throw SqlError(sqlite3_errmsg(connection));
}

// Through the one open of both programs, its failure thrown.
Vexo::Database open(const std::string& path, const OpenOptions& options) {
    std::string failure;
    Vexo::Database opened = Vexo::openDatabase(path, options, failure);
    if (!opened.connection) {
        throw SqlError(failure);
    }
    return opened;
}

}  // namespace

Connection openForWriting(const std::string& name) {
    return std::move(open(name, writingOptions).connection);
}

ReadConnection::HeapLimits::HeapLimits() {
    // Asking for a limit starts SQLite up, and its settings must come before that.
    configureSqlite();
    hard = sqlite3_hard_heap_limit64(-1);
    soft = sqlite3_soft_heap_limit64(-1);
}

ReadConnection::HeapLimits::~HeapLimits() {
    // The hard limit first: setting one lowers the soft limit with it, and setting the soft
    // one is bounded by the hard one.
    sqlite3_hard_heap_limit64(hard);
    sqlite3_soft_heap_limit64(soft);
}

ReadConnection::ReadConnection(const std::string& path) {
    Vexo::Database opened = open(path, readingOptions);
    recordsBound = opened.limits.records;
    // One budget for the run: the tool reads one database made elsewhere.
    static Budget budget;
    budget.bound = std::max(leastSteps, opened.fileBytes * stepsPerByte) / stepsPerCall;
    sqlite3_progress_handler(opened.connection.get(), stepsPerCall, spend, &budget);
    connection = std::move(opened.connection);
}

void execute(sqlite3* connection, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message != nullptr ? message : sqlite3_errmsg(connection);
        sqlite3_free(message);
        throw SqlError(text);
    }
}

Statement prepare(sqlite3* connection, const std::string& sql) {
    Statement statement = prepareStatement(connection, sql.c_str());
    if (!statement) {
        fail(connection);
    }
    return statement;
}

void bindParameter(sqlite3* connection, sqlite3_stmt* statement, int index,
                   const std::string& value) {
    // Not copied: every statement here is stepped while its values live, and bound afresh
    // before it is stepped again.
    if (!bindText(statement, index, value)) {
        fail(connection);
    }
}

void bindParameter(sqlite3* connection, sqlite3_stmt* statement, int index, sqlite3_int64 value) {
    if (sqlite3_bind_int64(statement, index, value) != SQLITE_OK) {
        fail(connection);
    }
}

void run(sqlite3* connection, sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) {
        fail(connection);
    }
    sqlite3_reset(statement);
}

std::vector<Row> queryRows(sqlite3* connection, const std::string& sql,
                           const std::vector<std::string>& parameters) {
    struct Collector final : RowHandler {
        std::vector<Row> rows;
        std::size_t taken = 0;
        void onRow(sqlite3_stmt* statement) override {
            Row& row = rows.emplace_back();
            taken += sizeof(Row);
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const unsigned char* text = sqlite3_column_text(statement, column);
                if (text == nullptr) {
                    row.emplace_back();
                } else {
                    row.emplace_back(std::string(
                        reinterpret_cast<const char*>(text),
                        static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
                }
                taken += sizeof(std::optional<std::string>) + (row.back() ? row.back()->size() : 0);
            }
            if (taken > recordsBound) {
                throwResultTooLarge(recordsBound, QueryingProgram::makedb);
            }
        }
    } collector;
    if (!stepStatement(connection, sql, Parameters(parameters.begin(), parameters.end()),
                       collector)) {
        fail(connection);
    }
    return std::move(collector.rows);
}

}  // namespace Vexo::makedb
