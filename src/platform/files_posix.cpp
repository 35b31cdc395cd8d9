// The file services of files.h on POSIX: identities, locks, links, modes and the replacing
// rename.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "platform/files.h"

namespace Vexo::platform {

namespace {

bool syncAndClose(FileHandle file) {
    const bool synced = file.valid() && ::fsync(file.get()) == 0;
    return file.close() && synced;
}

FileIdentity identityFrom(const struct stat& status) {
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        0,
                        static_cast<std::uint64_t>(status.st_ino),
                        {}};
}

}  // namespace

bool FileHandle::valid() const {
    return handle >= 0;
}

bool FileHandle::close() {
    if (!valid()) {
        return false;
    }
    return ::close(release()) == 0;
}

std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return identityFrom(status);
}

std::optional<FileIdentity> identityOf(NativeHandle file) {
    struct stat status {};
    if (::fstat(file, &status) != 0) {
        return std::nullopt;
    }
    return identityFrom(status);
}

namespace {

EntryKind kindOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return EntryKind::regular;
    }
    if (S_ISLNK(mode)) {
        return EntryKind::link;
    }
    if (S_ISDIR(mode)) {
        return EntryKind::folder;
    }
    return S_ISFIFO(mode) ? EntryKind::fifo : EntryKind::other;
}

// Never through a link at the name itself, and never waiting for a FIFO's other end.
constexpr int safeOpen = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

}  // namespace

EntryKind entryKindOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? EntryKind::missing : EntryKind::other;
    }
    return kindOfMode(status.st_mode);
}

EntryKind entryKindOf(NativeHandle file) {
    struct stat status {};
    if (::fstat(file, &status) != 0) {
        return EntryKind::other;
    }
    return kindOfMode(status.st_mode);
}

std::uint64_t namesOf(NativeHandle file) {
    struct stat status {};
    if (::fstat(file, &status) != 0) {
        return 1;
    }
    return static_cast<std::uint64_t>(status.st_nlink);
}

FileError lastFileError() {
    switch (errno) {
        case EEXIST:
        case ELOOP:
        case EISDIR:
            return FileError::exists;
        case EACCES:
        case EPERM:
            return FileError::denied;
        case ENOSPC:
        case EDQUOT:
            return FileError::full;
        default:
            return FileError::other;
    }
}

FileHandle createNewFile(const std::string& path) {
    return FileHandle(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | safeOpen, 0644));
}

FileHandle openForLocking(const std::string& path) {
    // Read-only is enough for a lock, so that whoever may read the folder's database may also
    // wait for the lock beside it, whoever made the lock file.
    return FileHandle(::open(path.c_str(), O_RDONLY | safeOpen));
}

bool tryLockFile(NativeHandle file) {
    // flock's lock is the whole file's and apart from the byte-range locks SQLite takes:
    // neither stands in the other's way, and closing one of SQLite's descriptors leaves it.
    while (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

PermissionsKept keepPermissions(const std::string& from, NativeHandle to) {
    struct stat status {};
    if (::stat(from.c_str(), &status) != 0 || ::fchmod(to, status.st_mode & 07777) != 0) {
        return PermissionsKept::none;
    }
    struct stat made {};
    if (::fstat(to, &made) != 0) {
        return PermissionsKept::modeOnly;
    }
    if (made.st_uid == status.st_uid && made.st_gid == status.st_gid) {
        return PermissionsKept::all;
    }
    if (::fchown(to, status.st_uid, status.st_gid) == 0) {
        return PermissionsKept::all;
    }
    // Only root gives a file away; a member of the group can still give it the group. A
    // change of owner or group may take the set-id bits off again, so the mode goes on once
    // more.
    const bool group = ::fchown(to, static_cast<uid_t>(-1), status.st_gid) == 0;
    ::fchmod(to, status.st_mode & 07777);
    return group ? PermissionsKept::modeAndGroup : PermissionsKept::modeOnly;
}

void shareLockFile(NativeHandle lock, const std::string& database) {
    struct stat status {};
    mode_t allowed = 0;
    if (::stat(database.c_str(), &status) == 0) {
        allowed = status.st_mode;
        // The group that writes the database takes the lock too; a user outside it keeps the
        // file's own group.
        if (::fchown(lock, static_cast<uid_t>(-1), status.st_gid) != 0) {
            errno = 0;
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        allowed = ~mask;
    }
    ::fchmod(lock, 0664 & allowed);
}

std::string ownerOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return "";
    }
    // The system's list of users read as a file: the lookup through the C library would load
    // the name services' shared libraries into a statically linked program.
    std::ifstream users("/etc/passwd");
    const std::string number = std::to_string(status.st_uid);
    for (std::string line; std::getline(users, line);) {
        const std::size_t name = line.find(':');
        const std::size_t password = line.find(':', name + 1);
        const std::size_t id = line.find(':', password + 1);
        if (id != std::string::npos && line.compare(password + 1, id - password - 1, number) == 0) {
            return line.substr(0, name);
        }
    }
    return "user " + number;
}

bool stickyKeepsOut(const std::string& path) {
    struct stat file {};
    struct stat folder {};
    if (::lstat(path.c_str(), &file) != 0 || ::stat(splitPath(path).first.c_str(), &folder) != 0 ||
        (folder.st_mode & S_ISVTX) == 0) {
        return false;
    }
    const uid_t user = ::geteuid();
    return user != 0 && user != file.st_uid && user != folder.st_uid;
}

bool copyInto(const std::string& from, NativeHandle to) {
    const FileHandle source(::open(from.c_str(), O_RDONLY | safeOpen));
    if (!source.valid()) {
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(source.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count == 0;
        }
        for (ssize_t done = 0; done < count;) {
            const ssize_t written =
                ::write(to, buffer + done, static_cast<std::size_t>(count - done));
            if (written <= 0) {
                if (written < 0 && errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += written;
        }
    }
}

bool makeHardLink(const std::string& existing, const std::string& link) {
    return ::link(existing.c_str(), link.c_str()) == 0;
}

bool flushFile(NativeHandle file) {
    return ::fsync(file) == 0;
}

bool replaceFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    // The new name itself is a change of the folder, which has to reach the disk as well. The
    // replacement has happened either way: a folder that cannot be synced changes nothing.
    syncAndClose(FileHandle(::open(splitPath(to).first.c_str(), O_RDONLY | O_CLOEXEC)));
    return true;
}

bool replaceOpenFile(NativeHandle, const std::string& from, const std::string& to) {
    return replaceFile(from, to);
}

std::string sqliteFileName(const std::string& path) {
    return path.starts_with("file:") ? "./" + path : path;
}

}  // namespace Vexo::platform
