#include "write/database_file.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "db/database.h"
#include "platform/platform.h"
#include "read/results_text.h"

namespace Vexo::makedb {

namespace {

using Clock = std::chrono::steady_clock;

// As long as the run waits for other programs' locks, so that every wait of a run is as long.
constexpr auto lockWait = Vexo::lockWait;
constexpr auto lockPoll = std::chrono::milliseconds(10);

constexpr char buildingSuffix[] = ".building";
constexpr char previousSuffix[] = ".previous";

// The first bytes of a file, as many as it has up to `count`.
std::string firstBytes(const std::string& path, std::size_t count) {
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, Closer> file(platform::openFile(path, "rb"));
    std::string bytes(count, '\0');
    bytes.resize(file ? std::fread(bytes.data(), 1, count, file.get()) : 0);
    return bytes;
}

// What a file that is no database looks like, for the refusal to say so.
std::string lookOf(const std::string& path, const std::string& bytes) {
    if (path.size() >= 4 &&
        foldAsciiCase(std::string_view(path).substr(path.size() - 4)) == ".csv") {
        return "a results file";
    }
    for (const char each : bytes) {
        const auto byte = static_cast<unsigned char>(each);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            return "a file of another kind";
        }
    }
    return "a text file";
}

// Whether `name` is one that a run gives its building file: the prefix alone (as earlier
// versions named it), or the prefix, '-' and the run's number, and maybe '-' and another; or
// that of the copy of the old database the run makes beside it.
bool isBuildingName(const std::string& name, const std::string& prefix) {
    if (!name.starts_with(prefix)) {
        return false;
    }
    std::string_view rest = std::string_view(name).substr(prefix.size());
    if (rest.ends_with(previousSuffix)) {
        rest.remove_suffix(std::char_traits<char>::length(previousSuffix));
    }
    int numbers = 0;
    for (std::size_t at = 0; at < rest.size();) {
        if (rest[at] != '-' || numbers == 2) {
            return false;
        }
        const std::size_t digits = rest.find_first_not_of("0123456789", at + 1);
        const std::size_t end = digits == std::string_view::npos ? rest.size() : digits;
        if (end == at + 1) {
            return false;
        }
        ++numbers;
        at = end;
    }
    return true;
}

void removeWithCompanions(const std::string& file) {
    for (const std::string& made : filesOfBuilding(file)) {
        platform::removeFile(made);
    }
}

}  // namespace

std::vector<std::string> companionsOf(const std::string& database) {
    return {database + "-journal", database + "-wal"};
}

std::optional<std::string> companionLeft(const std::string& database) {
    for (const std::string& companion : companionsOf(database)) {
        if (platform::fileKind(companion) != platform::FileKind::missing) {
            return companion;
        }
    }
    return std::nullopt;
}

std::vector<std::string> filesOfBuilding(const std::string& building) {
    // The WAL's index too: a building file is in WAL mode for a moment when --add keeps the
    // old database's mode.
    std::vector<std::string> files = companionsOf(building);
    files.push_back(building + "-shm");
    files.push_back(building);
    return files;
}

DatabaseWrite::DatabaseWrite(const std::string& output)
    : named(output), real(platform::databaseFileName(output)), lockPath(real + ".lock") {}

DatabaseWrite::~DatabaseWrite() {
    if (!building.empty() && !placed) {
        removeWithCompanions(building);
    }
    release();
}

std::optional<std::string> DatabaseWrite::look() {
    for (const std::string& companion : companionsOf(real)) {
        if (platform::fileKind(companion) == platform::FileKind::other) {
            return escaped(companion) + " is not a regular file";
        }
    }
    switch (platform::fileKind(real)) {
        case platform::FileKind::missing:
            what = Found::missing;
            return std::nullopt;
        case platform::FileKind::other:
            return escaped(named) + " is not a regular file";
        case platform::FileKind::regular:
            break;
    }
    // SQLite takes an empty file for an empty database; anything else has to begin as one.
    const std::string bytes = firstBytes(real, 512);
    if (bytes.empty()) {
        what = Found::empty;
        return std::nullopt;
    }
    if (bytes.starts_with(std::string_view("SQLite format 3\0", 16))) {
        what = Found::database;
        return std::nullopt;
    }
    what = Found::other;
    return escaped(named) + " is " + lookOf(named, bytes) + ", not a database";
}

std::optional<std::string> DatabaseWrite::lock() {
    return lockFile.valid() ? std::nullopt : takeFileLock();
}

std::optional<std::string> DatabaseWrite::begin() {
    if (std::optional<std::string> reason = lock()) {
        return reason;
    }
    // Under the lock OUTPUT is what this run will replace: it may have changed since a look
    // before it.
    if (std::optional<std::string> reason = look()) {
        return reason;
    }
    if (what == Found::database) {
        if (std::optional<std::string> reason = takeDatabaseLock()) {
            return reason;
        }
    } else if (const std::optional<std::string> left = companionLeft(real)) {
        return escaped(*left) + " was found beside " + escaped(named) +
               ", which holds no database for it to belong to";
    }
    step("locked");
    removeStaleBuildingFiles();
    if (!makeBuildingFile()) {
        return "cannot create a new file beside " + escaped(real);
    }
    return std::nullopt;
}

std::optional<std::string> DatabaseWrite::takeFileLock() {
    // Runs of this tool on one OUTPUT take turns at its lock file, whether or not there is a
    // database yet whose own lock would do. A run that removed the lock file just before this
    // one locked it leaves it locking nothing: then the lock is taken again.
    const Clock::time_point until = Clock::now() + lockWait;
    for (;;) {
        platform::FileHandle opened = platform::openForLocking(lockPath, true);
        if (!opened.valid()) {
            return "cannot create " + escaped(lockPath);
        }
        if (platform::tryLockFile(opened.get())) {
            if (platform::identityOf(opened.get()) == platform::identityOf(lockPath)) {
                lockFile = std::move(opened);
                return std::nullopt;
            }
            continue;
        }
        if (Clock::now() >= until) {
            return "another run of vexo-makedb is writing " + escaped(named) +
                   " and holds its lock file " + escaped(lockPath);
        }
        std::this_thread::sleep_for(lockPoll);
    }
}

// Readers and writers in WAL mode share the WAL and its index by OUTPUT's name: the new file
// would take them over from the old one. Out of WAL mode (once nobody else has the file open,
// which vexo's readers have for milliseconds) the old file is written back whole and the two go.
std::optional<std::string> DatabaseWrite::leaveWalMode() {
    const Clock::time_point until = Clock::now() + lockWait;
    sqlite3_busy_timeout(held.get(), 0);
    for (bool waited = false; sqlite3_exec(held.get(), "PRAGMA journal_mode = DELETE", nullptr,
                                           nullptr, nullptr) != SQLITE_OK ||
                              queryRows(held.get(), "PRAGMA journal_mode").at(0).at(0) != "delete";
         waited = true) {
        if (Clock::now() >= until) {
            return "another program keeps " + escaped(named) +
                   " open in WAL mode, past the wait for it";
        }
        if (!waited) {
            step("waiting for readers");
        }
        std::this_thread::sleep_for(lockPoll);
    }
    Vexo::runLockWait().serve(held.get());
    return std::nullopt;
}

std::optional<std::string> DatabaseWrite::takeDatabaseLock() {
    std::string failure;
    try {
        held = openForWriting(real);
        // Reading lets SQLite finish what a writer that died left: a hot journal is rolled
        // back, a WAL is read.
        queryRows(held.get(), "SELECT count(*) FROM sqlite_schema");
        wal = queryRows(held.get(), "PRAGMA journal_mode").at(0).at(0) == "wal";
        if (wal) {
            if (std::optional<std::string> reason = leaveWalMode()) {
                return reason;
            }
        }
        const int status = sqlite3_exec(held.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (status == SQLITE_BUSY) {
            return "another program is writing to " + escaped(named) + " and holds its lock";
        }
        if (status != SQLITE_OK) {
            return "cannot lock " + escaped(named) +
                   " (SQLite: " + escaped(sqlite3_errmsg(held.get())) + ")";
        }
        const std::string journal = real + "-journal";
        if (platform::fileKind(journal) == platform::FileKind::regular) {
            // A journal that is left after the read is no hot one: its writer died before its
            // header was written, and SQLite never plays it back. Holding the write lock shows
            // that no writer is at work on it now, and then it can go, as SQLite's own next
            // commit would remove it.
            platform::removeFile(journal);
        }
    } catch (const SqlError& error) {
        if (sqlite3_errcode(held.get()) == SQLITE_BUSY) {
            return "another program is writing to " + escaped(named) + " and holds its lock";
        }
        failure = error.what();
        const int code = held ? sqlite3_errcode(held.get()) : SQLITE_OK;
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
            damaged = failure;
        }
    }
    if (const std::optional<std::string> left = companionLeft(real)) {
        return escaped(*left) + " was found beside " + escaped(named) + " before the build (" +
               (failure.empty() ? "another program has the database open"
                                : "SQLite: " + escaped(failure)) +
               "), and would be applied to the new database";
    }
    if (!damaged.empty()) {
        // Its write lock, where SQLite can still take one on the file.
        sqlite3_exec(held.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        return std::nullopt;
    }
    if (!failure.empty()) {
        return "cannot open " + escaped(named) + " (SQLite: " + escaped(failure) + ")";
    }
    return std::nullopt;
}

void DatabaseWrite::removeStaleBuildingFiles() const {
    // A building file is its run's while the run holds its lock; one that nobody holds is left
    // by a run that died (or, under the bare name, by a version of the tool before runs had
    // names of their own) and would only take room.
    const auto [folder, name] = platform::splitPath(real);
    const std::string prefix = name + buildingSuffix;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(platform::filePath(folder), error)) {
        const std::u8string entryName = entry.path().filename().u8string();
        const std::string found(entryName.begin(), entryName.end());
        if (!isBuildingName(found, prefix)) {
            continue;
        }
        const std::string path = folder + "/" + found;
        const platform::FileHandle stale = platform::openForLocking(path, false);
        if (stale.valid() && platform::tryLockFile(stale.get())) {
            removeWithCompanions(path);
        }
    }
}

bool DatabaseWrite::makeBuildingFile() {
    // The process's id is no other living run's; a file that a dead run with the same id left
    // is not taken over, another name is.
    const std::string base = real + buildingSuffix + "-" + std::to_string(platform::processId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        platform::FileHandle made = platform::createNewFile(name);
        if (!made.valid()) {
            if (platform::fileKind(name) == platform::FileKind::missing) {
                return false;
            }
            continue;
        }
        building = name;
        if (!platform::tryLockFile(made.get()) || companionLeft(building)) {
            return false;
        }
        buildingLock = std::move(made);
        return true;
    }
    return false;
}

std::optional<std::string> DatabaseWrite::commit(std::vector<std::string>& notes) {
    if (what != Found::missing) {
        switch (platform::keepPermissions(real, building)) {
            case platform::PermissionsKept::all:
                break;
            case platform::PermissionsKept::modeAndGroup:
                notes.push_back("the new " + escaped(named) +
                                " keeps the old one's mode and group, but belongs to this user: "
                                "only the system's administrator can give it to its owner");
                break;
            case platform::PermissionsKept::modeOnly:
                notes.push_back("the new " + escaped(named) +
                                " keeps the old one's mode, but belongs to this user and group: "
                                "only the system's administrator can give it its owner and group");
                break;
            case platform::PermissionsKept::none:
                notes.push_back("the new " + escaped(named) +
                                " could not be given the old one's permissions");
                break;
        }
    }
    // Where no file that SQLite holds open can be renamed, under any of its names (Windows),
    // the old file's lock goes before the copy is kept and the file replaced; the tool's own
    // lock file still keeps its other runs out.
    if (platform::renameNeedsFileClosed && held) {
        sqlite3_exec(held.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        held.reset();
    }
    if (what == Found::database) {
        keptAs = keepPrevious();
        if (keptAs == Kept::nothing) {
            return "cannot keep the old database as " + escaped(previousPath());
        }
    }
    if (!platform::flushFile(building)) {
        return "cannot write the new " + escaped(named) + " to the disk";
    }
    buildingLock.close();
    step("renaming");
    if (const std::optional<std::string> left = companionLeft(real)) {
        return escaped(*left) + " appeared beside " + escaped(named) +
               " while the new database was built";
    }
    if (!platform::replaceFile(building, real)) {
        return "cannot put the new database in the place of " + escaped(named);
    }
    placed = true;
    step("renamed");
    release();
    return std::nullopt;
}

DatabaseWrite::Kept DatabaseWrite::keepPrevious() const {
    // Made under a name of this run's own and then renamed over an older copy, so that
    // OUTPUT.previous is always one whole database. The old file is held under the write lock:
    // a copy of it is one committed state.
    const std::string made = building + previousSuffix;
    platform::removeFile(made);
    Kept how = Kept::linked;
    if (!platform::makeHardLink(real, made)) {
        std::error_code error;
        std::filesystem::copy_file(platform::filePath(real), platform::filePath(made), error);
        if (error || !platform::flushFile(made)) {
            platform::removeFile(made);
            return Kept::nothing;
        }
        how = Kept::copied;
    }
    if (!platform::replaceFile(made, previousPath())) {
        platform::removeFile(made);
        return Kept::nothing;
    }
    return how;
}

void DatabaseWrite::release() {
    if (held) {
        sqlite3_exec(held.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        // A database that stays where it was goes back into the mode it was found in.
        if (wal && !placed) {
            sqlite3_exec(held.get(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        }
        held.reset();
    }
    buildingLock.close();
    if (lockFile.valid()) {
        // Removed while it is still locked, so that no run waits on a file that is gone; an
        // empty file only, which is all this tool ever makes it.
        if (platform::fileSize(lockPath) == 0 &&
            platform::identityOf(lockPath) == platform::identityOf(lockFile.get())) {
            platform::removeFile(lockPath);
        }
        lockFile.close();
    }
}

}  // namespace Vexo::makedb
