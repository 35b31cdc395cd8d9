// The file services of files.h on POSIX: identities, locks, links, modes, the replacing rename
// and interrupts.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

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

int processId() {
    return static_cast<int>(::getpid());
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

FileHandle createNewFile(const std::string& path) {
    return FileHandle(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}

FileHandle openForLocking(const std::string& path, bool create) {
    // Read-only is enough for a lock, so that whoever may read the folder's database may also
    // wait for the lock beside it, whoever made the lock file.
    return FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0644));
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

PermissionsKept keepPermissions(const std::string& from, const std::string& to) {
    struct stat status {};
    if (::stat(from.c_str(), &status) != 0 || ::chmod(to.c_str(), status.st_mode & 07777) != 0) {
        return PermissionsKept::none;
    }
    struct stat made {};
    if (::stat(to.c_str(), &made) != 0) {
        return PermissionsKept::modeOnly;
    }
    if (made.st_uid == status.st_uid && made.st_gid == status.st_gid) {
        return PermissionsKept::all;
    }
    if (::chown(to.c_str(), status.st_uid, status.st_gid) == 0) {
        return PermissionsKept::all;
    }
    // Only root gives a file away; a member of the group can still give it the group. A
    // change of owner or group may take the set-id bits off again, so the mode goes on once
    // more.
    const bool group = ::chown(to.c_str(), static_cast<uid_t>(-1), status.st_gid) == 0;
    ::chmod(to.c_str(), status.st_mode & 07777);
    return group ? PermissionsKept::modeAndGroup : PermissionsKept::modeOnly;
}

bool makeHardLink(const std::string& existing, const std::string& link) {
    return ::link(existing.c_str(), link.c_str()) == 0;
}

namespace {

InterruptHandler interruptHandler = nullptr;

extern "C" void onSignal(int) {
    const int saved = errno;
    if (interruptHandler != nullptr && interruptHandler()) {
        ::_exit(1);
    }
    errno = saved;
}

sigset_t interruptSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void onInterrupt(InterruptHandler handler) {
    interruptHandler = handler;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Each signal holds the other off while the handler runs: it runs once.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void removeFileInHandler(const std::string& name) {
    ::unlink(name.c_str());
}

void writeErrorInHandler(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

InterruptsHeld::InterruptsHeld() {
    const sigset_t signals = interruptSignals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);
}

InterruptsHeld::~InterruptsHeld() {
    const sigset_t signals = interruptSignals();
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

bool flushFile(const std::string& path) {
    return syncAndClose(FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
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

std::string sqliteFileName(const std::string& path) {
    return path.starts_with("file:") ? "./" + path : path;
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace Vexo::platform
