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

// The page size in a database file's header, or 0 when the file has no such header.
std::uint32_t databasePageSize(const std::string& database);

// Whether the file begins with the header of a write-ahead log of pages of `pageSize`, as SQLite
// checks it before it reads a log.
bool isWalOfPageSize(const std::string& wal, std::uint32_t pageSize);

// Whether the database file's header says rollback-journal mode.
bool inRollbackMode(const std::string& database);

}  // namespace Vexo
