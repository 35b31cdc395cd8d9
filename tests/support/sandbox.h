#pragma once

// End-to-end tests run the real executable in a fresh folder of its own, because the program
// finds its database relative to where the executable lies.

#include <filesystem>
#include <string>
#include <vector>

namespace Vexo::testing {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` in `folder`, feeding `input` on standard input; standard
// output and standard error are captured whole.
RunResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::string& input, const std::filesystem::path& folder);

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

private:
    std::filesystem::path root;
    std::filesystem::path program;
};

// Executes SQL on a database file, creating it if needed; fails the calling test on error.
void executeSql(const std::filesystem::path& database, const std::string& sql);

// The log lines of a run's standard error with their time stamps removed: "[ERROR] message".
std::vector<std::string> logMessages(const std::string& err);

// The sample database's file in the build tree.
std::filesystem::path sampleDatabase();

}  // namespace Vexo::testing
