// The file services of files.h on Windows: identities, locks, links, modes and the replacing
// rename.

#include <windows.h>

#include <io.h>
#include <process.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"

namespace Vexo::platform {

namespace {

// The file's final path, as the system resolves it, grown until it fits; nothing when the
// system cannot tell it.
std::optional<std::wstring> finalPathOf(HANDLE file, DWORD volumeName = VOLUME_NAME_DOS) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | volumeName);
        if (length == 0) {
            return std::nullopt;
        }
        // A buffer too small is answered with the size needed, its terminator counted.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);
    }
}

}  // namespace

bool FileHandle::valid() const {
    return handle != invalid() && handle != nullptr;
}

bool FileHandle::close() {
    if (!valid()) {
        return false;
    }
    return ::CloseHandle(release()) != 0;
}

std::pair<std::string, std::string> splitPath(const std::string& path) {
    // Both separators name folders on Windows.
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

std::optional<FileIdentity> identityOf(NativeHandle file) {
    // The 128-bit id with the volume's full serial number is the one that tells files apart on
    // ReFS, whose ids do not fit the older 64-bit index.
    FILE_ID_INFO id{};
    if (::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id) != 0) {
        std::uint64_t halves[2];
        std::memcpy(halves, id.FileId.Identifier, sizeof halves);
        return FileIdentity{id.VolumeSerialNumber, halves[1], halves[0], {}};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(file, &information) != 0) {
        return FileIdentity{
            information.dwVolumeSerialNumber,
            0,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow,
            {}};
    }
    if (const std::optional<std::wstring> name = finalPathOf(file)) {
        std::string utf8 = toUtf8(*name);
        if (!utf8.empty()) {
            return FileIdentity{0, 0, 0, std::move(utf8)};
        }
    }
    return std::nullopt;
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    // No access asked for, so that no other program's sharing mode stands in the way.
    const FileHandle file(::CreateFileW(
        toUtf16(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        return std::nullopt;
    }
    return identityOf(file.get());
}

namespace {

// The file's final path, with the system's own name of its volume, which a file system without
// a drive letter has too; nothing when the file has more names than this one or cannot tell.
std::optional<std::wstring> onlyNameOf(HANDLE file) {
    FILE_STANDARD_INFO information{};
    if (::GetFileInformationByHandleEx(file, FileStandardInfo, &information, sizeof information) ==
            0 ||
        information.NumberOfLinks != 1) {
        return std::nullopt;
    }
    return finalPathOf(file, VOLUME_NAME_NT);
}

// A link (a reparse point) is opened as itself, never as what it points at.
constexpr DWORD safeOpen = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

EntryKind kindOfAttributes(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return EntryKind::link;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::folder : EntryKind::regular;
}

}  // namespace

bool maybeSameFileByName(NativeHandle file, const std::string& path) {
    const FileHandle named(::CreateFileW(
        toUtf16(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!named.valid()) {
        return true;
    }
    const std::optional<std::wstring> openedName = onlyNameOf(file);
    const std::optional<std::wstring> pathName = onlyNameOf(named.get());
    return !openedName || !pathName || *openedName == *pathName;
}

EntryKind entryKindOf(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(toUtf16(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::missing
                                                                              : EntryKind::other;
    }
    return kindOfAttributes(attributes);
}

EntryKind entryKindOf(NativeHandle file) {
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        return ::GetFileType(file) == FILE_TYPE_PIPE ? EntryKind::fifo : EntryKind::other;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(file, &information) == 0) {
        return EntryKind::other;
    }
    return kindOfAttributes(information.dwFileAttributes);
}

std::uint64_t namesOf(NativeHandle file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(file, &information) == 0 || information.nNumberOfLinks == 0) {
        return 1;
    }
    return information.nNumberOfLinks;
}

FileError lastFileError() {
    switch (::GetLastError()) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return FileError::exists;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return FileError::denied;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return FileError::full;
        default:
            return FileError::other;
    }
}

FileHandle createNewFile(const std::string& path) {
    // Shared with SQLite's own handle on it, and with the rename that puts it in place.
    return FileHandle(::CreateFileW(toUtf16(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, safeOpen, nullptr));
}

FileHandle openForLocking(const std::string& path) {
    FileHandle file(::CreateFileW(toUtf16(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, safeOpen | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.valid() && entryKindOf(file.get()) == EntryKind::link) {
        // Opened as itself, as it should be; but a link is never a lock file.
        file.close();
        ::SetLastError(ERROR_ALREADY_EXISTS);
    }
    return file;
}

bool tryLockFile(NativeHandle file) {
    // One byte far past any end a database reaches: SQLite locks and reads bytes near the
    // start and at 1 GiB, and a lock here keeps none of them from it.
    OVERLAPPED place{};
    place.OffsetHigh = 0x40000000;
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                        &place) != 0;
}

bool byteLockedElsewhere(NativeHandle file, std::uint64_t offset, bool exclusive) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (::LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0), 0,
                     1, 0, &place) == 0) {
        return ::GetLastError() == ERROR_LOCK_VIOLATION;
    }
    ::UnlockFileEx(file, 0, 1, 0, &place);
    return false;
}

PermissionsKept keepPermissions(const std::string&, NativeHandle) {
    return PermissionsKept::all;
}

void shareLockFile(NativeHandle, const std::string&) {}

std::string ownerOf(const std::string&) {
    return "";
}

bool stickyKeepsOut(const std::string&) {
    return false;
}

bool copyInto(const std::string& from, NativeHandle to) {
    const FileHandle source(::CreateFileW(toUtf16(from).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, safeOpen, nullptr));
    if (!source.valid()) {
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        DWORD count = 0;
        if (::ReadFile(source.get(), buffer, sizeof buffer, &count, nullptr) == 0) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        DWORD written = 0;
        if (::WriteFile(to, buffer, count, &written, nullptr) == 0 || written != count) {
            return false;
        }
    }
}

bool makeHardLink(const std::string& existing, const std::string& link) {
    return ::CreateHardLinkW(toUtf16(link).c_str(), toUtf16(existing).c_str(), nullptr) != 0;
}

bool flushFile(NativeHandle file) {
    return ::FlushFileBuffers(file) != 0;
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

bool replaceOpenFile(NativeHandle file, const std::string& from, const std::string& to) {
    // Renamed as the open file itself, through a handle of its own with the right to rename
    // it (which the building file's first handle does not ask for, so that SQLite may open the
    // file beside it). Where the system cannot reopen a handle so, the name is renamed.
    const FileHandle renaming(::ReOpenFile(file, DELETE | SYNCHRONIZE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           FILE_FLAG_OPEN_REPARSE_POINT));
    if (!renaming.valid()) {
        return replaceFile(from, to);
    }
    // The system takes the new name as a full path of its own kind, whatever the folder the
    // process is in.
    const std::wstring named = toUtf16(to);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(named.c_str(), static_cast<DWORD>(full.size()),
                                                full.data(), nullptr);
        if (length == 0) {
            return replaceFile(from, to);
        }
        const bool fits = length < full.size();
        full.resize(length);
        if (fits) {
            break;
        }
    }
    const std::wstring target = L"\\??\\" + full;
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.data(), rename->FileNameLength);
    // A reader that holds the old file open without sharing its deletion holds the
    // replacement off for milliseconds, as in replaceFile.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::SetFileInformationByHandle(renaming.get(), FileRenameInfo, rename,
                                         static_cast<DWORD>(buffer.size())) != 0) {
            ::FlushFileBuffers(file);
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
            error == ERROR_CALL_NOT_IMPLEMENTED) {
            return replaceFile(from, to);
        }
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

}  // namespace Vexo::platform
