// SQLite's own share of an answer: runs vexo's statements for every line of a command file and
// throws the rows away, with nothing cached, formatted or written.
//
//   vexo-bench-floor DATABASE COMMANDS
//
// Each statement is compiled, bound, stepped to the end with every column read as vexo reads it
// (text, or 32-bit integer), and finalized, once per line: that is the least any program has to
// do to answer a line that it has not answered before. The statement texts are vexo's own
// (src/db/statements.h). The allocator is set up as vexo sets it up
// (src/platform/platform_posix.cpp), so that the floor is SQLite's cost and not glibc's habit of
// handing each query's memory back to the system.

#include <sqlite3.h>

#include "common/text.h"
#include "db/statements.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Which columns vexo reads as integers; the others it reads as text.
struct Shape {
    const char* sql;
    int parameters;
    int columns;
    unsigned integerColumns;  // bit i set: column i is read with sqlite3_column_int
};

constexpr Shape players{Vexo::statements::players, 0, 5, 1U << 0};
constexpr Shape plain{Vexo::statements::matchResults, 1, 3, 1U << 1};
constexpr Shape detailed{Vexo::statements::matchResultDetails, 3, 5, 0};

// Keeps the column reads from being optimised away, and lets a caller see that rows came.
std::size_t checksum = 0;

bool run(sqlite3* database, const Shape& shape, std::string_view name) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, shape.sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::cerr << "vexo-bench-floor: " << sqlite3_errmsg(database) << '\n';
        return false;
    }
    // Folded as vexo folds it before binding.
    const std::string folded = Vexo::foldAsciiCase(name);
    for (int i = 1; i <= shape.parameters; ++i) {
        sqlite3_bind_text64(statement, i, folded.data(), folded.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    int stepped;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int column = 0; column < shape.columns; ++column) {
            if ((shape.integerColumns >> column & 1U) != 0) {
                checksum += static_cast<unsigned>(sqlite3_column_int(statement, column));
            } else if (const unsigned char* text = sqlite3_column_text(statement, column)) {
                // vexo copies the text up to its NUL, so it has to find the end too.
                checksum += std::strlen(reinterpret_cast<const char*>(text));
            }
        }
    }
    sqlite3_finalize(statement);
    if (stepped != SQLITE_DONE) {
        std::cerr << "vexo-bench-floor: " << sqlite3_errmsg(database) << '\n';
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::cerr << "usage: vexo-bench-floor DATABASE COMMANDS\n";
        return 2;
    }
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    // SQLite set up as vexo sets it up: one thread, no locking around each call.
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    std::ifstream commands(argv[2], std::ios::binary);
    if (!commands) {
        std::cerr << "vexo-bench-floor: cannot read " << argv[2] << '\n';
        return 1;
    }
    sqlite3* database = nullptr;
    if (sqlite3_open(argv[1], &database) != SQLITE_OK) {
        std::cerr << "vexo-bench-floor: " << sqlite3_errmsg(database) << '\n';
        return 1;
    }
    constexpr std::string_view prefix = "result ";
    constexpr std::string_view suffix = " detail";
    std::string line;
    bool ok = true;
    while (ok && std::getline(commands, line)) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        const std::string_view text = line;
        if (text == "players") {
            ok = run(database, players, {});
        } else if (text.starts_with(prefix)) {
            if (text.size() >= prefix.size() + suffix.size() && text.ends_with(suffix)) {
                ok = run(database, detailed,
                         text.substr(prefix.size(), text.size() - prefix.size() - suffix.size()));
            } else {
                ok = run(database, plain, text.substr(prefix.size()));
            }
        }
    }
    sqlite3_close(database);
    // One number on standard error, so that a run that found no rows shows.
    std::fprintf(stderr, "%zu\n", checksum);
    return ok ? 0 : 1;
}
