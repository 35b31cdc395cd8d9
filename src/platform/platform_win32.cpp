// The process services of platform.h on Windows: the standard streams and the console, the
// arguments in UTF-16, the executable's path, memory, the output file's mapping.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace Vexo::platform {

const char pathSeparator = '\\';

namespace {

HANDLE handleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

class SystemConsole final : public Console {
public:
    bool holds(std::FILE* stream) override {
        // The NUL device is a character device too, but no console: it has no console mode.
        const HANDLE handle = handleOf(stream);
        DWORD mode = 0;
        return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR &&
               ::GetConsoleMode(handle, &mode) != 0;
    }

    bool write(std::FILE* stream, std::wstring_view text) override {
        const HANDLE handle = handleOf(stream);
        while (!text.empty()) {
            // Older consoles refuse a call of more than 64 KiB; a surrogate pair stays in one
            // call.
            std::size_t size = std::min<std::size_t>(text.size(), 8192);
            if (size < text.size() && IS_HIGH_SURROGATE(text[size - 1])) {
                --size;
            }
            DWORD written = 0;
            const BOOL wrote =
                ::WriteConsoleW(handle, text.data(), static_cast<DWORD>(size), &written, nullptr);
            if (wrote == 0 || written == 0) {
                return false;
            }
            text.remove_prefix(written);
        }
        return true;
    }
};

std::unique_ptr<Console>& currentConsole() {
    static std::unique_ptr<Console> console = std::make_unique<SystemConsole>();
    return console;
}

// How many bytes from the start of `text` end where no UTF-8 sequence is cut: a sequence whose
// last bytes are still to come waits for them.
std::size_t wholeSequences(std::string_view text) {
    for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        // The length that the lead byte says; a byte that leads nothing stands alone.
        std::size_t length = 1;
        if ((byte & 0xE0) == 0xC0) {
            length = 2;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
        }
        return length > back ? text.size() - back : text.size();
    }
    return text.size();
}

// Appends UTF-8 text to `wide` as UTF-16 with each LF as CR LF. What is no UTF-8 (a database
// may hold such bytes) becomes U+FFFD: on a screen it can only be shown, not kept.
void appendForConsole(std::wstring& wide, std::string_view text) {
    if (text.empty()) {
        return;
    }
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(),
                          size);
    for (const wchar_t character : converted) {
        if (character == L'\n') {
            wide += L'\r';
        }
        wide += character;
    }
}

// Writes the pieces to the console that `stream` is, a block at a time, so that a long answer is
// not held a second and a third time over as UTF-16.
bool writeToConsole(std::FILE* stream, const std::string_view* pieces, std::size_t count) {
    constexpr std::size_t blockSize = std::size_t{1} << 16;
    // Whatever the stream holds goes first.
    std::fflush(stream);
    std::string block;
    std::wstring wide;
    const auto writeBlock = [&](std::size_t size) {
        wide.clear();
        appendForConsole(wide, std::string_view(block).substr(0, size));
        block.erase(0, size);
        return currentConsole()->write(stream, wide);
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view piece = pieces[i];
        while (!piece.empty()) {
            const std::size_t taken = std::min(piece.size(), blockSize - block.size());
            block.append(piece.substr(0, taken));
            piece.remove_prefix(taken);
            if (block.size() == blockSize && !writeBlock(wholeSequences(block))) {
                return false;
            }
        }
    }
    return writeBlock(block.size());
}

// The log's lines, to a console as UTF-16 and elsewhere as bytes.
void writeLogLine(std::string_view line) {
    if (currentConsole()->holds(stderr)) {
        writeToConsole(stderr, &line, 1);
    } else {
        writeToStandardError(line);
    }
}

// A stream's text on its way to the console that `stream` is. A character that a write or a
// flush cuts in two waits for its last bytes, so that the console is never given half of one.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(std::FILE* console) : stream(console) {}

    // All that is held, a character cut short too: nothing more is coming.
    bool finish() { return writeHeld(held.size()); }

protected:
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) {
            return traits_type::not_eof(character);
        }
        const char byte = traits_type::to_char_type(character);
        return xsputn(&byte, 1) == 1 ? character : traits_type::eof();
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::string_view added(text, static_cast<std::size_t>(count));
        held.append(added);
        // A line is shown as it ends, as a line-buffered terminal shows it; a long text without
        // one is not held whole.
        const bool due = added.find('\n') != std::string_view::npos || held.size() >= heldAtMost;
        return !due || writeHeld(wholeSequences(held)) ? count : 0;
    }

    int sync() override { return writeHeld(wholeSequences(held)) ? 0 : -1; }

private:
    bool writeHeld(std::size_t size) {
        if (size == 0) {
            return true;
        }
        const std::string_view text(held.data(), size);
        const bool written = writeToConsole(stream, &text, 1);
        held.erase(0, size);
        return written;
    }

    static constexpr std::size_t heldAtMost = std::size_t{1} << 16;
    std::FILE* stream;
    std::string held;
};

}  // namespace

std::unique_ptr<Console> replaceConsole(std::unique_ptr<Console> console) {
    currentConsole().swap(console);
    return console;
}

struct ConsoleStreams::Buffers {
    ConsoleBuffer out{stdout};
    ConsoleBuffer err{stderr};
    std::streambuf* ownOut = nullptr;
    std::streambuf* ownErr = nullptr;
};

ConsoleStreams::ConsoleStreams() : buffers(std::make_unique<Buffers>()) {
    if (currentConsole()->holds(stdout)) {
        buffers->ownOut = std::cout.rdbuf(&buffers->out);
    }
    if (currentConsole()->holds(stderr)) {
        buffers->ownErr = std::cerr.rdbuf(&buffers->err);
    }
}

ConsoleStreams::~ConsoleStreams() {
    // Standard output first, as std::cerr's tie to std::cout would have it.
    if (buffers->ownOut != nullptr) {
        std::cout.flush();
        buffers->out.finish();
        std::cout.rdbuf(buffers->ownOut);
    }
    if (buffers->ownErr != nullptr) {
        buffers->err.finish();
        std::cerr.rdbuf(buffers->ownErr);
    }
}

bool openClosedStandardStreams() {
    // The C runtime keeps the numbers 0 to 2 taken whatever the process was started with, and
    // files are opened as handles here: no file can take a standard stream's place. The
    // system's own standard handles get NUL where there was none, for whatever asks for them.
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = ::GetStdHandle(which);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            continue;
        }
        const HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (null == INVALID_HANDLE_VALUE) {
            return false;
        }
        if (::SetStdHandle(which, null) == 0) {
            ::CloseHandle(null);
            return false;
        }
    }
    return true;
}

void reportWriteFailures() {}

void prepareProcess() {
    // Standard input is read as bytes, so that the line reader's own CR rule is the only one, as
    // on every platform: a text stream would take off a CR first ("players\r\r\n" would then
    // lose both). The reader ends the input at a Ctrl-Z itself, as the text stream would.
    // Standard output and error stay text streams. A closed pipe is already a write error here,
    // with no signal to ignore.
    _setmode(_fileno(stdin), _O_BINARY);
    setLogWriter(writeLogLine);
}

namespace {

// UTF-16 to UTF-8, nothing when the text is no valid UTF-16 (WC_ERR_INVALID_CHARS: without it
// a lone surrogate would become U+FFFD, silently).
std::optional<std::string> utf8Of(const wchar_t* text) {
    // Length -1: the source runs to its terminator, which the answer then counts too.
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0,
                                           nullptr, nullptr);
    if (size == 0) {
        return std::nullopt;
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(), size, nullptr,
                              nullptr) == 0) {
        return std::nullopt;
    }
    utf8.resize(static_cast<std::size_t>(size) - 1);
    return utf8;
}

}  // namespace

std::string toUtf8(const std::wstring& text) {
    std::optional<std::string> utf8 = utf8Of(text.c_str());
    if (!utf8) {
        logError("WideCharToMultiByte failed");
        return {};
    }
    return std::move(*utf8);
}

std::wstring toUtf16(const std::string& text) {
    const int size =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, wide.data(), size) ==
        0) {
        return {};
    }
    wide.resize(static_cast<std::size_t>(size) - 1);
    return wide;
}

Arguments utf8Arguments(int count, wchar_t* arguments[]) {
    Arguments converted;
    for (int i = 0; i < count; ++i) {
        std::optional<std::string> argument = utf8Of(arguments[i]);
        if (!argument && converted.invalid == 0) {
            converted.invalid = static_cast<std::size_t>(i);
        }
        converted.values.push_back(argument ? std::move(*argument) : std::string());
    }
    return converted;
}

std::filesystem::path filePath(const std::string& name) {
    return std::filesystem::path(toUtf16(name));
}

std::FILE* openFile(const std::string& name, const char* mode) {
    const std::wstring wideName = toUtf16(name);
    // The mode is ASCII: each letter widened as it is.
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return wideName.empty() ? nullptr : ::_wfopen(wideName.c_str(), wideMode.c_str());
}

std::optional<std::wstring> readModuleFileName(const ModuleFileNameReader& read) {
    // A full buffer may hold a path that was cut short, so grow it until the path fits with
    // room to spare: a cut path would name some other folder's database.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const unsigned long length = read(buffer.data(), static_cast<unsigned long>(buffer.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool removeFile(const std::string& name) {
    const std::wstring wideName = toUtf16(name);
    return !wideName.empty() && ::DeleteFileW(wideName.c_str()) != 0;
}

std::optional<std::string> executablePath() {
    const std::optional<std::wstring> path =
        readModuleFileName([](wchar_t* buffer, unsigned long size) {
            return ::GetModuleFileNameW(nullptr, buffer, size);
        });
    if (!path) {
        logError("GetModuleFileName failed");
        return std::nullopt;
    }
    std::string utf8 = toUtf8(*path);
    if (utf8.empty()) {
        return std::nullopt;
    }
    return utf8;
}

// Windows' large pages need a privilege that a console program does not have: plain pages.
void* allocatePages(std::size_t size) {
    return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void releasePages(void* pages, std::size_t) {
    if (pages != nullptr) {
        ::VirtualFree(pages, 0, MEM_RELEASE);
    }
}

namespace {

// What the path names once links are followed, opened for no access at all, so that no other
// program's sharing mode stands in the way; nothing when it names nothing.
struct Looked {
    bool missing = false;
    bool regular = false;
    std::uint64_t size = 0;
    std::optional<FileIdentity> identity;
};

// One look; nothing when the file changed under it (it was deleted between the open and the
// questions about it), so that it is looked at again.
std::optional<Looked> lookOnce(const std::wstring& wide) {
    Looked looked;
    const FileHandle file(
        ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        // A file whose deletion is pending opens for nobody (access denied, asking for no
        // access at all): it is going, and a results system makes its journal anew.
        looked.missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                         error == ERROR_ACCESS_DENIED;
        return looked;
    }
    const DWORD type = ::GetFileType(file.get());
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
        return std::nullopt;
    }
    if (type != FILE_TYPE_DISK) {
        return looked;  // a pipe, a console, a device
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(file.get(), &information) == 0) {
        return std::nullopt;
    }
    looked.regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (looked.regular) {
        looked.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    }
    looked.identity = identityOf(file.get());
    return looked;
}

Looked lookAt(const std::string& path) {
    const std::wstring wide = toUtf16(path);
    // A file deleted under every look of a few is one that is being made and deleted over and
    // over: that is a file there, which tells nothing, and so is kept out.
    for (int look = 0; look < 4; ++look) {
        if (const std::optional<Looked> looked = lookOnce(wide)) {
            return *looked;
        }
    }
    return {};
}

class Win32OutputFile final : public OutputFile {
public:
    // The view goes first; the members then close the mapping and the file, in that order.
    ~Win32OutputFile() override { unmapView(); }

    bool create(const std::string& path, const std::vector<std::string>& keepOut) override {
        // Which files to keep out are missing before the open: one of them that is the answer
        // file after it was made by the open, through a link to it.
        std::vector<bool> wasMissing;
        for (const std::string& other : keepOut) {
            wasMissing.push_back(lookAt(other).missing);
        }
        // Share mode 0: while the answer is written nobody else may open the file, and a file
        // that somebody else holds open is not touched at all. Opened, not created afresh, so
        // that the file is emptied only once it is known to be none of `keepOut`.
        const std::wstring name = toUtf16(path);
        if (name.empty()) {
            return false;
        }
        file = FileHandle(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            return false;
        }
        const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
        // Every file to keep out is looked at again now, whatever the open said it did: Wine
        // says "already exists" when it makes a missing file through a link to it. Looking
        // asks for no access, so the answer file's share mode does not stand in the way.
        const std::optional<FileIdentity> opened = identityOf(file.get());
        bool refused = !opened;
        std::vector<std::wstring> made;
        for (std::size_t i = 0; i < keepOut.size(); ++i) {
            const Looked now = lookAt(keepOut[i]);
            if (now.identity && opened && *now.identity == *opened &&
                (opened->volume != 0 || maybeSameFileByName(file.get(), keepOut[i]))) {
                refused = true;
                if (wasMissing[i]) {
                    made.push_back(toUtf16(keepOut[i]));
                }
            }
        }
        if (refused) {
            file.close();
            // What the open made goes again, by its own name: the link that led to it stays.
            if (made.empty() && created) {
                made.push_back(name);
            }
            for (const std::wstring& madeName : made) {
                ::DeleteFileW(madeName.c_str());
            }
            return false;
        }
        LARGE_INTEGER start{};
        if (::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) == 0 ||
            ::SetEndOfFile(file.get()) == 0) {
            file.close();
            return false;
        }
        return true;
    }

    bool createMapping(std::uint64_t size) override {
        // A mapping larger than the file extends the file to exactly `size` bytes. An empty file
        // cannot be mapped, so a size of 0 fails here, as it must.
        mapping = FileHandle(::CreateFileMappingA(file.get(), nullptr, PAGE_READWRITE,
                                                  static_cast<DWORD>(size >> 32),
                                                  static_cast<DWORD>(size & 0xFFFFFFFFu), nullptr));
        if (!mapping.valid()) {
            return false;
        }
        mappedSize = static_cast<SIZE_T>(size);
        return true;
    }

    char* mapView() override {
        view = static_cast<char*>(
            ::MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, mappedSize));
        return view;
    }

private:
    void unmapView() {
        if (view != nullptr) {
            ::UnmapViewOfFile(view);
            view = nullptr;
        }
    }

    FileHandle file;
    FileHandle mapping;
    SIZE_T mappedSize = 0;
    char* view = nullptr;
};

}  // namespace

std::string databaseFileName(const std::string& path) {
    return path;
}

std::uint64_t fileSize(const std::string& path) {
    return lookAt(path).size;
}

FileKind fileKind(const std::string& path) {
    const Looked looked = lookAt(path);
    if (looked.missing) {
        return FileKind::missing;
    }
    return looked.regular ? FileKind::regular : FileKind::other;
}

StandardOutputWrite writeStandardOutput(const std::string_view* pieces, std::size_t count,
                                        const std::vector<std::string>& keepOut) {
    // Only a file on a disk can be one of them; a console or a pipe has no place on a volume.
    // The handle that a shell hands over may tell its file's id but fail the older query, and one
    // opened for writing only may tell neither: what tells nothing is written to, as any file.
    const HANDLE output = handleOf(stdout);
    if (output != INVALID_HANDLE_VALUE && ::GetFileType(output) == FILE_TYPE_DISK) {
        if (const std::optional<FileIdentity> opened = identityOf(output)) {
            if (std::optional<std::size_t> place = placeAmong(*opened, keepOut)) {
                return {false, place};
            }
        }
    }
    if (currentConsole()->holds(stdout)) {
        return {writeToConsole(stdout, pieces, count), std::nullopt};
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::fwrite(pieces[i].data(), 1, pieces[i].size(), stdout);
    }
    return {std::ferror(stdout) == 0, std::nullopt};
}

std::unique_ptr<OutputFile> makeOutputFile() {
    return std::make_unique<Win32OutputFile>();
}

}  // namespace Vexo::platform

namespace Vexo::platform {

std::uint64_t allocatedSize(const std::string& path) {
    const std::wstring wide = toUtf16(path);
    if (wide.empty()) {
        return 0;
    }
    // No access asked: the size is told to anybody, whoever holds the file open.
    const FileHandle file(::CreateFileW(wide.c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    FILE_STANDARD_INFO information{};
    const bool told = file.valid() && ::GetFileType(file.get()) == FILE_TYPE_DISK &&
                      ::GetFileInformationByHandleEx(file.get(), FileStandardInfo, &information,
                                                     sizeof information) != 0 &&
                      information.Directory == FALSE && information.AllocationSize.QuadPart > 0;
    return told ? static_cast<std::uint64_t>(information.AllocationSize.QuadPart) : 0;
}

std::uint64_t physicalMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) != 0 ? status.ullTotalPhys : 0;
}

}  // namespace Vexo::platform
