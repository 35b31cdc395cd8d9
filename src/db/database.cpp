#include "db/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>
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

namespace {

std::uint64_t heldBytes(const std::string& file) {
    return std::min(platform::fileSize(file), platform::allocatedSize(file));
}

}  // namespace

std::uint64_t databaseFileBytes(const std::string& database, const std::string& wal) {
    std::uint64_t bytes = heldBytes(database);
    if (isWalOfPageSize(wal, databasePageSize(database))) {
        bytes += heldBytes(wal);
    }
    return bytes;
}

bool LockWait::serve(sqlite3* connection) {
    return sqlite3_busy_handler(connection, onBusy, this) == SQLITE_OK;
}

std::chrono::microseconds LockWait::sleep(std::chrono::microseconds asked) {
    const auto left = length - waited;
    if (left <= std::chrono::steady_clock::duration::zero() ||
        asked <= std::chrono::microseconds::zero()) {
        return std::chrono::microseconds::zero();
    }
    const auto sleep = std::min(asked, std::chrono::ceil<std::chrono::microseconds>(left));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(sleep);
    // A system that wakes early (Windows sleeps in whole ticks) still counts what was asked, so
    // that the wait ends after its length however the sleeps fall.
    waited += std::max<std::chrono::steady_clock::duration>(
        std::chrono::steady_clock::now() - start, sleep);
    return sleep;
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
    self.sleep(step);
    return 1;
}

LockWait& runLockWait() {
    static LockWait wait(lockWait);
    return wait;
}

namespace {

// The file layer of every connection that openDatabase makes: SQLite's own, with its sleeps
// taken out of the run's wait. SQLite sleeps where no busy handler sees it: between the
// retries of a read of a write-ahead log whose read marks another program holds (about 10 s
// per statement), and on Windows twice for 1 ms in each lock that meets a writer's (before
// every statement, once the wait is spent). The first comes through the layer's xSleep, which
// here sleeps only what the run has left; the second is kept from happening: a lock that would
// meet a writer's fails at once, as a busy database, and the busy handler waits instead.
//
// The guarded layer, of files made elsewhere, also keeps SQLite from changing the files beside
// the database: it tells of no -wal beside a database in rollback-journal mode whose -wal holds
// no log of it (SQLite would take the database into write-ahead-log mode and make a -shm), and
// it deletes no -wal (SQLite deletes the log of a database that has no pages).
struct WaitingLayer {
    sqlite3_vfs vfs{};
    sqlite3_vfs* below = nullptr;
    bool guarded = false;
    std::string name;
};

sqlite3_vfs* below(sqlite3_vfs* vfs) {
    return static_cast<WaitingLayer*>(vfs->pAppData)->below;
}

bool guarded(sqlite3_vfs* vfs) {
    return static_cast<WaitingLayer*>(vfs->pAppData)->guarded;
}

// The database whose write-ahead log `name` would be; nothing for any other file.
std::optional<std::string> databaseOfLog(const char* name) {
    const std::string_view file(name != nullptr ? name : "");
    if (!file.ends_with("-wal")) {
        return std::nullopt;
    }
    return std::string(file.substr(0, file.size() - 4));
}

// Whether the database file's header says rollback-journal mode (its format bytes at 18 and 19
// are 1; 2 is write-ahead-log mode).
bool inRollbackMode(const std::string& database) {
    const std::string header = databaseBytes(database, 100);
    return header.size() == 100 &&
           header.compare(0, 16, std::string_view("SQLite format 3\0", 16)) == 0 &&
           header[18] == 1 && header[19] == 1;
}

int accessFile(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    const int status = below(vfs)->xAccess(below(vfs), name, flags, result);
    if (status == SQLITE_OK && *result != 0 && guarded(vfs) && flags == SQLITE_ACCESS_EXISTS) {
        if (const std::optional<std::string> database = databaseOfLog(name)) {
            if (inRollbackMode(*database) && !isWalOfPageSize(name, databasePageSize(*database))) {
                *result = 0;
            }
        }
    }
    return status;
}

int deleteFile(sqlite3_vfs* vfs, const char* name, int syncFolder) {
    if (guarded(vfs) && databaseOfLog(name)) {
        return SQLITE_IOERR_DELETE;
    }
    return below(vfs)->xDelete(below(vfs), name, syncFolder);
}

int sleepWithinWait(sqlite3_vfs*, int microseconds) {
    return static_cast<int>(runLockWait().sleep(std::chrono::microseconds(microseconds)).count());
}

#ifdef _WIN32
// A file of the layer: SQLite's own file right behind this header.
struct WaitingFile {
    sqlite3_file base;
    sqlite3_file* own() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
static_assert(sizeof(WaitingFile) % alignof(void*) == 0);

sqlite3_file* own(sqlite3_file* file) {
    return reinterpret_cast<WaitingFile*>(file)->own();
}

// SQLite's pending byte: its Windows layer locks it, shared for a read lock and exclusive for
// the write lock, and retries with a sleep while another program holds it.
constexpr std::uint64_t pendingByte = 0x40000000;

int lockFile(sqlite3_file* file, int level) {
    sqlite3_file* const real = own(file);
    int held = SQLITE_LOCK_NONE;
    void* handle = nullptr;
    const bool takesPending =
        level == SQLITE_LOCK_SHARED ||
        (level == SQLITE_LOCK_EXCLUSIVE &&
         real->pMethods->xFileControl(real, SQLITE_FCNTL_LOCKSTATE, &held) == SQLITE_OK &&
         held == SQLITE_LOCK_RESERVED);
    if (takesPending &&
        real->pMethods->xFileControl(real, SQLITE_FCNTL_WIN32_GET_HANDLE, &handle) == SQLITE_OK &&
        platform::byteLockedElsewhere(handle, pendingByte, level == SQLITE_LOCK_EXCLUSIVE)) {
        return SQLITE_BUSY;
    }
    return real->pMethods->xLock(real, level);
}

// The rest is SQLite's own.
int closeFile(sqlite3_file* f) {
    return own(f)->pMethods->xClose(own(f));
}
int readFile(sqlite3_file* f, void* data, int size, sqlite3_int64 at) {
    return own(f)->pMethods->xRead(own(f), data, size, at);
}
int writeFile(sqlite3_file* f, const void* data, int size, sqlite3_int64 at) {
    return own(f)->pMethods->xWrite(own(f), data, size, at);
}
int truncateFile(sqlite3_file* f, sqlite3_int64 size) {
    return own(f)->pMethods->xTruncate(own(f), size);
}
int syncFile(sqlite3_file* f, int flags) {
    return own(f)->pMethods->xSync(own(f), flags);
}
int sizeOfFile(sqlite3_file* f, sqlite3_int64* size) {
    return own(f)->pMethods->xFileSize(own(f), size);
}
int unlockFile(sqlite3_file* f, int level) {
    return own(f)->pMethods->xUnlock(own(f), level);
}
int checkReserved(sqlite3_file* f, int* result) {
    return own(f)->pMethods->xCheckReservedLock(own(f), result);
}
int controlFile(sqlite3_file* f, int op, void* argument) {
    return own(f)->pMethods->xFileControl(own(f), op, argument);
}
int sectorSize(sqlite3_file* f) {
    return own(f)->pMethods->xSectorSize(own(f));
}
int deviceCharacteristics(sqlite3_file* f) {
    return own(f)->pMethods->xDeviceCharacteristics(own(f));
}
int mapShared(sqlite3_file* f, int region, int size, int extend, void volatile** mapped) {
    return own(f)->pMethods->xShmMap(own(f), region, size, extend, mapped);
}
int lockShared(sqlite3_file* f, int offset, int count, int flags) {
    return own(f)->pMethods->xShmLock(own(f), offset, count, flags);
}
void barrierShared(sqlite3_file* f) {
    own(f)->pMethods->xShmBarrier(own(f));
}
int unmapShared(sqlite3_file* f, int deleting) {
    return own(f)->pMethods->xShmUnmap(own(f), deleting);
}
int fetchFile(sqlite3_file* f, sqlite3_int64 at, int size, void** pages) {
    return own(f)->pMethods->xFetch(own(f), at, size, pages);
}
int unfetchFile(sqlite3_file* f, sqlite3_int64 at, void* pages) {
    return own(f)->pMethods->xUnfetch(own(f), at, pages);
}

// One table per version of SQLite's methods, so that SQLite asks of the layer's file exactly
// what the file below has.
const sqlite3_io_methods* methodsOfVersion(int version) {
    static const auto make = [](int of) {
        sqlite3_io_methods methods{};
        methods.iVersion = of;
        methods.xClose = closeFile;
        methods.xRead = readFile;
        methods.xWrite = writeFile;
        methods.xTruncate = truncateFile;
        methods.xSync = syncFile;
        methods.xFileSize = sizeOfFile;
        methods.xLock = lockFile;
        methods.xUnlock = unlockFile;
        methods.xCheckReservedLock = checkReserved;
        methods.xFileControl = controlFile;
        methods.xSectorSize = sectorSize;
        methods.xDeviceCharacteristics = deviceCharacteristics;
        if (of >= 2) {
            methods.xShmMap = mapShared;
            methods.xShmLock = lockShared;
            methods.xShmBarrier = barrierShared;
            methods.xShmUnmap = unmapShared;
        }
        if (of >= 3) {
            methods.xFetch = fetchFile;
            methods.xUnfetch = unfetchFile;
        }
        return methods;
    };
    static const sqlite3_io_methods versions[] = {make(1), make(2), make(3)};
    return &versions[std::clamp(version, 1, 3) - 1];
}

int openFile(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* opened) {
    sqlite3_file* const real = reinterpret_cast<WaitingFile*>(file)->own();
    const int status = below(vfs)->xOpen(below(vfs), name, real, flags, opened);
    file->pMethods =
        real->pMethods != nullptr ? methodsOfVersion(real->pMethods->iVersion) : nullptr;
    return status;
}
#else
int openFile(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* opened) {
    return below(vfs)->xOpen(below(vfs), name, file, flags, opened);
}
#endif

// The rest of a layer is SQLite's own layer, which reads data of its own and is handed itself.
void forwardToOwnLayer(sqlite3_vfs& vfs) {
    vfs.xFullPathname = [](sqlite3_vfs* self, const char* name, int size, char* full) {
        return below(self)->xFullPathname(below(self), name, size, full);
    };
    vfs.xDlOpen = [](sqlite3_vfs* self, const char* name) {
        return below(self)->xDlOpen(below(self), name);
    };
    vfs.xDlError = [](sqlite3_vfs* self, int size, char* text) {
        below(self)->xDlError(below(self), size, text);
    };
    vfs.xDlSym = [](sqlite3_vfs* self, void* library, const char* symbol) {
        return below(self)->xDlSym(below(self), library, symbol);
    };
    vfs.xDlClose = [](sqlite3_vfs* self, void* library) {
        below(self)->xDlClose(below(self), library);
    };
    vfs.xRandomness = [](sqlite3_vfs* self, int size, char* bytes) {
        return below(self)->xRandomness(below(self), size, bytes);
    };
    vfs.xCurrentTime = [](sqlite3_vfs* self, double* now) {
        return below(self)->xCurrentTime(below(self), now);
    };
    vfs.xGetLastError = [](sqlite3_vfs* self, int size, char* text) {
        return below(self)->xGetLastError(below(self), size, text);
    };
    vfs.xCurrentTimeInt64 = [](sqlite3_vfs* self, sqlite3_int64* now) {
        return below(self)->xCurrentTimeInt64(below(self), now);
    };
    vfs.xSetSystemCall = [](sqlite3_vfs* self, const char* name, sqlite3_syscall_ptr call) {
        return below(self)->xSetSystemCall(below(self), name, call);
    };
    vfs.xGetSystemCall = [](sqlite3_vfs* self, const char* name) {
        return below(self)->xGetSystemCall(below(self), name);
    };
    vfs.xNextSystemCall = [](sqlite3_vfs* self, const char* name) {
        return below(self)->xNextSystemCall(below(self), name);
    };
}

// The layers, made and registered once; the name of the one asked for, for sqlite3_open_v2.
const char* waitingLayer(bool guard) {
    static const auto make = [](bool guarding) {
        auto* layer = new WaitingLayer;
        sqlite3_vfs* const own = sqlite3_vfs_find(nullptr);
        layer->below = own;
        layer->guarded = guarding;
        layer->name = guarding ? "vexo-guarded" : "vexo-waiting";
        if (own == nullptr) {
            return layer;
        }
        sqlite3_vfs& vfs = layer->vfs;
        vfs = *own;
        vfs.pNext = nullptr;
        vfs.zName = layer->name.c_str();
        vfs.pAppData = layer;
        vfs.xAccess = accessFile;
        vfs.xDelete = deleteFile;
        vfs.xSleep = sleepWithinWait;
        vfs.xOpen = openFile;
#ifdef _WIN32
        vfs.szOsFile = static_cast<int>(sizeof(WaitingFile)) + own->szOsFile;
#endif
        forwardToOwnLayer(vfs);
        sqlite3_vfs_register(&vfs, 0);
        return layer;
    };
    static WaitingLayer* const layers[] = {make(false), make(true)};
    const WaitingLayer* const layer = layers[guard ? 1 : 0];
    return layer->below != nullptr ? layer->name.c_str() : nullptr;
}

}  // namespace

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
    // SQLite deletes the -wal of a database that has no pages at its first read, and the
    // committed rows with it: a -wal beside a database that is not there or empty is somebody's
    // log (a copy that lost its database, a database being replaced), and is left to them.
    if (!files.empty() && platform::fileSize(files[0]) == 0 &&
        platform::fileKind(files[2]) != platform::FileKind::missing) {
        return emptyBesideLogMessage(files[0], files[2]);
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
                                       openFlags(options), waitingLayer(options.madeElsewhere));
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
        const std::vector<std::string> files = databaseFiles(path);
        // The log left alone is no failure of the open: the line says what was found.
        const bool logBeside =
            files.size() > 2 && failure == emptyBesideLogMessage(files[0], files[2]);
        logError(logBeside ? failure : "Can't open database: " + failure);
    }
    return database;
}

std::string emptyBesideLogMessage(const std::string& database, const std::string& wal) {
    return platform::splitPath(database).second + " is empty but " +
           platform::splitPath(wal).second + " is beside it: the log is left as it is";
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
    if (begun && database.answered && openSnapshot(connection, database.snapshot.get())) {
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
    if (!database.answered) {
        database.firstVersion = version;
        database.snapshot = takeSnapshot(connection);
    } else if (*version != *database.firstVersion) {
        database.refusal = databaseChangedMessage;
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void keepAnsweredState(Database& database) {
    if (database.firstVersion) {
        database.answered = true;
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
