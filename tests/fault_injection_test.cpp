// Faults injected in-process, where the operating system cannot easily be made to fail: the
// lookup of the executable's path. The faults that real OS conditions can cause (a file-size
// limit, an address-space limit, a full standard output) are in fault_injection_e2e_test.cpp.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "command/parser.h"
#include "db/database.h"
#include "db/queries.h"
#include "report/output.h"
#include "support/sandbox.h"
#include "support/swapped_connection.h"

namespace Vexo {
namespace {

TEST(ExecutablePathFailure, LeavesTheDatabasePathEmpty) {
    int lookups = 0;
    const std::string path = buildDatabasePath([&]() -> std::optional<std::string> {
        ++lookups;
        return std::nullopt;
    });
    EXPECT_EQ(path, "");
    EXPECT_EQ(lookups, 1);
}

// With no path the program still opens a database: SQLite's private temporary one, which has
// no tables. Every query then fails the way a query on a database without the tables does.
TEST(ExecutablePathFailure, QueriesOnTheEmptyPathFailAsOnADatabaseWithoutTables) {
    getDatabase();  // the real open, with whatever it logs, before anything is captured

    ::testing::internal::CaptureStderr();
    Database opened = openDatabase("");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(opened.connection.get(), nullptr);
    const testing::SwappedConnection swapped(std::move(opened.connection));

    try {
        queryPlayers();
        ADD_FAILURE() << "the players query on the empty path did not fail";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SQL error: no such table: player");
    }

    struct Case {
        const char* line;
        const char* log;
    };
    // Each name once: the reports cache per name, and a cached name would log nothing.
    const Case cases[] = {
        {"result Empty Path Cup",
         "[ERROR] Error while executing query: SQL error: no such table: Match"},
        {"result Empty Path Cup detail",
         "[ERROR] Error while executing query: SQL error: no such table: Match"},
    };
    for (const Case& c : cases) {
        const std::size_t before = outputList().size();
        ::testing::internal::CaptureStderr();
        processCommandLine(c.line);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::logMessages(err), std::vector<std::string>{c.log}) << c.line;
        EXPECT_TRUE(err.ends_with('\n')) << c.line;
        ASSERT_EQ(outputList().size(), before + 1) << c.line;
        EXPECT_EQ(outputList().back(), notAvailableBlock) << c.line;
    }
}

}  // namespace
}  // namespace Vexo
