#include "write/database_file.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "db/database.h"
#include "db/file_headers.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "read/results_text.h"

namespace Vexo::makedb {

namespace {

using Clock = std::chrono::steady_clock;

// As long as the run waits for other programs' locks, so that every wait of a run is as long.
constexpr auto lockWait = Vexo::lockWait;
constexpr auto lockPoll = std::chrono::milliseconds(10);
// Readers of a WAL database let go of it for moments only: the switch out of WAL mode is tried
// again at once.
constexpr auto switchPoll = std::chrono::milliseconds(1);

constexpr char buildingSuffix[] = ".building";
constexpr char previousSuffix[] = ".previous";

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

// A name where the tool wants a regular file and finds something else, named with what it is.
std::string notRegular(const std::string& path, platform::EntryKind kind) {
    switch (kind) {
        case platform::EntryKind::link:
            return escaped(path) + " is a symbolic link, not a regular file";
        case platform::EntryKind::folder:
            return escaped(path) + " is a folder, not a regular file";
        case platform::EntryKind::fifo:
            return escaped(path) + " is a FIFO, not a regular file";
        default:
            return escaped(path) + " is not a regular file";
    }
}

// Why a file could not be made or written beside OUTPUT, in the words the system's error
// deserves; "" where there is nothing more to say.
std::string whyNot(platform::FileError error, const std::string& folderOf) {
    switch (error) {
        case platform::FileError::denied:
            return ": this user may not write in the folder of " + escaped(folderOf);
        case platform::FileError::full:
            return ": the disk is full where " + escaped(folderOf) + " is written";
        default:
            return "";
    }
}

// What the user is told of the new file's permissions where they are not all the old one's.
std::optional<std::string> permissionsNote(platform::PermissionsKept kept,
                                           const std::string& output) {
    switch (kept) {
        case platform::PermissionsKept::all:
            break;
        case platform::PermissionsKept::modeAndGroup:
            return "the new " + escaped(output) +
                   " keeps the old one's mode and group, but belongs to this user: only the "
                   "system's administrator can give it to its owner";
        case platform::PermissionsKept::modeOnly:
            return "the new " + escaped(output) +
                   " keeps the old one's mode, but belongs to this user and group: only the "
                   "system's administrator can give it its owner and group";
        case platform::PermissionsKept::none:
            return "the new " + escaped(output) + " could not be given the old one's permissions";
    }
    return std::nullopt;
}

std::string queryText(sqlite3* connection, const char* sql) {
    try {
        const std::vector<Row> rows = queryRows(connection, sql);
        return rows.empty() || rows[0].empty() ? "" : rows[0][0].value_or("");
    } catch (const SqlError&) {
        return "";
    }
}

bool executeOk(sqlite3* connection, const char* sql) {
    return sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

std::vector<std::string> companionsOf(const std::string& database) {
    std::vector<std::string> companions = companionFiles(database);
    // The log's index holds nothing that SQLite would apply to the database.
    companions.pop_back();
    return companions;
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
    std::vector<std::string> files = companionFiles(building);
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
    // The WAL's index too: SQLite opens it beside a WAL database, and waits on a FIFO there.
    for (const std::string& companion : companionFiles(real)) {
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
        return refuseReplacing();
    }
    if (bytes.starts_with(databaseHeader)) {
        what = Found::database;
        return refuseReplacing();
    }
    what = Found::other;
    return escaped(named) + " is " + lookOf(named, bytes) + ", not a database";
}

// What keeps the write from replacing the file there, known before anything is made: a folder
// where the old database is to be kept, a file that only its owner may replace.
std::optional<std::string> DatabaseWrite::refuseReplacing() const {
    std::vector<std::string> replaced = {real};
    if (what == Found::database) {
        if (platform::entryKindOf(previousPath()) == platform::EntryKind::folder) {
            return escaped(previousPath()) +
                   " is a folder: each write keeps the database it replaces under that name";
        }
        replaced.push_back(previousPath());
    }
    // In a folder with the sticky bit only a file's owner (the folder's, the administrator)
    // may rename it or another file over it: so the rename would fail at the end of the build.
    for (const std::string& file : replaced) {
        if (platform::stickyKeepsOut(file)) {
            const std::string owner = platform::ownerOf(file);
            return escaped(file) + " belongs to " + owner +
                   ", and its folder has the sticky bit (as /tmp has): only " + owner +
                   ", the folder's owner or the administrator may replace it";
        }
    }
    return std::nullopt;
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
    return makeBuildingFile();
}

std::optional<std::string> DatabaseWrite::takeFileLock() {
    // Runs of this tool on one OUTPUT take turns at its lock file, whether or not there is a
    // database yet whose own lock would do. A run that removed the lock file just before this
    // one locked it leaves it locking nothing: then the lock is taken again.
    const Clock::time_point until = Clock::now() + lockWait;
    for (;;) {
        platform::FileHandle opened;
        bool made = false;
        if (std::optional<std::string> reason = openLockFile(opened, made)) {
            return reason;
        }
        if (!opened.valid()) {
            continue;
        }
        if (made) {
            platform::shareLockFile(opened.get(), real);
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

// Opens the lock file, making it where there is none (`made`): never through a link, never
// waiting on a FIFO, and never a file with another name, which no run of this tool made. The
// reason when there is none to take; an invalid handle where it went meanwhile.
std::optional<std::string> DatabaseWrite::openLockFile(platform::FileHandle& opened,
                                                       bool& made) const {
    opened = platform::createNewFile(lockPath);
    made = opened.valid();
    if (made) {
        return std::nullopt;
    }
    if (const platform::FileError error = platform::lastFileError();
        error != platform::FileError::exists) {
        return "cannot create " + escaped(lockPath) + whyNot(error, named);
    }
    opened = platform::openForLocking(lockPath);
    if (!opened.valid()) {
        const platform::FileError error = platform::lastFileError();
        const platform::EntryKind kind = platform::entryKindOf(lockPath);
        if (kind == platform::EntryKind::missing) {
            return std::nullopt;
        }
        if (error == platform::FileError::denied) {
            const std::string owner = platform::ownerOf(lockPath);
            return "cannot open " + escaped(lockPath) +
                   (owner.empty() ? ", " : ", which belongs to " + owner + " and ") +
                   "which this user may not read; unless a run of vexo-makedb is writing " +
                   escaped(named) + ", one that was stopped left it, and " +
                   (platform::stickyKeepsOut(lockPath)
                        ? (owner.empty() ? "its owner" : owner) +
                              " or the administrator can remove it"
                        : "removing it lets the next run make it anew");
        }
        return kind == platform::EntryKind::regular ? "cannot open " + escaped(lockPath)
                                                    : notRegular(lockPath, kind);
    }
    const platform::EntryKind kind = platform::entryKindOf(opened.get());
    if (kind != platform::EntryKind::regular) {
        return notRegular(lockPath, kind);
    }
    if (platform::namesOf(opened.get()) > 1) {
        return escaped(lockPath) +
               " is a second name of another file (a hard link): no lock file vexo-makedb made";
    }
    return std::nullopt;
}

// Readers and writers in WAL mode share the WAL and its index by OUTPUT's name: the new file
// would take them over from the old one. Out of WAL mode (once nobody else has the file open,
// which vexo's readers have for milliseconds) the old file is written back whole and the two
// go; the write lock is taken again at once. SQLite tries the switch once, without its busy
// handler: it is tried again in short steps, for readers that come and go.
std::optional<std::string> DatabaseWrite::leaveWalMode() {
    const std::string before = queryText(held.get(), "PRAGMA data_version");
    const Clock::time_point until = Clock::now() + lockWait;
    sqlite3_busy_timeout(held.get(), 0);
    for (bool waited = false;; waited = true) {
        executeOk(held.get(), "ROLLBACK");
        executeOk(held.get(), "PRAGMA journal_mode = DELETE");
        leftWal = queryText(held.get(), "PRAGMA journal_mode") == "delete";
        // A reader's WAL made meanwhile would take this connection back into WAL mode at its
        // next read, and the new database with it: it is waited for like the reader itself.
        if (leftWal && executeOk(held.get(), "BEGIN IMMEDIATE") &&
            executeOk(held.get(), "SELECT count(*) FROM sqlite_schema") &&
            queryText(held.get(), "PRAGMA journal_mode") == "delete" && !companionLeft(real)) {
            break;
        }
        if (Clock::now() >= until) {
            executeOk(held.get(), "ROLLBACK");
            Vexo::runLockWait().serve(held.get());
            return "other programs kept " + escaped(named) +
                   " open for 5 s (readers or writers that do not let go), and a WAL database "
                   "is replaced only once none has it open";
        }
        if (!waited) {
            step("waiting for readers");
        }
        std::this_thread::sleep_for(switchPoll);
    }
    Vexo::runLockWait().serve(held.get());
    if (copiesOld && queryText(held.get(), "PRAGMA data_version") != before) {
        return "another program wrote to " + escaped(named) +
               " while the new database was built from it, and the new one lacks what it wrote";
    }
    return std::nullopt;
}

// Puts a WAL database that leaveWalMode() took out of WAL mode back into it, waiting for
// readers as long as the switch out did.
void DatabaseWrite::restoreMode() {
    // Tried once: a run that says the mode was not put back keeps its word.
    if (!leftWal || restoreTried) {
        return;
    }
    restoreTried = true;
    try {
        if (!held) {
            held = openForWriting(real);
        }
    } catch (const SqlError&) {
        return;
    }
    executeOk(held.get(), "ROLLBACK");
    // Into WAL mode is a write of the file's header, which waits for readers as any write does.
    sqlite3_busy_timeout(held.get(), static_cast<int>(lockWait.count()));
    executeOk(held.get(), "PRAGMA journal_mode = WAL");
    leftWal = queryText(held.get(), "PRAGMA journal_mode") != "wal";
}

std::optional<std::string> DatabaseWrite::takeDatabaseLock() {
    std::string failure;
    try {
        held = openForWriting(real);
        // Reading lets SQLite finish what a writer that died left: a hot journal is rolled
        // back, a WAL is read.
        queryRows(held.get(), "SELECT count(*) FROM sqlite_schema");
        wal = queryRows(held.get(), "PRAGMA journal_mode").at(0).at(0) == "wal";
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
        const int code = held ? sqlite3_errcode(held.get()) : SQLITE_OK;
        if (code == SQLITE_BUSY) {
            return "another program is writing to " + escaped(named) + " and holds its lock";
        }
        failure = error.what();
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
            damaged = failure;
        }
    }
    // A WAL database's log is its own, and this connection's too, until commit() takes it out
    // of WAL mode.
    const std::optional<std::string> left =
        wal && failure.empty() ? std::nullopt : companionLeft(real);
    if (left) {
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
    // names of their own) and would only take room. A link at such a name is nobody's building
    // file and goes as a name; anything else there (a folder, a FIFO) stays, and the run takes
    // another name.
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
        if (platform::entryKindOf(path) == platform::EntryKind::link) {
            platform::removeFile(path);
            continue;
        }
        const platform::FileHandle stale = platform::openForLocking(path);
        if (stale.valid() && platform::entryKindOf(stale.get()) == platform::EntryKind::regular &&
            platform::tryLockFile(stale.get())) {
            removeWithCompanions(path);
        }
    }
}

std::optional<std::string> DatabaseWrite::makeBuildingFile() {
    // The process's id is no other living run's; a name that something else holds (a file a
    // dead run with the same id left and another run holds, a folder, a FIFO) is not taken
    // over, the next one is, and so for the files that go with it.
    const std::string base = real + buildingSuffix + "-" + std::to_string(platform::processId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        std::vector<std::string> files = filesOfBuilding(name);
        files.push_back(name + previousSuffix);
        if (std::any_of(files.begin(), files.end(), [](const std::string& file) {
                return platform::entryKindOf(file) != platform::EntryKind::missing;
            })) {
            continue;
        }
        platform::FileHandle made = platform::createNewFile(name);
        if (!made.valid()) {
            if (platform::lastFileError() == platform::FileError::exists) {
                continue;
            }
            return "cannot create a new file beside " + escaped(real) +
                   whyNot(platform::lastFileError(), named);
        }
        building = name;
        if (!platform::tryLockFile(made.get())) {
            return "cannot create a new file beside " + escaped(real);
        }
        buildingLock = std::move(made);
        return std::nullopt;
    }
    return "cannot create a new file beside " + escaped(real) +
           ": every name this run may give it is taken";
}

std::optional<std::string> DatabaseWrite::commit(std::vector<std::string>& notes) {
    std::vector<std::string> told;
    std::optional<std::string> reason = place(told);
    if (reason) {
        release();
    } else {
        notes.insert(notes.end(), told.begin(), told.end());
    }
    return reason;
}

std::optional<std::string> DatabaseWrite::place(std::vector<std::string>& notes) {
    if (wal) {
        if (std::optional<std::string> reason = leaveWalMode()) {
            return reason;
        }
    }
    if (what != Found::missing) {
        if (std::optional<std::string> note =
                permissionsNote(platform::keepPermissions(real, buildingLock.get()), named)) {
            notes.push_back(std::move(*note));
        }
    }
    const std::uint64_t otherNames = what == Found::missing ? 0 : otherNamesOfOutput();
    // Where no file that SQLite holds open can be renamed, under any of its names (Windows),
    // the old file's lock goes before the copy is kept and the file replaced; the tool's own
    // lock file still keeps its other runs out.
    if (platform::renameNeedsFileClosed && held) {
        sqlite3_exec(held.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        held.reset();
    }
    if (what == Found::database) {
        if (std::optional<std::string> reason = keepPrevious()) {
            return reason;
        }
    }
    if (!platform::flushFile(buildingLock.get())) {
        return "cannot write the new " + escaped(named) + " to the disk" +
               whyNot(platform::lastFileError(), named);
    }
    step("renaming");
    // The name is the folder's, which others may write: what is renamed into OUTPUT's place
    // must be the file this run built, whatever took its name meanwhile.
    if (platform::entryKindOf(building) != platform::EntryKind::regular ||
        platform::identityOf(building) != platform::identityOf(buildingLock.get())) {
        return escaped(building) + " was replaced by another file while it was written";
    }
    if (const std::optional<std::string> left = companionLeft(real)) {
        return escaped(*left) + " appeared beside " + escaped(named) +
               " while the new database was built";
    }
    if (!platform::replaceOpenFile(buildingLock.get(), building, real)) {
        return "cannot put the new database in the place of " + escaped(named);
    }
    placed = true;
    leftWal = false;
    step("renamed");
    release();
    if (otherNames > 0) {
        notes.push_back(escaped(named) + " had " + std::to_string(otherNames + 1) +
                        " names; only this one holds the new database");
    }
    return std::nullopt;
}

// The names of OUTPUT's file besides OUTPUT itself and the copy kept of it: hard links that
// go on naming the old database once the new one is in place.
std::uint64_t DatabaseWrite::otherNamesOfOutput() const {
    const platform::FileHandle opened = platform::openForLocking(real);
    if (!opened.valid()) {
        return 0;
    }
    std::uint64_t names = platform::namesOf(opened.get());
    if (platform::entryKindOf(previousPath()) == platform::EntryKind::regular &&
        platform::identityOf(previousPath()) == platform::identityOf(opened.get())) {
        --names;
    }
    return names > 1 ? names - 1 : 0;
}

std::optional<std::string> DatabaseWrite::keepPrevious() {
    // OUTPUT.previous that is already a name of the old file keeps it as it is.
    if (platform::entryKindOf(previousPath()) == platform::EntryKind::regular &&
        platform::identityOf(previousPath()) == platform::identityOf(real)) {
        keptAs = Kept::linked;
        return std::nullopt;
    }
    // Made under a name of this run's own and then renamed over an older copy, so that
    // OUTPUT.previous is always one whole database. The old file is held under the write lock:
    // a copy of it is one committed state.
    const std::string made = building + previousSuffix;
    const std::string cannot = "cannot keep the old database as " + escaped(previousPath());
    keptAs = Kept::linked;
    if (!platform::makeHardLink(real, made)) {
        if (platform::lastFileError() == platform::FileError::exists) {
            return cannot + ": " + notRegular(made, platform::entryKindOf(made));
        }
        keptAs = Kept::copied;
        platform::FileHandle copy = platform::createNewFile(made);
        if (!copy.valid()) {
            return cannot + whyNot(platform::lastFileError(), named);
        }
        // The copy is as private as the database itself from its first byte on.
        platform::keepPermissions(real, copy.get());
        if (!platform::copyInto(real, copy.get()) || !platform::flushFile(copy.get())) {
            const platform::FileError error = platform::lastFileError();
            copy.close();
            platform::removeFile(made);
            keptAs = Kept::nothing;
            return cannot + whyNot(error, named);
        }
    }
    if (!platform::replaceFile(made, previousPath())) {
        platform::removeFile(made);
        keptAs = Kept::nothing;
        const platform::EntryKind kind = platform::entryKindOf(previousPath());
        return cannot +
               (kind == platform::EntryKind::folder ? ": " + notRegular(previousPath(), kind) : "");
    }
    return std::nullopt;
}

void DatabaseWrite::release() {
    // A database that stays where it was goes back into the mode it was found in.
    if (!placed) {
        restoreMode();
    }
    if (held) {
        sqlite3_exec(held.get(), "ROLLBACK", nullptr, nullptr, nullptr);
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
