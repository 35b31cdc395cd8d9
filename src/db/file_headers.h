#pragma once

// What the first bytes of a database file and of its write-ahead log say.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Vexo {

// The 16 bytes every SQLite database file begins with.
inline constexpr std::string_view databaseHeader("SQLite format 3\0", 16);

// The first `size` bytes of a file; fewer when it is shorter or cannot be read. For a write-ahead
// log, on which SQLite holds no lock of the file's own, and for a file that is no database.
std::string firstBytes(const std::string& path, std::size_t size);

// What a database file's header says: its page size (0 when the file has no such header) and
// whether it is in rollback-journal mode.
struct DatabaseHeader {
    std::uint32_t pageSize = 0;
    bool rollbackMode = false;
};
DatabaseHeader readDatabaseHeader(const std::string& database);

// Whether the file begins with the header of a write-ahead log of pages of `pageSize`, as SQLite
// checks it before it reads a log.
bool isWalOfPageSize(const std::string& wal, std::uint32_t pageSize);

}  // namespace Vexo
