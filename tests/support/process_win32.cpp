#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/sandbox.h"

namespace Vexo::testing {

namespace fs = std::filesystem;

namespace {

// UTF-8 to UTF-16, where a surrogate written on its own as three bytes (ED A0 80 to ED BF BF)
// becomes that lone surrogate: Windows allows one in a name, and a test must be able to hand
// the program a name that is no valid UTF-16. The text is otherwise taken to be valid UTF-8.
std::wstring widen(const std::string& utf8) {
    std::wstring wide;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            wide.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        } else {
            wide.push_back(static_cast<wchar_t>(code));
        }
        i += length;
    }
    return wide;
}

// Quotes one argument so that the C runtime's command-line parser gives it back unchanged:
// backslashes count only before a quote, where each one must be doubled.
std::wstring quoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted.push_back(character);
        backslashes = 0;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// A handle the child inherits as one of its standard streams.
HANDLE openInheritable(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The process object may be signalled while the child's handles to its standard streams are
// still being closed (Wine does this), so wait until nobody else holds the file: only then is
// it certain to be whole, and free to be removed. Gives up after ten seconds.
void waitUntilReleased(const fs::path& path) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const HANDLE alone = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (alone != INVALID_HANDLE_VALUE) {
            ::CloseHandle(alone);
            return;
        }
        if (::GetLastError() != ERROR_SHARING_VIOLATION) {
            return;
        }
        ::Sleep(10);
    }
}

// "what failed: Win32 error N (the system's text for it)".
std::string win32Failure(const std::string& what, DWORD error) {
    std::string text = what + ": Win32 error " + std::to_string(error);
    char* message = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    if (length > 0 && message != nullptr) {
        std::string described(message, length);
        while (!described.empty() && (described.back() == '\n' || described.back() == '\r' ||
                                      described.back() == ' ' || described.back() == '.')) {
            described.pop_back();
        }
        text += " (" + described + ")";
    }
    ::LocalFree(message);
    return text;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string withoutTextModeCarriageReturns(const std::string& raw) {
    // A text stream writes every LF as CR LF, so taking one CR off before each LF undoes it
    // exactly, even where the text itself had a CR before a LF.
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            continue;
        }
        text.push_back(raw[i]);
    }
    return text;
}

// Starts the program. Under Wine on a busy machine CreateProcessW now and then fails with
// ERROR_INTERNAL_ERROR (1359) before anything of the program has run; the start is then tried
// again a few times, since a start that failed so has run nothing and changed nothing. Any other
// failure, or the last one, is the caller's to report.
bool startProcess(const fs::path& program, const std::wstring& commandLine, const fs::path& folder,
                  STARTUPINFOW& startup, PROCESS_INFORMATION& process) {
    for (int attempt = 1;; ++attempt) {
        // A copy each time: CreateProcessW may write into the command line it is given.
        std::wstring line = commandLine;
        if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                             nullptr, folder.c_str(), &startup, &process)) {
            return true;
        }
        if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5) {
            return false;
        }
        ::Sleep(100);
    }
}

// Where the program's standard output goes, and how this process opens it for the program.
struct OutputFile {
    fs::path path;
    DWORD access;
    DWORD disposition;
    // Whether the file is the run's own, removed once it is read.
    bool own;
};

RunResult runWithOutput(const fs::path& program, const std::vector<std::string>& arguments,
                        const std::string& input, const fs::path& folder,
                        const OutputFile& output) {
    // Files rather than pipes: nothing can block however much the program writes.
    const fs::path inPath = folder / ".stdin";
    const fs::path& outPath = output.path;
    const fs::path errPath = folder / ".stderr";
    std::ofstream(inPath, std::ios::binary) << input;

    std::wstring commandLine = quoteArgument(program.wstring());
    for (const std::string& argument : arguments) {
        commandLine += L' ';
        commandLine += quoteArgument(widen(argument));
    }

    // No console for the program: its three streams are these files. With a console of its own,
    // even a hidden one (CREATE_NO_WINDOW), Wine starts a second process for every run, a
    // conhost.exe, which inherits the run's files and holds them for tens of milliseconds after
    // the program has ended, longer on a busy machine.
    //
    // The error of the first open that fails, before the next open can overwrite it.
    DWORD openError = ERROR_SUCCESS;
    const auto open = [&openError](const fs::path& path, DWORD access, DWORD disposition) {
        const HANDLE handle = openInheritable(path, access, disposition);
        if (handle == INVALID_HANDLE_VALUE && openError == ERROR_SUCCESS) {
            openError = ::GetLastError();
        }
        return handle;
    };
    const HANDLE in = open(inPath, GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = open(outPath, output.access, output.disposition);
    const HANDLE err = open(errPath, GENERIC_WRITE, CREATE_ALWAYS);

    RunResult result;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        const fs::path& failed = in == INVALID_HANDLE_VALUE    ? inPath
                                 : out == INVALID_HANDLE_VALUE ? outPath
                                                               : errPath;
        result.noExitStatus = win32Failure("cannot open " + failed.string(), openError);
    } else if (!startProcess(program, commandLine, folder, startup, process)) {
        result.noExitStatus = win32Failure("CreateProcessW failed", ::GetLastError());
    } else {
        const DWORD waited = ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        if (waited != WAIT_OBJECT_0) {
            result.noExitStatus = win32Failure(
                "the wait for the program ended with " + std::to_string(waited), ::GetLastError());
        } else if (!::GetExitCodeProcess(process.hProcess, &status)) {
            result.noExitStatus = win32Failure("GetExitCodeProcess failed", ::GetLastError());
        } else {
            result.exitCode = static_cast<int>(status);
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    for (const HANDLE handle : {in, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }

    for (const fs::path& path : {inPath, outPath, errPath}) {
        waitUntilReleased(path);
    }
    result.rawOut = slurp(outPath);
    result.rawErr = slurp(errPath);
    result.out = withoutTextModeCarriageReturns(result.rawOut);
    result.err = withoutTextModeCarriageReturns(result.rawErr);
    fs::remove(inPath);
    if (output.own) {
        fs::remove(outPath);
    }
    fs::remove(errPath);
    return result;
}

}  // namespace

RunResult runProcess(const fs::path& program, const std::vector<std::string>& arguments,
                     const std::string& input, const fs::path& folder) {
    return runWithOutput(program, arguments, input, folder,
                         {folder / ".stdout", GENERIC_WRITE, CREATE_ALWAYS, true});
}

RunResult runProcessOnto(const fs::path& program, const std::vector<std::string>& arguments,
                         const std::string& input, const fs::path& folder, const fs::path& output,
                         bool readable) {
    const DWORD access = readable ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    return runWithOutput(program, arguments, input, folder, {output, access, OPEN_ALWAYS, false});
}

}  // namespace Vexo::testing
