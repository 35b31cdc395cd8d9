#pragma once

// The operating-system services both programs need beside the files of files.h and the
// process of process.h: the standard streams and the console, the arguments, paths and sizes,
// whole files read, pages, and the output file. Each platform has its own source
// (platform_posix.cpp, platform_win32.cpp); CMake picks one.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vexo::platform {

// The character that separates folders in the executable's path: '\\' on Windows, '/' elsewhere.
extern const char pathSeparator;

// Whether a Ctrl-Z (0x1A) ends the command file and standard input. Windows text streams end
// the input there, and some Windows editors still end a file with one; the program reads both
// as bytes, so it ends them there itself. Elsewhere a Ctrl-Z is a byte like any other.
#ifdef _WIN32
inline constexpr bool ctrlZEndsInput = true;
#else
inline constexpr bool ctrlZEndsInput = false;
#endif

// Opens the null device (/dev/null, NUL on Windows) in the place of each standard stream the
// process was started without, before anything else is opened: a file opened later would
// otherwise take the free number, and what the program writes to standard error, or standard
// output, would be written into that file. Opened for reading only, so that a write to an
// output that was closed still fails, and is told, as it would have. False when the null
// device cannot be had.
bool openClosedStandardStreams();

// Sets up the process's standard streams before anything is written or read. On POSIX a closed
// pipe must come back as a write error rather than a signal that kills the process silently; on
// Windows the log goes to a console as text (Console).
void prepareProcess();

// A write to a closed pipe comes back as a write error rather than a signal that ends the
// process silently, and a file past the process's size limit fails to grow rather than end it:
// part of prepareProcess, and all of it that vexo-makedb needs. Nothing to do on Windows, where
// neither is a signal.
void reportWriteFailures();

// The program's command-line arguments as UTF-8, its own name first. On Windows they are taken
// as the system holds them, in UTF-16 (wmain, linked with -municode), and converted once: the
// narrow arguments that main gets there are in the ANSI code page, which turns a character it
// lacks into a look-alike ("\u03A9mega" into "Omega") or into '?'. Elsewhere they are the bytes
// the shell passed.
#ifdef _WIN32
using ArgumentChar = wchar_t;
#else
using ArgumentChar = char;
#endif
struct Arguments {
    std::vector<std::string> values;
    // The position of the first argument that is no valid UTF-16 (it holds a lone surrogate,
    // which Windows allows in a name but no UTF-8 can carry), or 0 when there is none. Such an
    // argument is refused: any conversion of it names some other file. Its place in `values`
    // holds "".
    std::size_t invalid = 0;
};
Arguments utf8Arguments(int count, ArgumentChar* arguments[]);

// Files by their UTF-8 names. On Windows each reaches the system by its wide name: the C
// runtime's narrow functions read a name in the ANSI code page, and std::filesystem does not
// read a narrow string as UTF-8 either. A name that is no UTF-8 names no file there.
std::filesystem::path filePath(const std::string& name);
// As std::fopen.
std::FILE* openFile(const std::string& name, const char* mode);
// Removes the file (no folder). False when it cannot, a missing file included.
bool removeFile(const std::string& name);

// Full path of the running executable, as UTF-8, never cut short. On failure the reason is
// logged ("GetModuleFileName failed", or on Windows "WideCharToMultiByte failed") and
// nothing is returned.
std::optional<std::string> executablePath();

// What a path names once links are followed: nothing, a regular file, or anything else (a
// folder, a FIFO, a device).
enum class FileKind { missing, regular, other };
FileKind fileKind(const std::string& path);

// The size in bytes of the file that the path names once links are followed; 0 when there is
// none or it cannot be told.
std::uint64_t fileSize(const std::string& path);

// What the file that the path names (once links are followed) takes on the disk, in bytes: the
// blocks allocated to it (POSIX) or its allocation size (Windows). A file made long with a hole
// (a sparse file) has a size it does not take, and so cannot pass for a large one here; 0 when
// there is none or it cannot be told.
std::uint64_t allocatedSize(const std::string& path);

// The machine's physical memory in bytes; 0 when it cannot be told.
std::uint64_t physicalMemory();

// The whole of a file, read as bytes into one text (both programs read whole files so: vexo a
// command file, vexo-makedb an SQL script), reached by its wide name on Windows (openFile).
// Nothing when it cannot be opened or read to its end; a folder, which opens on POSIX but
// cannot be read, is no file to read either.
template <typename Text = std::string>
std::optional<Text> readWholeFile(const std::string& path) {
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::unique_ptr<std::FILE, Closer> file(openFile(path, "rb"));
    if (!file) {
        return std::nullopt;
    }
    // Sized once where the file can tell its size, and read straight into place: grown step by
    // step, the text of a long file would be copied over and over and take up to twice its
    // size meanwhile.
    Text text;
    text.resize(static_cast<std::size_t>(fileSize(path)));
    text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    // Whatever the size did not tell (a file that is still growing, or one that has no size).
    char chunk[1 << 16];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        text.append(chunk, count);
    }
    if (std::ferror(file.get()) != 0) {
        return std::nullopt;
    }
    return text;
}

// The name of the database file at `path` as SQLite keeps it, beside which SQLite keeps its
// companions (journal, write-ahead log and its index). SQLite's Unix VFS follows a symbolic
// link at `path`, and a chain of them, to the real file, and the companions lie beside that;
// its Windows VFS takes the name as given (only the file itself is reached through a link), so
// there it is `path` itself.
std::string databaseFileName(const std::string& path);

// Flushes standard output and closes it, so that a failed write or close (a full disk, a closed
// pipe or stream) is told rather than lost at exit; false when either failed. Nothing may be
// written to standard output afterwards.
inline bool closeStandardOutput() {
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    return std::fclose(stdout) == 0 && flushed;
}

// What came of writing the answer to standard output.
struct StandardOutputWrite {
    bool written = false;
    // Where standard output is one of the files kept out, its place among them; nothing was
    // written then.
    std::optional<std::size_t> keptOut;
};

// Writes the pieces, in order and nothing between them, to standard output, after whatever the
// stream holds already. POSIX hands them to the system itself rather than through the stream's
// buffer: into a pipe or a terminal many per call straight from where they are, into anything
// else (a file) gathered into large writes, and a non-blocking output is waited for when it is
// full. Windows writes them through the stream, which translates its line ends, or as UTF-16 to
// a console (Console). Nothing is written when standard output is known to be one of `keepOut`
// (the same file under any name, by its identityOf); where the system tells no identity of it,
// it is written to as to any other file.
StandardOutputWrite writeStandardOutput(const std::string_view* pieces, std::size_t count,
                                        const std::vector<std::string>& keepOut);

// What std::cout and std::cerr are given while the object lives. On Windows, where standard
// output or standard error is a console, its text reaches the console as the answer and the log
// do (Console): as UTF-16, each character whole, with each LF as CR LF and a CR alone kept,
// held until a flush or a line end. A console that fails shows as a failed stream. Files, pipes
// and every stream elsewhere keep the streams' own buffers and bytes. When the object goes away
// the streams write out all they still hold, a character cut short included, and get their own
// buffers back.
class ConsoleStreams {
public:
    ConsoleStreams();
    ~ConsoleStreams();
    ConsoleStreams(const ConsoleStreams&) = delete;
    ConsoleStreams& operator=(const ConsoleStreams&) = delete;

private:
    struct Buffers;
    std::unique_ptr<Buffers> buffers;
};

// Memory in whole pages straight from the system, for blocks that are written once and kept
// until they are released. On POSIX a block of `largePageSize` or more starts on such a
// boundary, and its whole large pages are advised for the system's huge pages where it offers
// them, so that megabytes of fresh memory cost a few page faults rather than one per 4 KiB. The
// rest, and every block on Windows, whose large pages need a privilege that a console program
// lacks, is plain pages, which is correct everywhere. nullptr when the system has no memory left.
inline constexpr std::size_t largePageSize = std::size_t{2} << 20;
void* allocatePages(std::size_t size);
// Gives back a block from allocatePages; `size` is the size it was allocated with.
void releasePages(void* pages, std::size_t size);

// An allocator for containers that grow to megabytes once, sized up front (the command file's
// text, the answer list): a block of `fromPages` or more comes from allocatePages in whole large
// pages, so that where the system offers huge pages a few hundred KiB cost one page fault rather
// than one per 4 KiB; anything smaller from the heap.
template <typename T>
struct PageAllocator {
    using value_type = T;

    static constexpr std::size_t fromPages = std::size_t{256} << 10;

    PageAllocator() = default;
    template <typename U>
    PageAllocator(const PageAllocator<U>&) noexcept {}

    static std::size_t pagesFor(std::size_t bytes) {
        return (bytes + largePageSize - 1) / largePageSize * largePageSize;
    }
    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < fromPages) {
            return static_cast<T*>(::operator new(bytes));
        }
        void* const pages = allocatePages(pagesFor(bytes));
        if (pages == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(pages);
    }
    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < fromPages) {
            ::operator delete(block);
        } else {
            releasePages(block, pagesFor(bytes));
        }
    }

    template <typename U>
    bool operator==(const PageAllocator<U>&) const noexcept {
        return true;
    }
};

#ifdef _WIN32
// UTF-16 to UTF-8; logs "WideCharToMultiByte failed" and returns "" when it cannot convert,
// which is so for a lone surrogate too: a lenient conversion would make it U+FFFD, and the name
// would then be another file's.
std::string toUtf8(const std::wstring& text);
// UTF-8 to UTF-16, for the system's wide functions; "" when the text is no UTF-8, which names no
// file.
std::wstring toUtf16(const std::string& text);

// Reads a module's path through `read`, which fills a buffer of the given size the way
// GetModuleFileNameW does (a path that does not fit is cut and the whole size returned; 0 on
// failure), with the buffer grown until the whole path fits. Nothing when `read` fails.
using ModuleFileNameReader = std::function<unsigned long(wchar_t* buffer, unsigned long size)>;
std::optional<std::wstring> readModuleFileName(const ModuleFileNameReader& read);

// The console that standard output or standard error may be. A console reads bytes in its own
// code page (437, 850 or 1252 unless set otherwise), in which the answer's UTF-8 shows as
// mojibake ("SÃ¡nchez"); given UTF-16 it shows the text as written. So when a stream is a
// console, its text goes there as UTF-16 with each LF as CR LF, as the text stream would write
// it; files and pipes get the stream's bytes.
class Console {
public:
    virtual ~Console() = default;
    // Whether `stream` (stdout or stderr) is a console.
    virtual bool holds(std::FILE* stream) = 0;
    // Writes all of `text` to the console that `stream` is; false when the console fails.
    virtual bool write(std::FILE* stream, std::wstring_view text) = 0;
};
// Puts in the console that standard output and the log use from now on (the system's own
// until then), and gives back the one before: tests have no console and bring their own.
std::unique_ptr<Console> replaceConsole(std::unique_ptr<Console> console);
#endif

// An output file written through a memory mapping, one step per call, so that the sink can
// tell each failure apart. The object owns what its steps opened: when it goes away it closes
// whatever is still open, in the order view, mapping, file.
class OutputFile {
public:
    virtual ~OutputFile() = default;

    // Creates the file, or truncates an existing one, for reading and writing, held
    // exclusively while it is open. Fails, leaving the file as it was, when the file is one of
    // `keepOut`: the same file under any name (links, other spellings of the path), judged by
    // the file's identity on its volume once it is open, against each of `keepOut` as it is
    // after the open, so that one the open made (through a link to it) counts too; that one
    // is removed again.
    virtual bool create(const std::string& path, const std::vector<std::string>& keepOut) = 0;
    // Gives the file exactly `size` bytes and a writable mapping of them. Zero bytes cannot
    // be mapped, and neither can more than the address space holds.
    virtual bool createMapping(std::uint64_t size) = 0;
    // One contiguous writable view of the whole mapping, or nullptr.
    virtual char* mapView() = 0;
    // The view's first `size` bytes are written and will not be touched again: the system may
    // take their pages out of the process's memory (the file keeps them). A hint; doing
    // nothing is correct.
    virtual void releaseWritten(std::uint64_t size) { static_cast<void>(size); }
    // Runs `write`, which fills the view. False when the file was shortened under the view
    // meanwhile (another program truncated it): the write then stops where it was, instead of
    // the process dying of the signal that touching a page past the file's end raises. Where
    // the system cannot shorten a mapped file, this only runs `write`.
    //
    // Stopping means jumping out of `write` from a signal handler (siglongjmp): no destructor
    // of `write`'s own runs and no exception unwinds. So `write` may hold only what needs no
    // clean-up (pointers, counts, references to what its caller owns) and may call only what a
    // jump can leave at any point (copies into the view, releaseWritten): no object with a
    // destructor, no allocation, no lock, no stream, nothing that another part of the program
    // would find half-changed.
    virtual bool writeGuarded(const std::function<void()>& write) {
        write();
        return true;
    }
};

std::unique_ptr<OutputFile> makeOutputFile();

#ifndef _WIN32
// Advises the `size` bytes from `pages` on for the system's huge pages, where it offers them for
// that kind of memory. Only advice: false when the system refuses it, which changes nothing but
// the number of page faults.
bool adviseHugePages(void* pages, std::size_t size);

// The POSIX output file advises its view for huge pages (adviseHugePages unless told otherwise),
// so that a fresh file of megabytes costs a few page faults rather than one per 4 KiB.
using HugePageAdvice = bool (*)(void* pages, std::size_t size);
std::unique_ptr<OutputFile> makeOutputFile(HugePageAdvice advise);
#endif

}  // namespace Vexo::platform
