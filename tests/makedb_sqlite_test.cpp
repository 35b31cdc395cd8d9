// vexo-makedb's open of a database made elsewhere, in-process: the bound on SQLite's heap that
// its open sets for the whole process lasts as long as the connection, and no longer.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "db/database.h"
#include "sqlite/makedb_sqlite.h"

namespace Vexo::makedb {
namespace {

namespace fs = std::filesystem;

TEST(ReadConnection, BoundsTheHeapWhileOpenAndNoLonger) {
    const fs::path folder =
        fs::temp_directory_path() /
        ("vexo-read-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder);
    const std::string made = (folder / "made.db").string();
    {
        const Connection writing = openForWriting(":memory:");
        execute(writing.get(), "VACUUM INTO '" + made + "'");
    }
    const sqlite3_int64 hard = sqlite3_hard_heap_limit64(-1);
    const sqlite3_int64 soft = sqlite3_soft_heap_limit64(-1);
    {
        const ReadConnection reading(made);
        execute(reading.get(), "SELECT count(*) FROM sqlite_schema");
        EXPECT_EQ(sqlite3_hard_heap_limit64(-1), minimumHeapLimit);
        EXPECT_EQ(sqlite3_soft_heap_limit64(-1), minimumHeapLimit);
    }
    EXPECT_EQ(sqlite3_hard_heap_limit64(-1), hard);
    EXPECT_EQ(sqlite3_soft_heap_limit64(-1), soft);
    // An open that fails once the bound is set leaves it as it was too.
    EXPECT_THROW(ReadConnection((folder / "missing.db").string()), SqlError);
    EXPECT_EQ(sqlite3_hard_heap_limit64(-1), hard);
    EXPECT_EQ(sqlite3_soft_heap_limit64(-1), soft);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace Vexo::makedb
