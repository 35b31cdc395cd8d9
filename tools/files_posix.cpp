#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files.h"

namespace Vexo::makedb {

namespace {

// The folder a path lies in, as open() takes it.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool syncAndClose(int descriptor) {
    const bool synced = descriptor >= 0 && ::fsync(descriptor) == 0;
    return descriptor >= 0 && ::close(descriptor) == 0 && synced;
}

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
}

bool createNewFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return descriptor >= 0 && ::close(descriptor) == 0;
}

bool flushFile(const std::string& path) {
    return syncAndClose(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

bool replaceFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    // The new name itself is a change of the folder, which has to reach the disk as well. The
    // replacement has happened either way: a folder that cannot be synced changes nothing.
    syncAndClose(::open(folderOf(to).c_str(), O_RDONLY | O_CLOEXEC));
    return true;
}

std::string sqliteFileName(const std::string& path) {
    return path.starts_with("file:") ? "./" + path : path;
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace Vexo::makedb
