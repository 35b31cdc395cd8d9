// The process services of platform.h on POSIX: the standard streams, the executable's path,
// memory, the output file's mapping.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "log/log.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace Vexo::platform {

const char pathSeparator = '/';

void reportWriteFailures() {
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit the output file must fail to grow, not take the process down.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool openClosedStandardStreams() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number is this one, those below it being taken by now. Inherited as
        // a standard stream is, hence no O_CLOEXEC.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened != descriptor) {
            if (opened != -1) {
                ::close(opened);
            }
            return false;
        }
    }
    return true;
}

void prepareProcess() {
    reportWriteFailures();
#ifdef __GLIBC__
    // Every match query builds SQLite's temporary tables at the top of the heap and frees them
    // when it ends. By default glibc then hands those pages back to the system, and the next
    // query faults them in again one by one, which cost more than the query itself.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

// A terminal reads the streams' UTF-8 as it is.
struct ConsoleStreams::Buffers {};
ConsoleStreams::ConsoleStreams() = default;
ConsoleStreams::~ConsoleStreams() = default;

Arguments utf8Arguments(int count, char* arguments[]) {
    return {std::vector<std::string>(arguments, arguments + count), 0};
}

std::filesystem::path filePath(const std::string& name) {
    return name;
}

std::FILE* openFile(const std::string& name, const char* mode) {
    return std::fopen(name.c_str(), mode);
}

bool removeFile(const std::string& name) {
    return ::unlink(name.c_str()) == 0;
}

std::optional<std::string> executablePath() {
    // readlink does not say whether it had to cut the link short, so grow the buffer until
    // the answer leaves room to spare.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            logError("GetModuleFileName failed");
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

FileKind fileKind(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? FileKind::missing : FileKind::other;
    }
    return S_ISREG(status.st_mode) ? FileKind::regular : FileKind::other;
}

std::uint64_t fileSize(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || status.st_size < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::string databaseFileName(const std::string& path) {
    std::string name = path;
    // As many links as SQLite follows; past them (a loop of links) SQLite cannot open the file,
    // and the name left is a link that names no regular file.
    for (int links = 0; links <= 100; ++links) {
        struct stat status {};
        if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            break;
        }
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            break;  // changed meanwhile; SQLite's own open meets whatever is there now
        }
        target.resize(static_cast<std::size_t>(length));
        // A relative target is read from the link's own folder.
        name = target.front() == '/' ? target : name.substr(0, name.rfind('/') + 1) + target;
    }
    return name;
}

namespace {

// Whether the file open at `fd` is one of the files at `paths` (those that exist), once links
// and other spellings of their paths are followed. One that cannot be looked at counts as one
// of them: nothing is known to be safe about it.
bool isAnyOf(int fd, const std::vector<std::string>& paths) {
    const std::optional<FileIdentity> opened = identityOf(fd);
    return !opened || placeAmong(*opened, paths);
}

// Whether a write to standard output that failed may be tried again: it was interrupted, or the
// output is non-blocking (whoever shares it made it so) and was full until now. Such an output
// answers EAGAIN instead of waiting itself, so the wait happens here.
bool mayRetryStandardOutput() {
    if (errno == EINTR) {
        return true;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return false;
    }
    pollfd output{STDOUT_FILENO, POLLOUT, 0};
    while (::poll(&output, 1, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0) {
            if (mayRetryStandardOutput()) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Into a file, each piece of a writev costs the file system its own copy and page look-up, which
// for a few hundred thousand pieces of a few hundred bytes took several times what the same
// bytes cost in large writes: the pieces are gathered into writes of 1 MiB. A piece at least that
// large goes out from where it is.
bool writeGathered(const std::string_view* pieces, std::size_t count) {
    constexpr std::size_t capacity = std::size_t{1} << 20;
    // A short answer is gathered in the program's zeroed data, which costs a page fault for each
    // 4 KiB it touches; one that fills the buffer in a large page of its own, which where the
    // system offers huge pages costs one page fault for all of it (but is resident whole).
    static char smallAnswers[capacity];
    char* buffer = smallAnswers;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count && bytes < capacity; ++i) {
        bytes += pieces[i].size();
    }
    if (bytes >= capacity) {
        static char* const pages = static_cast<char*>(allocatePages(largePageSize));
        if (pages != nullptr) {
            buffer = pages;
        }
    }
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char* data = pieces[i].data();
        std::size_t size = pieces[i].size();
        while (size > 0) {
            if (used == 0 && size >= capacity) {
                if (!writeAll(data, size)) {
                    return false;
                }
                break;
            }
            const std::size_t taken = std::min(size, capacity - used);
            std::memcpy(buffer + used, data, taken);
            used += taken;
            data += taken;
            size -= taken;
            if (used == capacity) {
                if (!writeAll(buffer, used)) {
                    return false;
                }
                used = 0;
            }
        }
    }
    return writeAll(buffer, used);
}

// Into a pipe or a terminal, the pieces go out by writev straight from where they are, without a
// copy of their bytes in between.
bool writeVectors(const std::string_view* pieces, std::size_t count) {
    constexpr std::size_t batch = 1024;  // IOV_MAX on Linux and the BSDs
    iovec vectors[batch];
    std::size_t next = 0;
    while (next < count) {
        std::size_t filled = 0;
        for (; next < count && filled < batch; ++next) {
            if (!pieces[next].empty()) {
                vectors[filled++] = {const_cast<char*>(pieces[next].data()), pieces[next].size()};
            }
        }
        iovec* pending = vectors;
        while (filled > 0) {
            const ssize_t written = ::writev(STDOUT_FILENO, pending, static_cast<int>(filled));
            if (written < 0) {
                if (mayRetryStandardOutput()) {
                    continue;
                }
                return false;
            }
            // A short write leaves the rest of the batch for the next call.
            auto left = static_cast<std::size_t>(written);
            while (filled > 0 && left >= pending->iov_len) {
                left -= pending->iov_len;
                ++pending;
                --filled;
            }
            if (filled > 0) {
                pending->iov_base = static_cast<char*>(pending->iov_base) + left;
                pending->iov_len -= left;
            }
        }
    }
    return true;
}

}  // namespace

StandardOutputWrite writeStandardOutput(const std::string_view* pieces, std::size_t count,
                                        const std::vector<std::string>& keepOut) {
    // A standard output that cannot be looked at is closed: nothing could be written to it.
    struct stat output {};
    if (::fstat(STDOUT_FILENO, &output) != 0) {
        return {};
    }
    if (const std::optional<FileIdentity> opened = identityOf(STDOUT_FILENO)) {
        if (std::optional<std::size_t> place = placeAmong(*opened, keepOut)) {
            return {false, place};
        }
    }
    if (std::fflush(stdout) != 0) {
        return {};
    }
    if (S_ISFIFO(output.st_mode)) {
#ifdef F_SETPIPE_SZ
        // Each write waits for the reader once the pipe's 64 KiB are full: a larger pipe, where
        // the system grants one, takes a large answer in fewer turns. A hint only.
        if (count > 1) {
            ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
        }
#endif
        return {writeVectors(pieces, count), std::nullopt};
    }
    // A character device is a terminal, or one that takes bytes as they come (/dev/null).
    const bool written =
        S_ISCHR(output.st_mode) ? writeVectors(pieces, count) : writeGathered(pieces, count);
    return {written, std::nullopt};
}

void* allocatePages(std::size_t size) {
    static const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t length = (size + pageSize - 1) / pageSize * pageSize;
    if (length < largePageSize) {
        void* const pages =
            ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return pages == MAP_FAILED ? nullptr : pages;
    }
    // A huge page has to start on its own boundary, which mmap does not promise: map one more,
    // then hand back the ends that lie outside the aligned block.
    const std::size_t mapped = length + largePageSize;
    void* const reserved =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) {
        return nullptr;
    }
    char* const start = static_cast<char*>(reserved);
    const std::size_t lead =
        (largePageSize - reinterpret_cast<std::uintptr_t>(start) % largePageSize) % largePageSize;
    char* const pages = start + lead;
    if (lead > 0) {
        ::munmap(start, lead);
    }
    if (const std::size_t tail = mapped - lead - length; tail > 0) {
        ::munmap(pages + length, tail);
    }
    // Only the whole huge pages, so that the block takes no more memory than its own pages: a
    // huge page is resident whole as soon as one byte of it is touched. Where huge pages are
    // off, or none is free, the block stays in plain pages.
    adviseHugePages(pages, length / largePageSize * largePageSize);
    return pages;
}

bool adviseHugePages(void* pages, std::size_t size) {
#ifdef MADV_HUGEPAGE
    return ::madvise(pages, size, MADV_HUGEPAGE) == 0;
#else
    static_cast<void>(pages);
    static_cast<void>(size);
    return false;
#endif
}

void releasePages(void* pages, std::size_t size) {
    if (pages != nullptr) {
        ::munmap(pages, size);
    }
}

namespace {

// The view that writeGuarded is filling, and where to go back to when a page of it has gone.
// One at a time: the program writes one answer file.
struct GuardedWrite {
    sigjmp_buf resume;
    const char* begin = nullptr;
    const char* end = nullptr;
    struct sigaction previous {};
};
GuardedWrite* activeWrite = nullptr;

void onBusError(int, siginfo_t* info, void*) {
    GuardedWrite* const write = activeWrite;
    const auto* address = static_cast<const char*>(info->si_addr);
    if (write != nullptr && address >= write->begin && address < write->end) {
        siglongjmp(write->resume, 1);
    }
    // Not a page of the view, so not ours: the signal goes back to whoever had it (for a fault
    // of the program itself the default, which ends the process) and the access is retried.
    if (write != nullptr) {
        ::sigaction(SIGBUS, &write->previous, nullptr);
    } else {
        std::signal(SIGBUS, SIG_DFL);
    }
}

class PosixOutputFile final : public OutputFile {
public:
    explicit PosixOutputFile(HugePageAdvice advice) : advise(advice) {}
    ~PosixOutputFile() override {
        unmapView();
        closeMapping();
        closeFile();
    }

    bool create(const std::string& path, const std::vector<std::string>& keepOut) override {
        // Opened without O_TRUNC: the file is emptied only once the lock is ours and it is known
        // to be none of `keepOut`, so such a file, or one that another writer holds, is left as
        // it was, as a file opened without sharing would be. With O_EXCL no file is made
        // through a link: a link to a missing file fails to open.
        bool created = true;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        }
        if (fd < 0) {
            return false;
        }
        if (isAnyOf(fd, keepOut)) {
            // A file made just now can only be one of them when it took the place of one that
            // was missing (the database's journal, say): it goes again.
            closeFile();
            if (created) {
                ::unlink(path.c_str());
            }
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
            closeFile();
            return false;
        }
        return true;
    }

    bool createMapping(std::uint64_t size) override {
        if (size == 0 || size > std::numeric_limits<std::size_t>::max() ||
            size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
            return false;
        }
        // Reserving the blocks now turns a full disk into a failure here, instead of a SIGBUS
        // while the answer is copied into the view.
        const auto length = static_cast<off_t>(size);
        const int reserved = ::posix_fallocate(fd, 0, length);
        if (reserved != 0 && !(reserved == EOPNOTSUPP || reserved == EINVAL)) {
            ::ftruncate(fd, 0);
            return false;
        }
        if (reserved != 0 && ::ftruncate(fd, length) != 0) {
            return false;
        }
        mappedSize = static_cast<std::size_t>(size);
        return true;
    }

    char* mapView() override {
        void* address = ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (address == MAP_FAILED) {
            return nullptr;
        }
        view = static_cast<char*>(address);
        // Each 4 KiB page of a fresh file's mapping costs a fault, the file system's preparing
        // it for writing and the page cache's zeroing: for megabytes, most of the sink's time.
        // With huge pages the page cache takes 2 MiB pages from the start, where the system
        // has them for files; where not, the view stays in plain pages and is as correct.
        advise(view, mappedSize);
        return view;
    }

    void releaseWritten(std::uint64_t size) override {
        // Dropping the pages from the process keeps them in the page cache, dirty, and they
        // reach the file from there as they would have from the mapping. Only whole huge
        // pages go: dropping part of one splits its mapping, and the rest of it is then faulted
        // in 4 KiB at a time.
        const auto start = reinterpret_cast<std::uintptr_t>(view);
        const std::uintptr_t end = (start + size) / largePageSize * largePageSize;
        if (view != nullptr && end > start + released) {
            ::madvise(view + released, end - start - released, MADV_DONTNEED);
            released = end - start;
        }
    }

    bool writeGuarded(const std::function<void()>& write) override {
        GuardedWrite guard;
        guard.begin = view;
        guard.end = view + mappedSize;
        activeWrite = &guard;
        struct sigaction handler {};
        handler.sa_sigaction = onBusError;
        handler.sa_flags = SA_SIGINFO;
        sigemptyset(&handler.sa_mask);
        ::sigaction(SIGBUS, &handler, &guard.previous);
        const auto restore = [&guard] {
            ::sigaction(SIGBUS, &guard.previous, nullptr);
            activeWrite = nullptr;
        };
        // The signal mask is saved with the place to resume, so that SIGBUS is not left blocked
        // once the handler has jumped back here.
        if (sigsetjmp(guard.resume, 1) != 0) {
            restore();
            return false;
        }
        write();
        restore();
        return true;
    }

private:
    void unmapView() {
        if (view != nullptr) {
            ::munmap(view, mappedSize);
            view = nullptr;
            released = 0;
        }
    }

    // POSIX has no mapping object apart from the view; the file's size stands for it.
    void closeMapping() { mappedSize = 0; }

    void closeFile() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    HugePageAdvice advise;
    int fd = -1;
    std::size_t mappedSize = 0;
    char* view = nullptr;
    std::size_t released = 0;
};

}  // namespace

std::unique_ptr<OutputFile> makeOutputFile() {
    return makeOutputFile(adviseHugePages);
}

std::unique_ptr<OutputFile> makeOutputFile(HugePageAdvice advise) {
    return std::make_unique<PosixOutputFile>(advise);
}

std::uint64_t allocatedSize(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_blocks < 0) {
        return 0;
    }
    // st_blocks counts units of 512 bytes whatever the file system's block size.
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

std::uint64_t physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

}  // namespace Vexo::platform
