#include "db/file_layer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/file_headers.h"
#include "db/lock_wait.h"
#include "platform/files.h"

namespace Vexo {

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

int accessFile(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    const int status = below(vfs)->xAccess(below(vfs), name, flags, result);
    if (status == SQLITE_OK && *result != 0 && guarded(vfs) && flags == SQLITE_ACCESS_EXISTS) {
        if (const std::optional<std::string> database = databaseOfLog(name)) {
            if (const DatabaseHeader header = readDatabaseHeader(*database);
                header.rollbackMode && !isWalOfPageSize(name, header.pageSize)) {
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

}  // namespace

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

}  // namespace Vexo
