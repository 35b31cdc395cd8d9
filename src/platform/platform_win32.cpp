#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "log/log.h"
#include "platform/platform.h"

namespace Vexo::platform {

const char pathSeparator = '\\';

void prepareProcess() {
    // Standard input is read as bytes, so that the line reader's own CR rule is the only one, as
    // on every platform: a text stream would take off a CR first ("players\r\r\n" would then
    // lose both) and would end the input at a Ctrl-Z. Standard output and error stay text
    // streams. A closed pipe is already a write error here, with no signal to ignore.
    _setmode(_fileno(stdin), _O_BINARY);
}

std::string toUtf8(const std::wstring& text) {
    // Length -1: the source runs to its terminator, which the answer then counts too.
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size == 0) {
        logError("WideCharToMultiByte failed");
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    const int written =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    if (written == 0) {
        logError("WideCharToMultiByte failed");
        return {};
    }
    utf8.resize(static_cast<std::size_t>(size) - 1);
    return utf8;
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

bool writeStandardOutput(const std::string_view* pieces, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::fwrite(pieces[i].data(), 1, pieces[i].size(), stdout);
    }
    return std::ferror(stdout) == 0;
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

class Win32OutputFile final : public OutputFile {
public:
    ~Win32OutputFile() override {
        unmapView();
        closeMapping();
        closeFile();
    }

    bool create(const std::string& path) override {
        // Share mode 0: while the answer is written nobody else may open the file, and a file
        // that somebody else holds open is not touched at all.
        file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        return file != INVALID_HANDLE_VALUE;
    }

    bool createMapping(std::uint64_t size) override {
        // A mapping larger than the file extends the file to exactly `size` bytes. An empty file
        // cannot be mapped, so a size of 0 fails here, as it must.
        mapping =
            ::CreateFileMappingA(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                 static_cast<DWORD>(size & 0xFFFFFFFFu), nullptr);
        if (mapping == nullptr) {
            return false;
        }
        mappedSize = static_cast<SIZE_T>(size);
        return true;
    }

    char* mapView() override {
        view = static_cast<char*>(::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, mappedSize));
        return view;
    }

    void unmapView() override {
        if (view != nullptr) {
            ::UnmapViewOfFile(view);
            view = nullptr;
        }
    }

    void closeMapping() override {
        if (mapping != nullptr) {
            ::CloseHandle(mapping);
            mapping = nullptr;
        }
    }

    void closeFile() override {
        if (file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
        }
    }

private:
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    SIZE_T mappedSize = 0;
    char* view = nullptr;
};

}  // namespace

std::unique_ptr<OutputFile> makeOutputFile() {
    return std::make_unique<Win32OutputFile>();
}

}  // namespace Vexo::platform
