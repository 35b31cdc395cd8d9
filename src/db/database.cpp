#include "db/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "common/sqlite.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace Vexo {

std::string databasePathFor(std::string_view executablePath, char separator) {
    std::string path(executablePath.substr(0, executablePath.rfind(separator)));
    for (const char* part : {"src", "data", "diving.db"}) {
        path += separator;
        path += part;
    }
    return path;
}

std::string buildDatabasePath(
    const std::function<std::optional<std::string>()>& executablePathLookup) {
    if (const std::optional<std::string> executable = executablePathLookup()) {
        return databasePathFor(*executable, platform::pathSeparator);
    }
    return {};
}

const char* buildDatabasePath() {
    static const std::string path = buildDatabasePath(platform::executablePath);
    return path.c_str();
}

const char* const databasePath = buildDatabasePath();

std::vector<std::string> databaseFiles(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    const std::string file = platform::databaseFileName(path);
    return {file, file + "-journal", file + "-wal", file + "-shm"};
}

Limits limitsFor(std::uint64_t fileBytes, std::uint64_t physicalMemory) {
    // No file of a terabyte is opened on the machines this runs on; the cap keeps the products
    // within 64 bits.
    const std::uint64_t bytes = std::min(fileBytes, std::uint64_t{1} << 40);
    Limits limits;
    limits.heap = std::max(limits.heap, static_cast<std::int64_t>(bytes * heapPerFileByte));
    limits.records = std::max(limits.records, static_cast<std::size_t>(bytes * recordsPerFileByte));
    if (physicalMemory != 0) {
        const std::uint64_t memory = std::min(physicalMemory, std::uint64_t{1} << 50);
        limits.heap = std::min(limits.heap, static_cast<std::int64_t>(memory / 2));
        limits.records = std::min(limits.records, static_cast<std::size_t>(memory));
    }
    return limits;
}

namespace {

// The first `size` bytes of a file; fewer when it is shorter or cannot be read. For a write-ahead
// log, on which SQLite holds no lock of the file's own.
std::string leadingBytes(const std::string& path, std::size_t size) {
    std::string bytes(size, '\0');
    std::FILE* const file = platform::openFile(path, "rb");
    if (file == nullptr) {
        return {};
    }
    bytes.resize(std::fread(bytes.data(), 1, size, file));
    std::fclose(file);
    return bytes;
}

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

// The page size in a database file's header, or 0 when the file has no such header. The two
// bytes at 16 hold it, 1 standing for 65536.
std::uint32_t databasePageSize(const std::string& database) {
    const std::string header = databaseBytes(database, 100);
    if (header.size() < 100 ||
        header.compare(0, 16, std::string_view("SQLite format 3\0", 16)) != 0) {
        return 0;
    }
    const std::uint32_t size = bigEndian(header, 16, 2);
    return size == 1 ? 65536 : size;
}

// Whether the file begins with the header of a write-ahead log of pages of `pageSize`, as SQLite
// checks it before it reads a log: the magic number (its last bit says in which byte order the
// checksums read the words), the log format 3007000, the page size, and the checksum of the
// first 24 bytes in the last 8.
bool isWalOfPageSize(const std::string& wal, std::uint32_t pageSize) {
    const std::string header = leadingBytes(wal, 32);
    if (header.size() < 32 || pageSize == 0) {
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

}  // namespace

std::uint64_t databaseFileBytes(const std::string& database, const std::string& wal) {
    std::uint64_t bytes = platform::allocatedSize(database);
    if (isWalOfPageSize(wal, databasePageSize(database))) {
        bytes += platform::allocatedSize(wal);
    }
    return bytes;
}

bool LockWait::serve(sqlite3* connection) {
    return sqlite3_busy_handler(connection, onBusy, this) == SQLITE_OK;
}

int LockWait::onBusy(void* wait, int count) {
    LockWait& self = *static_cast<LockWait*>(wait);
    const auto left = self.length - self.waited;
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    // Short steps first, as a writer's lock is mostly let go within milliseconds, then steps of
    // 100 ms; never past what the run has left.
    constexpr int steps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const std::chrono::milliseconds step(
        steps[std::min<std::size_t>(static_cast<std::size_t>(count), std::size(steps) - 1)]);
    const auto sleep = std::max(std::chrono::milliseconds(1),
                                std::min(step, std::chrono::ceil<std::chrono::milliseconds>(left)));
    const auto start = std::chrono::steady_clock::now();
    sqlite3_sleep(static_cast<int>(sleep.count()));
    self.waited += std::chrono::steady_clock::now() - start;
    return 1;
}

LockWait& runLockWait() {
    static LockWait wait(lockWait);
    return wait;
}

#ifdef VEXO_SQLITE_SNAPSHOT
const bool keepsSnapshots = true;
#else
const bool keepsSnapshots = false;
#endif

namespace {

// SQLite opens the journal of a database that looks interrupted before anything else, and a
// FIFO there would hold that open for ever; a folder or a device is no journal either.
std::optional<std::string> irregularDatabaseFile(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (platform::fileKind(file) == platform::FileKind::other) {
            return file;
        }
    }
    return std::nullopt;
}

// What a file from elsewhere may not do to the program that reads it, none of which a real
// competition database needs:
// - temp_store = MEMORY: sorts and temporary tables stay in memory, where the heap limit holds
//   them, and never fill the disk;
// - SQLITE_DBCONFIG_DEFENSIVE: no statement may write the schema or the file's pages directly;
// - trusted_schema off: views, triggers and indexes of the file may only call functions that
//   have no effect outside the query.
bool applyDefences(sqlite3* connection) {
    return sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) == SQLITE_OK &&
           sqlite3_db_config(connection, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) == SQLITE_OK &&
           sqlite3_exec(connection, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) ==
               SQLITE_OK;
}

int openFlags(const OpenOptions& options) {
    if (options.readOnly) {
        return SQLITE_OPEN_READONLY;
    }
    return SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0);
}

// The guard of a file made elsewhere, before SQLite touches it: the reason it is refused, or
// nothing, with the run's bounds set from the database as the run found it.
std::optional<std::string> guardFiles(const std::string& path, Database& database) {
    const std::vector<std::string> files = databaseFiles(path);
    if (const std::optional<std::string> irregular = irregularDatabaseFile(files)) {
        return *irregular + " is not a regular file";
    }
    database.fileBytes = files.empty() ? 0 : databaseFileBytes(files[0], files[2]);
    database.limits = limitsFor(database.fileBytes, platform::physicalMemory());
    sqlite3_hard_heap_limit64(database.limits.heap);
    return std::nullopt;
}

}  // namespace

Database openDatabase(const std::string& path, const OpenOptions& options, std::string& failure) {
    configureSqlite();
    Database database;
    failure.clear();
    if (options.madeElsewhere) {
        if (std::optional<std::string> refused = guardFiles(path, database)) {
            failure = std::move(*refused);
            return database;
        }
    }
    sqlite3* opened = nullptr;
    const int status = sqlite3_open_v2(platform::sqliteFileName(path).c_str(), &opened,
                                       openFlags(options), nullptr);
    database.connection.reset(opened);
    if (status != SQLITE_OK || (options.madeElsewhere && !applyDefences(opened)) ||
        !runLockWait().serve(opened)) {
        // sqlite3_errmsg gives SQLite's text for a connection it could not even make, too.
        failure = sqlite3_errmsg(opened);
        database.connection.reset();
    }
    return database;
}

Database openDatabase(const char* path) {
    std::string failure;
    Database database = openDatabase(path, answeringOptions, failure);
    if (!database.connection) {
        logError("Can't open database: " + failure);
    }
    return database;
}

namespace {

// The process-wide database once a query has opened it. Never destroyed: the connection stays
// open until the process ends.
Database* openedDatabase = nullptr;

}  // namespace

namespace {

// PRAGMA data_version as the connection sees it, beginning the read of the transaction that is
// open; nothing when it cannot be read.
std::optional<long long> dataVersion(sqlite3* connection) {
    const Statement statement = prepareStatement(connection, "PRAGMA data_version");
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
        return std::nullopt;
    }
    return sqlite3_column_int64(statement.get(), 0);
}

#ifdef VEXO_SQLITE_SNAPSHOT
// The state the open transaction reads; none outside write-ahead-log mode.
std::shared_ptr<sqlite3_snapshot> takeSnapshot(sqlite3* connection) {
    sqlite3_snapshot* snapshot = nullptr;
    if (sqlite3_snapshot_get(connection, "main", &snapshot) != SQLITE_OK) {
        return nullptr;
    }
    return std::shared_ptr<sqlite3_snapshot>(snapshot, sqlite3_snapshot_free);
}

// Sets the transaction just begun to read `snapshot`; false when SQLite no longer has that state
// (a checkpoint wrote it into the database and the log began anew).
bool openSnapshot(sqlite3* connection, sqlite3_snapshot* snapshot) {
    return snapshot != nullptr && sqlite3_snapshot_open(connection, "main", snapshot) == SQLITE_OK;
}
#else
std::shared_ptr<sqlite3_snapshot> takeSnapshot(sqlite3*) {
    return nullptr;
}
bool openSnapshot(sqlite3*, sqlite3_snapshot*) {
    return false;
}
#endif

}  // namespace

void beginReading(Database& database) {
    sqlite3* const connection = database.connection.get();
    if (connection == nullptr || database.refusal == databaseChangedMessage ||
        sqlite3_get_autocommit(connection) == 0) {
        return;
    }
    database.refusal.clear();
    // A deferred BEGIN takes no lock; the first read below does.
    const bool begun = sqlite3_exec(connection, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (begun && database.firstVersion && openSnapshot(connection, database.snapshot.get())) {
        return;
    }
    const std::optional<long long> version =
        begun ? dataVersion(connection) : std::optional<long long>();
    if (!version) {
        // Whatever the query would read now is no state the run knows: it fails with SQLite's
        // reason, and the next query begins again.
        database.refusal = std::string("SQL error: ") + sqlite3_errmsg(connection);
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    if (!database.firstVersion) {
        database.firstVersion = version;
        database.snapshot = takeSnapshot(connection);
    } else if (*version != *database.firstVersion) {
        database.refusal = databaseChangedMessage;
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

Database* getDatabase() {
    if (openedDatabase == nullptr) {
        openedDatabase = new Database(openDatabase(databasePath));
    }
    beginReading(*openedDatabase);
    return openedDatabase;
}

void finishReading() {
    if (openedDatabase != nullptr && openedDatabase->connection &&
        sqlite3_get_autocommit(openedDatabase->connection.get()) == 0) {
        // A transaction that only read has nothing to write back: the end only lets go of
        // the lock.
        sqlite3_exec(openedDatabase->connection.get(), "COMMIT", nullptr, nullptr, nullptr);
    }
}

}  // namespace Vexo
