#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"

namespace Vexo::platform {

namespace {

// The folder a path lies in, as open() takes it.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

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

bool createNewFile(const std::string& path) {
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    return file.close();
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
    syncAndClose(FileHandle(::open(folderOf(to).c_str(), O_RDONLY | O_CLOEXEC)));
    return true;
}

std::string sqliteFileName(const std::string& path) {
    return path.starts_with("file:") ? "./" + path : path;
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace Vexo::platform
