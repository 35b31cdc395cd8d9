#include <windows.h>

#include <io.h>

#include <cstdio>

#include "files.h"
#include "platform/platform.h"

namespace Vexo::makedb {

namespace {

// Names are UTF-8, as SQLite takes them on Windows too; the wide functions read every name
// the system can hold.
using platform::toUtf16;

class Handle {
public:
    explicit Handle(HANDLE opened) : handle(opened) {}
    ~Handle() {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle; }
    bool valid() const { return handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle;
};

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path) {
    // No access asked for, so that no other program's sharing mode stands in the way.
    const Handle file(::CreateFileW(toUtf16(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file.valid() || ::GetFileInformationByHandle(file.get(), &information) == 0) {
        return std::nullopt;
    }
    return FileIdentity{
        information.dwVolumeSerialNumber,
        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

bool createNewFile(const std::string& path) {
    const Handle file(::CreateFileW(toUtf16(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid();
}

bool flushFile(const std::string& path) {
    const Handle file(::CreateFileW(toUtf16(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid() && ::FlushFileBuffers(file.get()) != 0;
}

bool replaceFile(const std::string& from, const std::string& to) {
    const std::wstring source = toUtf16(from);
    const std::wstring target = toUtf16(to);
    // A reader (vexo answering, say) that has the old file open without sharing its deletion
    // holds the replacement off until it closes the file, which takes it milliseconds.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::MoveFileExW(source.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
            return false;
        }
        ::Sleep(50);
    }
    return false;
}

std::string sqliteFileName(const std::string& path) {
    return path.starts_with("file:") ? ".\\" + path : path;
}

bool standardErrorIsTerminal() {
    return ::_isatty(::_fileno(stderr)) != 0;
}

}  // namespace Vexo::makedb
