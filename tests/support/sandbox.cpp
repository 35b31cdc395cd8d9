/*
 * Gives each test a temporary folder holding its own copy of the program and, if wanted, a
 * database, and runs the program there. A run goes through the process launcher and comes back as
 * a result whose failures are added to the current test without stopping it. The checked runs also
 * compare the database's bytes before and after, except while an exclusive lock is held: then a
 * shared count turns that check off and the lock compares the bytes itself once it has let go. The
 * rest prepares databases through SQLite and cuts log output down to its messages.
 */
#include "support/sandbox.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <random>
#include <sstream>

namespace Vexo::testing {

namespace fs = std::filesystem;

namespace {

// POSIX record locks belong to the process, and the first close of any descriptor of the file
// releases them all: so while a DatabaseLock lives, nothing here may open the database file.
int heldLocks = 0;

// create_directory returns false when the folder already exists, so a name that is taken leads to
// another draw and two sandboxes never share a folder. Other errors throw.
fs::path makeUniqueFolder() {
    std::random_device entropy;
    std::mt19937_64 generator(entropy());
    for (;;) {
        fs::path candidate =
            fs::temp_directory_path() / ("vexo-test-" + std::to_string(generator()));
        if (fs::create_directory(candidate)) {
            return candidate;
        }
    }
}

std::string describeRun(const std::vector<std::string>& arguments, const std::string& input) {
    std::string text = "arguments:";
    for (const std::string& argument : arguments) {
        text += " \"" + argument + "\"";
    }
    return text + ", standard input: \"" + input + "\"";
}

}  // namespace

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, with no error raised.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

Sandbox::Sandbox() : root(makeUniqueFolder()) {
    const fs::path built = VEXO_EXECUTABLE;
    program = root / built.filename();
    fs::copy_file(built, program);
}

// Every call takes an error code, since an exception must not leave a destructor. The iterator
// enters a folder only when it is incremented, so each folder gets its permissions back before it
// is listed.
Sandbox::~Sandbox() {
    std::error_code ignored;
    // Tests may leave read-only files and folders behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
}

fs::path Sandbox::databaseFile() const {
    return root / "src" / "data" / "diving.db";
}

// SQLite creates a missing file but not the folders above it, so they are made first.
void Sandbox::createDatabase(const std::string& sql) const {
    fs::create_directories(databaseFile().parent_path());
    executeSql(databaseFile(), sql);
}

void Sandbox::useSampleDatabase() const {
    fs::create_directories(databaseFile().parent_path());
    fs::copy_file(sampleDatabase(), databaseFile(), fs::copy_options::overwrite_existing);
}

// The unnamed stream closes at the end of its statement, so the content is written out before the
// path is returned. Folders within the name must exist already.
fs::path Sandbox::writeFile(const std::string& name, const std::string& content) const {
    fs::path path = root / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string Sandbox::readFile(const std::string& name) const {
    return readBytes(root / name);
}

RunResult Sandbox::run(const std::vector<std::string>& arguments, const std::string& input) const {
    RunResult result = runProcess(program, arguments, input, root);
    // Every test means its program to run: one that did not start, or whose end could not be
    // waited for, fails with the reason rather than as a puzzling exit status of -1.
    if (!result.noExitStatus.empty()) {
        ADD_FAILURE() << "no exit status for " << describeRun(arguments, input) << ": "
                      << result.noExitStatus;
    }
    return result;
}

// Both checks add failures without returning, so a run that exits with an error and also alters
// the database reports both.
RunResult Sandbox::runChecked(const std::vector<std::string>& arguments,
                              const std::string& input) const {
    // While a lock is held the bytes are compared by the lock itself (see DatabaseLock).
    const bool hadDatabase = heldLocks == 0 && fs::is_regular_file(databaseFile());
    const std::string before = hadDatabase ? readBytes(databaseFile()) : std::string();
    RunResult result = run(arguments, input);
    if (result.exitCode != 0) {
        ADD_FAILURE() << "exit status " << result.exitCode << " for "
                      << describeRun(arguments, input) << "\nstandard error:\n"
                      << result.err;
    }
    if (hadDatabase && readBytes(databaseFile()) != before) {
        ADD_FAILURE() << "the database file changed in a run with "
                      << describeRun(arguments, input);
    }
    return result;
}

// The bare file name is enough because the program is started with the sandbox's root as its
// working folder.
RunResult Sandbox::answer(const std::string& lines, const std::vector<std::string>& more) const {
    writeFile("commands.txt", lines);
    std::vector<std::string> arguments{"commands.txt"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return runChecked(arguments);
}

// Found out by trying, because permissions do not bind everyone: root, for one, can still open a
// file of mode 000. The probe gets its permissions back before it is removed.
bool Sandbox::canMakeFilesUnreadable() const {
    const fs::path probe = writeFile(".unreadable-probe", "x");
    fs::permissions(probe, fs::perms::none);
    const bool refused = !std::ifstream(probe, std::ios::binary).is_open();
    fs::permissions(probe, fs::perms::owner_all);
    fs::remove(probe);
    return refused;
}

// The bytes are read before the connection opens, as closing a later read would drop the lock. The
// count goes up even when locking fails, to match the destructor, which always takes it down.
DatabaseLock::DatabaseLock(const fs::path& database) : file(database), before(readBytes(database)) {
    char* message = nullptr;
    if (sqlite3_open(database.string().c_str(), &connection) != SQLITE_OK ||
        sqlite3_exec(connection, "BEGIN EXCLUSIVE", nullptr, nullptr, &message) != SQLITE_OK) {
        ADD_FAILURE() << "cannot lock " << database << ": " << sqlite3_errmsg(connection);
    }
    sqlite3_free(message);
    ++heldLocks;
}

// The file is read only after the connection is closed, when there is no lock left to lose.
DatabaseLock::~DatabaseLock() {
    --heldLocks;
    sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(connection);
    if (readBytes(file) != before) {
        ADD_FAILURE() << "the database file " << file << " changed while it was locked";
    }
}

// The error text is copied and the connection closed before the last assertion, because a failing
// ASSERT_EQ returns at once and would skip the cleanup.
void executeSql(const fs::path& database, const std::string& sql) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(database.string().c_str(), &connection), SQLITE_OK);
    char* message = nullptr;
    const int result = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message);
    const std::string error = message != nullptr ? message : "";
    sqlite3_free(message);
    sqlite3_close(connection);
    ASSERT_EQ(result, SQLITE_OK) << error;
}

// Leaves the committed changes in the write-ahead log beside the database: automatic checkpoints
// are off, and the connection is told not to checkpoint on closing, which would otherwise move
// them into the main file and delete the log.
void commitInWal(const fs::path& database, const std::string& sql) {
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(database.string().c_str(), &writer), SQLITE_OK);
    sqlite3_db_config(writer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const std::string statements =
        "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; " + sql;
    const int result = sqlite3_exec(writer, statements.c_str(), nullptr, nullptr, nullptr);
    const std::string error = sqlite3_errmsg(writer);
    sqlite3_close(writer);
    ASSERT_EQ(result, SQLITE_OK) << error;
}

std::vector<std::string> logMessages(const std::string& err) {
    std::vector<std::string> messages;
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Cut where the level begins, whatever form the time stamp before it takes; a line of
        // no such shape stays whole, and shows itself in the test that expected a message.
        const std::size_t level = line.find(logLevel);
        // One character of the match is dropped with everything before it: a match at index 19
        // keeps the line from index 20.
        messages.push_back(level == std::string::npos || level == 0 ? line
                                                                    : line.substr(level + 1));
    }
    return messages;
}

fs::path sampleDatabase() {
    return VEXO_SAMPLE_DATABASE;
}

}  // namespace Vexo::testing
