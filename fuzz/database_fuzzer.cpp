// Arbitrary bytes as the database file, read by the program's three queries and formatted by
// its reports.
//
// Checked on every input:
// - the players query either returns or throws a runtime_error whose message starts with
//   "SQL error: ", and nothing else escapes;
// - a match query never throws; when it logs, it logs one line, "Error while executing query:
//   SQL error: ...", and returns nothing;
// - texts hold no NUL byte, and every formatted block ends with the separator line;
// - the file's bytes are the same after the queries as before.

#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "db/database.h"
#include "db/queries.h"
#include "fuzz_support.h"
#include "report/match_report.h"
#include "report/players_report.h"

using namespace Vexo;

namespace {

std::filesystem::path folder;
std::filesystem::path file;
int logFile = -1;

void removeFiles() {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::remove(file.string() + suffix);
    }
}

// The log of the queries goes into a memory file while they run, so that it can be checked
// (and so that millions of "file is not a database" lines do not flood the terminal).
class CapturedLog {
public:
    CapturedLog() {
        std::fflush(stderr);
        saved = ::dup(2);
        ::ftruncate(logFile, 0);
        ::lseek(logFile, 0, SEEK_SET);
        ::dup2(logFile, 2);
    }
    ~CapturedLog() { release(); }

    std::vector<std::string> lines() {
        release();
        std::string text(static_cast<std::size_t>(::lseek(logFile, 0, SEEK_END)), '\0');
        VEXO_FUZZ_CHECK(::pread(logFile, text.data(), text.size(), 0) ==
                        static_cast<ssize_t>(text.size()));
        std::vector<std::string> result;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            VEXO_FUZZ_CHECK(end != std::string::npos);
            // A time stamp precedes the level, in whatever form it takes.
            const std::size_t level = text.find(" [ERROR] ", start);
            VEXO_FUZZ_CHECK(level != std::string::npos && level > start && level < end);
            result.push_back(text.substr(level + 1, end - level - 1));
            start = end + 1;
        }
        return result;
    }

private:
    void release() {
        if (saved >= 0) {
            std::fflush(stderr);
            ::dup2(saved, 2);
            ::close(saved);
            saved = -1;
        }
    }
    int saved = -1;
};

void checkText(const std::string& text) {
    VEXO_FUZZ_CHECK(text.find('\0') == std::string::npos);
}

template <typename Record, typename Query, typename Format>
void checkMatchQuery(Query query, Format appendBlock) {
    CapturedLog log;
    const ResultList<Record> records = query("Cup");
    const std::vector<std::string> lines = log.lines();
    VEXO_FUZZ_CHECK(lines.size() <= 1);
    if (!lines.empty()) {
        VEXO_FUZZ_CHECK(records.empty());
        VEXO_FUZZ_CHECK(lines[0].starts_with("[ERROR] Error while executing query: SQL error: "));
    }
    for (const Record& record : records) {
        std::string block;
        appendBlock(block, record);
        checkText(std::string(record.text(record.fullName)));
        VEXO_FUZZ_CHECK(block.ends_with("\n-----\n"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = std::filesystem::temp_directory_path() /
             ("vexo-fuzz-database-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    file = folder / "diving.db";
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    logFile = ::memfd_create("vexo-log", 0);
    VEXO_FUZZ_CHECK(logFile >= 0);
    // The process-wide database is opened once, from beside the fuzzer; every input then gets
    // a database of its own in its place (its connection, bounds and read state), as a run of
    // its own would.
    getDatabase()->connection.reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    removeFiles();
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        VEXO_FUZZ_CHECK(out != nullptr);
        VEXO_FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size());
        VEXO_FUZZ_CHECK(std::fclose(out) == 0);
    }

    Database* const database = getDatabase();
    {
        CapturedLog log;
        *database = openDatabase(file.c_str());
        // Arbitrary bytes are no reason for the open itself to fail: SQLite looks at them
        // at the first statement.
        VEXO_FUZZ_CHECK(log.lines().empty());
    }
    VEXO_FUZZ_CHECK(database->connection != nullptr);

    try {
        for (const Player& player : queryPlayers()) {
            std::string block;
            appendPlayerBlock(block, player);
            std::size_t textBytes = 0;
            for (const TextField* text :
                 {&player.lastName, &player.firstName, &player.gender, &player.country}) {
                checkText(std::string(player.text(*text)));
                textBytes += text->length;
            }
            VEXO_FUZZ_CHECK(block.size() == 35 + textBytes);
        }
    } catch (const std::runtime_error& error) {
        VEXO_FUZZ_CHECK(std::string_view(error.what()).starts_with("SQL error: "));
    }
    checkMatchQuery<MatchResult>(queryMatchResults, appendMatchResultBlock);
    checkMatchQuery<MatchResultDetail>(queryMatchResultDetails, appendMatchResultDetailBlock);

    // The program never closes its connection, so the file is compared while it is still open.
    VEXO_FUZZ_CHECK(fuzzing::readBytes(file) == bytes);

    // Every statement was finalized on its way out, or the close would fail.
    VEXO_FUZZ_CHECK(sqlite3_next_stmt(database->connection.get(), nullptr) == nullptr);
    VEXO_FUZZ_CHECK(sqlite3_close(database->connection.release()) == SQLITE_OK);
    return 0;
}
