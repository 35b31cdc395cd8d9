#pragma once

// End-to-end tests run the real executable in a fresh folder of its own, because the program
// finds its database relative to where the executable lies.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct sqlite3;

// Defined in a build with AddressSanitizer, which reserves far more address space than a test
// that limits it (ulimit -v) allows.
#if defined(__SANITIZE_ADDRESS__)
#define VEXO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXO_ADDRESS_SANITIZER 1
#endif
#endif

namespace Vexo::testing {

struct RunResult {
    int exitCode = -1;
    // Why the run has no exit status, when it has none (exitCode stays -1): the step that failed
    // and the system's error for it. Empty when the program ran and ended.
    std::string noExitStatus;
    // Standard output and error as text with LF line ends, so that one expected answer serves
    // every platform: on Windows the streams are text streams that write each LF as CR LF, and
    // those CRs are taken out again here.
    std::string out;
    std::string err;
    // The bytes exactly as the program wrote them (the same as out and err outside Windows).
    std::string rawOut;
    std::string rawErr;
    // The most memory the program had resident at once, where the platform tells (POSIX); 0
    // elsewhere.
    std::uint64_t peakMemoryKiB = 0;
};

// Runs `program` with `arguments` in `folder`, feeding `input` on standard input; standard
// output and standard error are captured whole.
RunResult runProcess(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments, const std::string& input,
                     const std::filesystem::path& folder);

// A temporary folder holding a copy of the executable; removed with the object.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& folder() const { return root; }
    const std::filesystem::path& executable() const { return program; }
    std::filesystem::path databaseFile() const;

    // Creates src/data/diving.db from SQL text (for example a few CREATE and INSERT lines).
    void createDatabase(const std::string& sql) const;
    // Copies the bundled sample database into src/data.
    void useSampleDatabase() const;
    // Writes a file in the sandbox (binary: the bytes as given) and returns its path.
    std::filesystem::path writeFile(const std::string& name, const std::string& content) const;
    std::string readFile(const std::string& name) const;

    RunResult run(const std::vector<std::string>& arguments, const std::string& input = "") const;
    // Runs like run() and checks what holds for every run: the exit status is 0, and a database
    // file that was there before keeps every byte (the program only ever reads it).
    RunResult runChecked(const std::vector<std::string>& arguments,
                         const std::string& input = "") const;

    // Writes `lines` as the command file commands.txt and answers it with runChecked; `more`
    // are the arguments after the command file (the output file, for one).
    RunResult answer(const std::string& lines, const std::vector<std::string>& more = {}) const;

    // Whether a file whose permissions are all removed is really closed to this process. It is
    // not for root, nor where permissions are only a read-only flag (Windows).
    bool canMakeFilesUnreadable() const;

private:
    std::filesystem::path root;
    std::filesystem::path program;
};

// Holds an exclusive lock on a database file while it lives, as a program in the middle of
// writing to it would: readers get "database is locked" at once. Reading the file in this
// process would drop the lock, so runChecked leaves the file alone meanwhile and the lock
// checks instead that the file kept every byte from its start to its end.
class DatabaseLock {
public:
    explicit DatabaseLock(const std::filesystem::path& database);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

private:
    std::filesystem::path file;
    std::string before;
    sqlite3* connection = nullptr;
};

#ifdef _WIN32
// Runs like runProcess with standard output on the file at `output` instead, opened by this
// process for writing only or, when `readable`, for reading too, created where it is missing and
// never emptied, as a redirection hands a file over; `rawOut` and `out` hold the file's bytes
// afterwards, and the file stays.
RunResult runProcessOnto(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments, const std::string& input,
                         const std::filesystem::path& folder, const std::filesystem::path& output,
                         bool readable);
#endif

#ifndef _WIN32
// Runs a shell script in the sandbox's folder, to set limits (ulimit) around the program; the
// script's last step should exec the program (shellProgram), so that what is measured is its.
RunResult runShell(const Sandbox& sandbox, const std::string& script);
// The sandbox's program as the shell names it from the sandbox's folder.
std::string shellProgram(const Sandbox& sandbox);
#endif

// A file's bytes; "" when it cannot be read.
std::string readBytes(const std::filesystem::path& path);

// Executes SQL on a database file, creating it if needed; fails the calling test on error.
void executeSql(const std::filesystem::path& database, const std::string& sql);

// Commits `sql` on a database file in write-ahead-log mode and closes without a checkpoint, so
// that the committed rows live only in the file's -wal companion; fails the calling test on error.
void commitInWal(const std::filesystem::path& database, const std::string& sql);

// What separates a log line's time stamp from its message.
inline constexpr const char* logLevel = " [ERROR] ";

// The log lines of a run's standard error with their time stamps removed: "[ERROR] message".
std::vector<std::string> logMessages(const std::string& err);

// The sample database's file in the build tree.
std::filesystem::path sampleDatabase();

}  // namespace Vexo::testing
