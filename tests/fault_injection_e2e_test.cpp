// Faults of the operating system, brought about for real around the running program: an output
// file that cannot be created, grown or mapped, a standard output that refuses its bytes, and an
// executable whose own path cannot be read. Each failure is logged once, the run ends with exit
// status 0, and what is left on disk is what the failing step leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;
using Messages = std::vector<std::string>;

class FaultInjection : public ::testing::Test {
protected:
    void SetUp() override { sandbox.createDatabase(oneCompetitorSql); }

    Sandbox sandbox;
};

TEST_F(FaultInjection, OutputPathThatIsADirectoryIsLeftAlone) {
    sandbox.writeFile("commands.txt", "players\n");
    fs::create_directory(sandbox.folder() / "answer");
    sandbox.writeFile("answer/kept.txt", "kept");
    const RunResult result = sandbox.runChecked({"commands.txt", "answer"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(logMessages(result.err), Messages{"[ERROR] Failed to create/open file"});
    EXPECT_TRUE(fs::is_directory(sandbox.folder() / "answer"));
    EXPECT_EQ(sandbox.readFile("answer/kept.txt"), "kept");
}

TEST_F(FaultInjection, OutputFileInAReadOnlyFolderIsNotCreated) {
    if (!sandbox.canMakeFilesUnreadable()) {
        GTEST_SKIP() << "this process writes into folders whatever their permissions (root, or "
                        "a platform where they are only a flag)";
    }
    sandbox.writeFile("commands.txt", "players\n");
    const fs::path folder = sandbox.folder() / "closed";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const RunResult result = sandbox.runChecked({"commands.txt", "closed/answer.txt"});
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(logMessages(result.err), Messages{"[ERROR] Failed to create/open file"});
    EXPECT_FALSE(fs::exists(folder / "answer.txt"));
}

#ifndef _WIN32

// The program holds its output file exclusively while it writes it, and so does anyone else:
// a file that another process holds is neither emptied nor written.
TEST_F(FaultInjection, OutputFileHeldByAnotherProcessIsLeftUnchanged) {
    sandbox.writeFile("commands.txt", "players\n");
    const fs::path answer = sandbox.writeFile("answer.txt", "another program's text");
    const int held = ::open(answer.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const RunResult result = sandbox.runChecked({"commands.txt", "answer.txt"});
    ::close(held);
    EXPECT_EQ(logMessages(result.err), Messages{"[ERROR] Failed to create/open file"});
    EXPECT_EQ(sandbox.readFile("answer.txt"), "another program's text");
}

// Past a file-size limit the file cannot take the answer's size: the mapping step fails, and
// the file is left as the first step made it, empty.
TEST_F(FaultInjection, OutputFileThatCannotGrowIsLeftEmpty) {
    std::string commands;
    for (int i = 0; i < 200; ++i) {
        commands += "players\n";
    }
    sandbox.writeFile("commands.txt", commands);
    sandbox.writeFile("answer.txt", "an older answer, longer than nothing");
    const std::string before = readBytes(sandbox.databaseFile());

    // 8 blocks of 512 bytes: less than the answer's 9 KB, more than a log line.
    const RunResult result = runShell(
        sandbox, "ulimit -f 8 && exec " + shellProgram(sandbox) + " commands.txt answer.txt");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(logMessages(result.err), Messages{"[ERROR] Failed to create file mapping"});
    EXPECT_TRUE(fs::is_regular_file(sandbox.folder() / "answer.txt"));
    EXPECT_EQ(fs::file_size(sandbox.folder() / "answer.txt"), 0u);
    EXPECT_EQ(readBytes(sandbox.databaseFile()), before);
}

// With too little address space for a view of the whole answer, the mapping step has sized the
// file already and the view fails: the file keeps the answer's size and none of its bytes.
TEST(FaultInjectionMapping, OutputFileThatCannotBeMappedKeepsItsSizeOnly) {
#ifdef VEXO_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
    Sandbox sandbox;
    // One player with a name of a mebibyte: 64 "players" make an answer of 64 MiB from one
    // stored report of 1 MiB.
    sandbox.createDatabase(playerTable +
                           "INSERT INTO player (id, last_name, first_name, gender, country_code) "
                           "VALUES (1, printf('%.1048576c', 'L'), 'F', 'M', 'AAA');");
    const std::uint64_t block = 35 + (1u << 20) + 1 + 1 + 3;
    std::string commands;
    for (int i = 0; i < 64; ++i) {
        commands += "players\n";
    }
    sandbox.writeFile("commands.txt", commands);
    const std::string before = readBytes(sandbox.databaseFile());

    // 48 MiB of address space: enough for the program and its stored report, not for the view.
    const RunResult result = runShell(
        sandbox, "ulimit -v 49152 && exec " + shellProgram(sandbox) + " commands.txt answer.txt");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(logMessages(result.err), Messages{"[ERROR] Failed to map view of file"});
    const fs::path answer = sandbox.folder() / "answer.txt";
    ASSERT_TRUE(fs::is_regular_file(answer));
    EXPECT_EQ(fs::file_size(answer), 64 * block);
    EXPECT_EQ(readBytes(answer).find_first_not_of('\0'), std::string::npos);
    EXPECT_EQ(readBytes(sandbox.databaseFile()), before);
}

// A line of standard input that does not fit in memory is an allocation failure like any other:
// logged, and nothing answered. The stream would swallow it and leave the line cut short.
TEST(FaultInjectionMemory, StandardInputLineBeyondTheMemoryIsLoggedAndNotAnswered) {
#ifdef VEXO_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
    Sandbox sandbox;
    // NOLINTNEXTLINE(bugprone-string-constructor): a line of that size is the point
    sandbox.writeFile("line.txt", std::string(100'000'000, 'x'));
    // 128 MiB of address space: a line of 100 MB grows past it while it is read.
    const RunResult result =
        runShell(sandbox, "ulimit -v 131072 && exec " + shellProgram(sandbox) + " < line.txt");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(logMessages(result.err), Messages{"[ERROR] std::bad_alloc"});
}

// A large players report fits in little more memory than its own text: each record is a few
// bytes a field, its text kept once, and the records go as the report is written from them. 200,000
// players make an answer of 11.6 MiB; in 52 MiB of address space (the program, SQLite's cache,
// the records and the report) it is whole through either sink. A record of 192 bytes with its
// texts inside, all kept until the report was written, needed more than 56 MiB.
TEST(FaultInjectionMemory, TwoHundredThousandPlayersAnswerInLittleAddressSpace) {
#ifdef VEXO_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
    constexpr int players = 200'000;
    constexpr int countries = 90;
    Sandbox sandbox;
    sandbox.createDatabase(playerTable +
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                           " WHERE i < " +
                           std::to_string(players) +
                           ")"
                           " INSERT INTO player SELECT i, printf('Lastname%06d', i),"
                           " printf('First%d', i % 977), CASE i % 2 WHEN 0 THEN 'F' ELSE 'M' END,"
                           " printf('C%02d', i % " +
                           std::to_string(countries) +
                           ") FROM n;"
                           "CREATE INDEX player_by_country ON player (country_code, last_name);");
    // By country code, then by last name, which grows with the id.
    std::string expected;
    for (int country = 0; country < countries; ++country) {
        char code[8];
        std::snprintf(code, sizeof code, "C%02d", country);
        for (int id = country == 0 ? countries : country; id <= players; id += countries) {
            char lastName[16];
            std::snprintf(lastName, sizeof lastName, "Lastname%06d", id);
            expected += std::string("Full Name:") + lastName + " First" + std::to_string(id % 977) +
                        "\nGender:" + (id % 2 == 0 ? "F" : "M") + "\nCountry:" + code + "\n-----\n";
        }
    }
    sandbox.writeFile("commands.txt", "players\n");
    const std::string limit = "ulimit -v 53248 && exec " + shellProgram(sandbox) + " commands.txt";

    const RunResult toStandardOutput = runShell(sandbox, limit);
    EXPECT_EQ(toStandardOutput.exitCode, 0);
    EXPECT_EQ(toStandardOutput.err, "");
    EXPECT_TRUE(toStandardOutput.out == expected)
        << toStandardOutput.out.size() << " bytes where " << expected.size() << " were expected";

    const RunResult toFile = runShell(sandbox, limit + " answer.txt");
    EXPECT_EQ(toFile.exitCode, 0);
    EXPECT_EQ(toFile.err, "");
    const std::string written = readBytes(sandbox.folder() / "answer.txt");
    EXPECT_TRUE(written == expected)
        << written.size() << " bytes where " << expected.size() << " were expected";
}

// A standard output that takes no bytes: the failure is logged once, and the run still ends
// normally (a closed pipe must not kill the program with a signal).
TEST_F(FaultInjection, StandardOutputThatFailsIsLoggedOnce) {
    // Over 1 MiB, more than a pipe holds even once the program has asked for a larger one, so
    // that the answer cannot all fit in while the reader is still there: a reader who has gone
    // is always noticed.
    std::string commands;
    for (int i = 0; i < 30000; ++i) {
        commands += "players\n";
    }
    sandbox.writeFile("commands.txt", commands);
    const std::string before = readBytes(sandbox.databaseFile());
    const std::string run = shellProgram(sandbox) + " commands.txt";
    const char* const redirections[] = {
        "{ %s > /dev/full; echo $? > status; }",
        // With standard output closed, the files the program opens could take its place; the
        // answer must not land in any of them.
        "{ %s >&-; echo $? > status; }",
        "{ %s; echo $? > status; } | true",
    };
    for (const char* redirection : redirections) {
        SCOPED_TRACE(redirection);
        std::string script = redirection;
        script.replace(script.find("%s"), 2, run);
        const RunResult result = runShell(sandbox, script);
        EXPECT_EQ(sandbox.readFile("status"), "0\n");
        EXPECT_EQ(logMessages(result.err), Messages{"[ERROR] Failed to write to standard output"});
        EXPECT_EQ(readBytes(sandbox.databaseFile()), before);
        EXPECT_EQ(sandbox.readFile("commands.txt"), commands);
    }
}

// With standard error closed the log is lost, and nothing else: no log line may land in a file
// that the program opened in its place, and the answer is whole.
TEST_F(FaultInjection, ClosedStandardErrorLosesOnlyTheLog) {
    sandbox.writeFile("commands.txt", "result Cup\nresult Cup detail\n");
    fs::remove(sandbox.databaseFile());
    fs::create_directory(sandbox.databaseFile());  // a failure that wants to be logged
    const RunResult result =
        runShell(sandbox, "exec " + shellProgram(sandbox) + " commands.txt answer.txt 2>&-");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sandbox.readFile("answer.txt"), "N/A\n-----\nN/A\n-----\n");
    EXPECT_EQ(sandbox.readFile("commands.txt"), "result Cup\nresult Cup detail\n");
    EXPECT_TRUE(fs::is_directory(sandbox.databaseFile()));
    EXPECT_TRUE(fs::is_empty(sandbox.databaseFile()));
}

// A chain of folders whose whole path is longer than the kernel spells out for the running
// executable (more than a page), so that reading the executable's own path fails for real. It
// is made and removed one relative step at a time, since no single path may be that long.
class DeepFolder {
public:
    DeepFolder(const fs::path& base, int depth) : name(250, 'd') {
        levels.push_back(::open(base.c_str(), O_RDONLY | O_DIRECTORY));
        for (int i = 0; i < depth && levels.back() >= 0; ++i) {
            ::mkdirat(levels.back(), name.c_str(), 0700);
            levels.push_back(::openat(levels.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
        }
    }
    ~DeepFolder() {
        for (const std::string& file : files) {
            ::unlinkat(levels.back(), file.c_str(), 0);
        }
        for (std::size_t i = levels.size() - 1; i > 0; --i) {
            ::close(levels[i]);
            ::unlinkat(levels[i - 1], name.c_str(), AT_REMOVEDIR);
        }
        ::close(levels[0]);
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    bool made() const { return levels.back() >= 0; }

    void writeFile(const std::string& file, const std::string& content, mode_t mode) {
        files.push_back(file);
        const int out = ::openat(levels.back(), file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(out, 0);
        ASSERT_EQ(::write(out, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        ::close(out);
    }

    // Shell words that go down to the innermost folder, one folder at a time.
    std::string changeDown() const {
        std::string words;
        for (std::size_t i = 1; i < levels.size(); ++i) {
            words += "cd -P " + name + " && ";
        }
        return words;
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> found;
        if (DIR* dir = ::fdopendir(::dup(levels.back()))) {
            while (const dirent* entry = ::readdir(dir)) {
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") {
                    found.emplace_back(entry->d_name);
                }
            }
            ::closedir(dir);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::string name;
    std::vector<int> levels;
    std::vector<std::string> files;
};

// The program's log lines; a sanitizer's runtime has trouble with the same path and says so
// on lines of its own ("==pid==WARNING: ...").
Messages programLog(const std::string& err) {
    std::string own;
    for (std::size_t start = 0; start < err.size();) {
        const std::size_t end = std::min(err.find('\n', start), err.size() - 1) + 1;
        if (err.compare(start, 2, "==") != 0) {
            own.append(err, start, end - start);
        }
        start = end;
    }
    return logMessages(own);
}

// The path is worked out before the first line: its failure is logged first, whatever the
// lines. With no path SQLite opens a private empty database, so every query then fails like a
// query on a database without the tables.
TEST(ExecutablePathFailure, IsLoggedAtStartAndQueriesFindNoTables) {
    Sandbox sandbox;
    DeepFolder deep(sandbox.folder(), 18);
    ASSERT_TRUE(deep.made());
    deep.writeFile("vexo", readBytes(sandbox.executable()), 0700);
    deep.writeFile("commands.txt", "hello\nresult Cup\nresult Cup detail\n", 0600);
    deep.writeFile("players.txt", "result Cup\nplayers\nhello\n", 0600);

    const RunResult answered = runShell(sandbox, deep.changeDown() + "exec ./vexo commands.txt");
    EXPECT_EQ(answered.exitCode, 0);
    EXPECT_EQ(answered.out, "Error\n-----\nN/A\n-----\nN/A\n-----\n");
    EXPECT_EQ(programLog(answered.err),
              (Messages{"[ERROR] GetModuleFileName failed",
                        "[ERROR] Error while executing query: SQL error: no such table: Match",
                        "[ERROR] Error while executing query: SQL error: no such table: Match"}));

    const RunResult failed = runShell(sandbox, deep.changeDown() + "exec ./vexo players.txt");
    EXPECT_EQ(failed.exitCode, 0);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(programLog(failed.err),
              (Messages{"[ERROR] GetModuleFileName failed",
                        "[ERROR] Error while executing query: SQL error: no such table: Match",
                        "[ERROR] SQL error: no such table: player"}));

    // Nothing was created beside the program: the empty path names no file.
    EXPECT_EQ(deep.entries(), (std::vector<std::string>{"commands.txt", "players.txt", "vexo"}));
}

#endif  // _WIN32

}  // namespace
}  // namespace Vexo::testing
