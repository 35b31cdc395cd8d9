#pragma once

// Files known by what they are rather than by their names, for both programs: a file's
// identity on its volume, a handle that closes itself, a new file put in place in one step, and
// names that SQLite takes as file names. Names are UTF-8, as SQLite reads them. Each platform
// has its own source (files_posix.cpp, files_win32.cpp); CMake picks one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vexo::platform {

// A file on its volume, whatever the path that names it (a hard link, another spelling). On
// POSIX the device and the inode. On Windows the volume's serial number and the file's id, which
// is 128 bits wide on ReFS (`high` is 0 where the system gives 64 bits); where the system tells
// neither, the file's final path, compared as a name, with the numbers all 0.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::string finalName;
    bool operator==(const FileIdentity&) const = default;
};

// What the system hands out for an open file: a HANDLE on Windows (a pointer there), a file
// descriptor elsewhere.
#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

// An open file's handle, closed when this goes away. Invalid where the open failed: -1 on
// POSIX; INVALID_HANDLE_VALUE on Windows, and null too, which is how a mapping fails there.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(NativeHandle opened) : handle(opened) {}
    ~FileHandle() { close(); }
    FileHandle(FileHandle&& other) noexcept : handle(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            close();
            handle = other.release();
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    NativeHandle get() const { return handle; }
    bool valid() const;
    // Gives the handle up without closing it.
    NativeHandle release() {
        const NativeHandle given = handle;
        handle = invalid();
        return given;
    }
    // Closes the handle now; false when the system reports a failure (on POSIX a write that
    // did not reach the file may show only here).
    bool close();

private:
    static NativeHandle invalid() {
#ifdef _WIN32
        return reinterpret_cast<NativeHandle>(-1);
#else
        return -1;
#endif
    }
    NativeHandle handle = invalid();
};

// The identity of what the path names once links are followed; nothing when it names nothing
// that can be looked at.
std::optional<FileIdentity> identityOf(const std::string& path);

// The identity of an open file. On Windows it is asked for in turn as the volume and 128-bit
// id, the volume and 64-bit index, and the final path name; nothing when none answers.
std::optional<FileIdentity> identityOf(NativeHandle file);

// Whether the open file of identity `opened` may be the file of identity `named`. The same
// identity is the same file. An identity with an id but no volume (0) is taken for the file of
// that id on whichever volume: Wine tells no volume for a handle that a Unix shell handed over
// (`wine vexo.exe cmds 1<>diving.db`), only the id, and where the file may be the database,
// writing nothing onto it is the side that loses nothing.
inline bool maybeSameFile(const FileIdentity& opened, const FileIdentity& named) {
    if (opened == named) {
        return true;
    }
    const bool idOnly = opened.volume == 0 && opened.finalName.empty() && named.finalName.empty();
    const bool hasId = opened.high != 0 || opened.low != 0;
    return idOnly && hasId && opened.high == named.high && opened.low == named.low;
}

// The place in `paths` of the first that names the open file of identity `opened`
// (maybeSameFile), once links and other spellings of the path are followed; nothing when none
// does.
inline std::optional<std::size_t> placeAmong(const FileIdentity& opened,
                                             const std::vector<std::string>& paths) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::optional<FileIdentity> named = identityOf(paths[i]);
        if (named && maybeSameFile(opened, *named)) {
            return i;
        }
    }
    return std::nullopt;
}

// What is at a name itself, a link there not followed; of an open file, what it is.
enum class EntryKind { missing, regular, link, folder, fifo, other };
EntryKind entryKindOf(const std::string& path);
EntryKind entryKindOf(NativeHandle file);

// How many names (hard links) the open file has; 1 where the system does not tell.
std::uint64_t namesOf(NativeHandle file);

// Why the last of these file services failed, as far as a message to the user goes: something
// already at the name (a link included), no permission, a full disk (or a quota), or another.
enum class FileError { exists, denied, full, other };
FileError lastFileError();

// Creates an empty file that was not there, open for reading and writing (shared with other
// openers, SQLite among them): invalid when anything is at `path` already, a link or a FIFO
// included, so that no file or link put there by someone else is ever written through.
FileHandle createNewFile(const std::string& path);

// Opens a file that is there, for no more than taking a lock on it or looking at it: never
// through a link at `path` (invalid, lastFileError() `exists`), and without waiting for a
// writer where it is a FIFO; entryKindOf() of the handle tells what was opened.
FileHandle openForLocking(const std::string& path);

// Takes an exclusive lock on the open file, held until the handle is closed, without waiting:
// false when another process holds it. The lock lies on no byte SQLite locks or reads, so a
// database that is locked so stays open to SQLite as it was.
bool tryLockFile(NativeHandle file);

#ifdef _WIN32
// Whether the open file may be the file at `path`, once their ids are known to be the same but
// not their volumes (Wine tells none, 0, for a file system that it has no drive for, and two
// such file systems may hold files of the same number): false only where each of the two has
// one name alone and their final path names differ. A file of two names (hard links) may be
// the other by any name, and a name or count that cannot be told may be anything.
bool maybeSameFileByName(NativeHandle file, const std::string& path);

// Whether another handle holds a lock on the byte at `offset` of the open file that keeps this
// one from taking it, shared or `exclusive`: taken and let go at once, never waited for.
bool byteLockedElsewhere(NativeHandle file, std::uint64_t offset, bool exclusive);
#endif

// Gives the open file `to` the permissions of the file at `from`, through its handle: the
// mode on POSIX, then the owner and the group as far as the system lets this process give
// them. Windows files take their permissions from their folder, as a replaced file's did:
// nothing to do there.
enum class PermissionsKept { all, modeAndGroup, modeOnly, none };
PermissionsKept keepPermissions(const std::string& from, NativeHandle to);

// Gives a lock file this process just made (open as `lock`) the mode 0664 less what the mode
// of `database` denies (less the umask where there is none), and the database's group where
// this process may: whoever may write the database may take its lock. Nothing on Windows.
void shareLockFile(NativeHandle lock, const std::string& database);

// The name of the user who owns the file at `path` ("user 1001" where the system has none
// for the number); "" where it cannot be told, or on Windows.
std::string ownerOf(const std::string& path);

// Whether the file at `path` lies in a folder with the sticky bit (mode 1777 /tmp, a shared
// folder set up so) and belongs to another user than this process, who is neither the
// folder's owner nor the administrator: then only they can rename or remove it.
bool stickyKeepsOut(const std::string& path);

// Makes `link` a second name of the file `existing` (a hard link); false where the file system
// has none, or `link` is taken.
bool makeHardLink(const std::string& existing, const std::string& link);

// Copies the bytes of the file at `from` into the open file `to`, at its start; false when
// they could not all be read or written (lastFileError() says why).
bool copyInto(const std::string& from, NativeHandle to);

// Writes the open file's data through to the disk, so that the file a rename puts in place
// holds its bytes after a crash too.
bool flushFile(NativeHandle file);

// Puts `from` in the place of `to` in one step, replacing what was there: a reader that opens
// `to` meanwhile finds the old file or the new one, never neither. On Windows a reader that
// holds the old file open delays this for a moment; false when it could not be done.
bool replaceFile(const std::string& from, const std::string& to);

// The same for the open file `file`, whose name is `from`: on Windows the handle itself is
// renamed (FILE_RENAME_INFO), so that whatever took the name meanwhile is not what is put in
// place; on POSIX, which renames names only, the caller checks the name beforehand.
bool replaceOpenFile(NativeHandle file, const std::string& from, const std::string& to);

// The name as SQLite must be given it to take it as a file name and never as a URI:
// "file:x" names a file called "file:x" in the current folder.
std::string sqliteFileName(const std::string& path);

// Windows renames and replaces no file that is held open without sharing its deletion, as
// SQLite holds a database: there a database's own connections have to close first.
#ifdef _WIN32
inline constexpr bool renameNeedsFileClosed = true;
#else
inline constexpr bool renameNeedsFileClosed = false;
#endif

// The folder a path lies in ("." for a bare name) and its name there.
std::pair<std::string, std::string> splitPath(const std::string& path);

}  // namespace Vexo::platform
