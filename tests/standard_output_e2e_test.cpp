// Standard output as it really is on POSIX: a file, a pipe, a pipe left non-blocking by whoever
// shares it, or the database itself under another name.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

// POSIX has the program declare it; glibc declares it too, but only for _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;
using Messages = std::vector<std::string>;

// 30,000 players make a players report of about 1.5 MB, larger than one write of the file sink's
// gathering; with short answers between the reports the answer crosses that size at every offset.
class StandardOutput : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.createDatabase(
            playerTable +
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 30000)"
            " INSERT INTO player (id, last_name, first_name, gender, country_code) SELECT i, "
            "'Last' || i, 'First' || i, 'F',"
            " printf('C%05d', i) FROM n;");
        std::string players;
        for (int i = 1; i <= 30000; ++i) {
            char country[8];
            std::snprintf(country, sizeof country, "C%05d", i);
            const std::string n = std::to_string(i);
            players += "Full Name:Last" + n + " First" + n + "\nGender:F\nCountry:" + country +
                       "\n-----\n";
        }
        std::string commands;
        for (int round = 0; round < 4; ++round) {
            commands += "players\n";
            expected += players;
            for (int i = 0; i <= round * 5000; ++i) {
                commands += "hello\n";
                expected += errorBlock;
            }
        }
        sandbox.writeFile("commands.txt", commands);
    }

    Sandbox sandbox;
    std::string expected;
};

TEST_F(StandardOutput, IntoAFileGivesTheSameBytesAsThroughAPipeOrTheOutputFile) {
    const std::string program = shellProgram(sandbox);
    const RunResult result = runShell(sandbox, program + " commands.txt > file.txt && " + program +
                                                   " commands.txt | cat > " + "piped.txt && " +
                                                   program + " commands.txt answer.txt");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    for (const std::string name : {"file.txt", "piped.txt", "answer.txt"}) {
        SCOPED_TRACE(name);
        const std::string answer = sandbox.readFile(name);
        // Compared whole without printing megabytes when they differ.
        EXPECT_EQ(answer.size(), expected.size());
        EXPECT_TRUE(answer == expected);
    }
}

// Opened for reading and writing, standard output would otherwise overwrite the database from
// its first byte; a companion of the database is one of its files too.
TEST_F(StandardOutput, ThatIsTheDatabaseTakesNothing) {
    fs::create_symlink("src/data/diving.db", sandbox.folder() / "link.db");
    const std::string before = readBytes(sandbox.databaseFile());
    const std::string refused = "[ERROR] Failed to write to standard output: standard output is ";
    for (const auto& [target, why] :
         {std::pair{"src/data/diving.db", "the database file"},
          std::pair{"link.db", "the database file"},
          std::pair{"./src/../src/data/diving.db", "the database file"},
          std::pair{"src/data/diving.db-journal", "the database's -journal file"},
          std::pair{"src/data/diving.db-wal", "the database's -wal file"}}) {
        SCOPED_TRACE(target);
        const RunResult result =
            runShell(sandbox, "{ " + shellProgram(sandbox) + " commands.txt 1<>" + target +
                                  "; echo $? > status; }");
        EXPECT_EQ(sandbox.readFile("status"), "0\n");
        EXPECT_EQ(logMessages(result.err), Messages{refused + why});
        EXPECT_TRUE(readBytes(sandbox.databaseFile()) == before);
        if (std::string_view(target).ends_with("-journal") ||
            std::string_view(target).ends_with("-wal")) {
            EXPECT_EQ(fs::file_size(sandbox.folder() / target), 0u);
            fs::remove(sandbox.folder() / target);
        }
    }
}

// A standard output that is closed, or on a full disk, loses an answer: that is said. With no
// answer to write nothing is lost, and nothing is said.
TEST(StandardOutputThatFails, IsLoggedOnlyWhenThereWasAnAnswerToWrite) {
    Sandbox sandbox;
    sandbox.createDatabase(oneCompetitorSql);
    sandbox.writeFile("players.txt", "players\n");
    sandbox.writeFile("empty.txt", "");
    const Messages failed{"[ERROR] Failed to write to standard output"};
    struct Case {
        const char* commands;
        const char* redirection;
        Messages messages;
    };
    const Case cases[] = {
        {"players.txt", ">&-", failed},
        {"players.txt", ">/dev/full", failed},
        {"empty.txt", ">&-", {}},
        {"empty.txt", ">/dev/full", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.commands) + " " + c.redirection);
        const RunResult result =
            runShell(sandbox, shellProgram(sandbox) + " " + c.commands + " " + c.redirection);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(logMessages(result.err), c.messages);
    }
}

// Whoever shares a pipe may have made it non-blocking: a full pipe then answers the writer at
// once instead of making it wait. The reader here takes its time; the answer must still come
// whole.
TEST_F(StandardOutput, IntoANonBlockingPipeThatIsReadSlowlyComesWhole) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, 2, (sandbox.folder() / "err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, sandbox.folder().c_str());
    std::string program = sandbox.executable().string();
    std::string argument = "commands.txt";
    char* const argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    ASSERT_EQ(spawned, 0);

    std::string received;
    char chunk[16384];
    for (;;) {
        const ssize_t count = ::read(ends[0], chunk, sizeof chunk);
        if (count <= 0) {
            break;
        }
        received.append(chunk, static_cast<std::size_t>(count));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(sandbox.readFile("err.txt"), "");
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

}  // namespace
}  // namespace Vexo::testing
