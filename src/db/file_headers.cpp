#include "db/file_headers.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/platform.h"

namespace Vexo {

namespace {

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

// The first `size` bytes of a database file, fewer when it is shorter or cannot be read. Read
// through SQLite's own file layer, not a descriptor of its own: on POSIX a process's locks on a
// file go with the first close of any descriptor of it, and SQLite's layer keeps the descriptor
// open while another connection of the process holds a lock (vexo-makedb --add reads the
// database whose write lock it holds).
std::string databaseBytes(const std::string& database, int size) {
    sqlite3_vfs* const vfs = sqlite3_vfs_find(nullptr);
    const std::unique_ptr<const char, void (*)(sqlite3_filename)> name(
        sqlite3_create_filename(database.c_str(), "", "", 0, nullptr), sqlite3_free_filename);
    const std::unique_ptr<sqlite3_file, void (*)(void*)> file(
        static_cast<sqlite3_file*>(sqlite3_malloc(vfs != nullptr ? vfs->szOsFile : 0)),
        sqlite3_free);
    if (!name || !file) {
        return {};
    }
    std::memset(file.get(), 0, static_cast<std::size_t>(vfs->szOsFile));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    int opened = 0;
    const bool read =
        vfs->xOpen(vfs, name.get(), file.get(), SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB,
                   &opened) == SQLITE_OK &&
        file->pMethods->xRead(file.get(), bytes.data(), size, 0) == SQLITE_OK;
    // Closed even after a failed open, where the open set up its methods.
    if (file->pMethods != nullptr) {
        file->pMethods->xClose(file.get());
    }
    return read ? bytes : std::string();
}

}  // namespace

std::string firstBytes(const std::string& path, std::size_t size) {
    std::string bytes(size, '\0');
    std::FILE* const file = platform::openFile(path, "rb");
    if (file == nullptr) {
        return {};
    }
    bytes.resize(std::fread(bytes.data(), 1, size, file));
    std::fclose(file);
    return bytes;
}

DatabaseHeader readDatabaseHeader(const std::string& database) {
    const std::string header = databaseBytes(database, 100);
    if (header.size() < 100 || !header.starts_with(databaseHeader)) {
        return {};
    }
    // The two bytes at 16 hold the page size, 1 standing for 65536; the format bytes at 18 and
    // 19 are 1 in rollback-journal mode, 2 in write-ahead-log mode.
    const std::uint32_t size = bigEndian(header, 16, 2);
    return {size == 1 ? 65536 : size, header[18] == 1 && header[19] == 1};
}

// Whether the file begins with the header of a write-ahead log of pages of `pageSize`, as SQLite
// checks it before it reads a log: the magic number (its last bit says in which byte order the
// checksums read the words), the log format 3007000, the page size, and the checksum of the
// first 24 bytes in the last 8.
bool isWalOfPageSize(const std::string& wal, std::uint32_t pageSize) {
    if (pageSize == 0) {
        return false;
    }
    const std::string header = firstBytes(wal, 32);
    if (header.size() < 32) {
        return false;
    }
    const std::uint32_t magic = bigEndian(header, 0, 4);
    if ((magic != 0x377f0682 && magic != 0x377f0683) || bigEndian(header, 4, 4) != 3007000 ||
        bigEndian(header, 8, 4) != pageSize) {
        return false;
    }
    const auto word = [&](std::size_t at) {
        const std::uint32_t value = bigEndian(header, at, 4);
        return (magic & 1) != 0 ? value
                                : ((value & 0xff) << 24) | ((value & 0xff00) << 8) |
                                      ((value >> 8) & 0xff00) | (value >> 24);
    };
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    for (std::size_t at = 0; at < 24; at += 8) {
        first += word(at) + second;
        second += word(at + 4) + first;
    }
    return first == bigEndian(header, 24, 4) && second == bigEndian(header, 28, 4);
}

}  // namespace Vexo
