// vexo-makedb's write path driven step by step, with other runs and other programs let in
// between the steps: what they find while one run holds OUTPUT, and what that run leaves.

#include <gtest/gtest.h>
#include <sqlite3.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/build.h"
#include "support/fixtures.h"
#include "support/sandbox.h"
#include "write/database_file.h"

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;

const std::string results =
    "match_name,stage,rank,score,last_name,first_name,gender,country_code\n"
    "Cup,Final,1,9.50,Doe,Jane,F,USA\n";

class WritePath : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.writeFile("r.csv", results);
        sandbox.writeFile("bad.csv", "not,a,results,file\n");
        ASSERT_EQ(makedb({"out.db", "r.csv"}).exitCode, 0);
        before = readBytes(output());
    }

    fs::path output() const { return sandbox.folder() / "out.db"; }

    RunResult makedb(const std::vector<std::string>& arguments) const {
        return runProcess(VEXO_MAKEDB, arguments, "", sandbox.folder());
    }

    // Begins a write of out.db as a run would, and builds into it a table of its own.
    static void beginOwnBuild(makedb::DatabaseWrite& write) {
        ASSERT_EQ(write.look(), std::nullopt);
        ASSERT_EQ(write.begin(), std::nullopt);
        executeSql(write.buildingPath(), "CREATE TABLE mine (x); INSERT INTO mine VALUES (42)");
    }

    static std::string journalMode(const fs::path& database) {
        sqlite3* reader = nullptr;
        std::string mode;
        sqlite3_open_v2(database.string().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(
            reader, "PRAGMA journal_mode",
            [](void* into, int, char** values, char**) {
                *static_cast<std::string*>(into) = values[0];
                return 0;
            },
            &mode, nullptr);
        sqlite3_close(reader);
        return mode;
    }

    static std::string tables(const fs::path& database) {
        sqlite3* connection = nullptr;
        std::string names;
        sqlite3_open_v2(database.string().c_str(), &connection, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(
            connection, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name",
            [](void* into, int, char** values, char**) {
                *static_cast<std::string*>(into) += std::string(values[0]) + " ";
                return 0;
            },
            &names, nullptr);
        sqlite3_close(connection);
        return names;
    }

    Sandbox sandbox;
    std::string before;
};

// Another run on the same OUTPUT while one builds: refused, and nothing of the first run's is
// touched, whether it stopped at once (OUTPUT exists) or waited for the lock and gave up.
TEST_F(WritePath, ARunThatIsRefusedLeavesTheRunningBuildItsFiles) {
    makedb::DatabaseWrite write(output().string());
    beginOwnBuild(write);
    const std::string building = write.buildingPath();

    const RunResult exists = makedb({"out.db", "r.csv"});
    EXPECT_EQ(exists.exitCode, 1);
    EXPECT_EQ(exists.err,
              "vexo-makedb: out.db exists: --replace rebuilds it from FILE... alone, --add adds "
              "FILE... to it\n");
    EXPECT_TRUE(fs::exists(building));

    // The second --replace comes in at the last step before the rename, where the first used
    // to let its lock go.
    RunResult replaced;
    write.onStep = [&](std::string_view step) {
        if (step == "renaming") {
            replaced = makedb({"--replace", "out.db", "bad.csv"});
            EXPECT_TRUE(fs::exists(building));
        }
    };
    std::vector<std::string> notes;
    ASSERT_EQ(write.commit(notes), std::nullopt);
    EXPECT_EQ(notes, std::vector<std::string>{});
    EXPECT_EQ(replaced.exitCode, 1);
    EXPECT_EQ(replaced.err,
              "vexo-makedb: another run of vexo-makedb is writing out.db and holds its lock file "
              "out.db.lock; nothing written\n");
    EXPECT_EQ(tables(output()), "mine ");
    EXPECT_EQ(readBytes(sandbox.folder() / "out.db.previous"), before);
    EXPECT_EQ(leftBeside(output()), std::vector<std::string>{});
}

#ifndef _WIN32
// Windows renames no file that SQLite holds open: there the old file's lock goes before the
// rename (the tool's lock file still keeps its own runs out).
//
// A program that has the old database open and commits while the tool writes: it waits for
// the lock until the new file is in place, and then its commit fails (the file it has open was
// moved) instead of going into the old file and being lost.
TEST_F(WritePath, AWriterWaitingForTheLockCannotCommitIntoTheReplacedFile) {
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(output().string().c_str(), &writer), SQLITE_OK);
    const auto commit = [&] {
        return sqlite3_exec(writer,
                            "INSERT INTO player (id, last_name, first_name, gender, country_code)"
                            " VALUES (99, 'Late', 'Lou', 'M', 'USA')",
                            nullptr, nullptr, nullptr);
    };
    makedb::DatabaseWrite write(output().string());
    beginOwnBuild(write);
    EXPECT_EQ(commit(), SQLITE_BUSY);
    write.onStep = [&](std::string_view step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(commit(), SQLITE_BUSY);
    };
    std::vector<std::string> notes;
    ASSERT_EQ(write.commit(notes), std::nullopt);
    EXPECT_EQ(commit(), SQLITE_READONLY);
    EXPECT_EQ(sqlite3_extended_errcode(writer), SQLITE_READONLY_DBMOVED);
    sqlite3_close(writer);
    EXPECT_EQ(tables(output()), "mine ");
    EXPECT_EQ(readBytes(sandbox.folder() / "out.db.previous"), before);
}
#endif

// A reader that has a WAL database open when the new file is to take its place is waited for;
// once it lets go the old file leaves WAL mode (its WAL written back into it) and the rename
// goes on. Until then the database stays in WAL mode, for the reader and for any interrupt.
TEST_F(WritePath, AWalReaderIsWaitedForAndTheWalGoesBeforeTheRename) {
    executeSql(output(), "PRAGMA journal_mode = WAL");
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(output().string().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM player", nullptr, nullptr, nullptr),
              SQLITE_OK);
    makedb::DatabaseWrite write(output().string());
    std::vector<std::string> steps;
    write.onStep = [&](std::string_view step) {
        steps.emplace_back(step);
        if (step == "locked") {
            EXPECT_EQ(journalMode(output()), "wal");
        }
        if (step == "waiting for readers" && reader != nullptr) {
            sqlite3_close(reader);
            reader = nullptr;
        }
        if (step == "renaming") {
            EXPECT_FALSE(fs::exists(output().string() + "-wal"));
        }
    };
    beginOwnBuild(write);
    EXPECT_TRUE(write.wasWal());
    std::vector<std::string> notes;
    ASSERT_EQ(write.commit(notes), std::nullopt);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"locked", "waiting for readers", "renaming", "renamed"}));
    EXPECT_EQ(tables(output()), "mine ");
    EXPECT_EQ(tables(sandbox.folder() / "out.db.previous"), "Match Score player ");
}

// A write that stops before its new file is in place leaves a WAL database in WAL mode again,
// as it found it.
TEST_F(WritePath, AWriteThatStopsLeavesAWalDatabaseInWalMode) {
    executeSql(output(), "PRAGMA journal_mode = WAL");
    {
        makedb::DatabaseWrite write(output().string());
        beginOwnBuild(write);
        EXPECT_TRUE(write.wasWal());
    }
    EXPECT_EQ(journalMode(output()), "wal");
    EXPECT_EQ(tables(output()), "Match Score player ");
}

// What runs that died left (no run holds their lock) goes at the next run, under the names of
// runs and under the one name earlier versions used; a file of another name stays.
TEST_F(WritePath, TheBuildingFilesOfRunsThatDiedGoAtTheNextRun) {
    for (const char* left : {"out.db.building-1", "out.db.building-1-journal", "out.db.building"}) {
        sandbox.writeFile(left, "left by a run that died");
    }
    sandbox.writeFile("out.db.buildings.txt", "someone's notes");
    makedb::DatabaseWrite write(output().string());
    beginOwnBuild(write);
    EXPECT_EQ(leftBeside(output()),
              (std::vector<std::string>{fs::path(write.buildingPath()).filename().string(),
                                        "out.db.buildings.txt", "out.db.lock"}));
}

#ifndef _WIN32
// Names a user who can write the folder may plant where the write path makes its own files:
// none is followed, none is waited on, none is written through. A lock file that is not one
// this tool made is refused, naming it; a building name taken by anything else is left to it
// and the next name taken; stale links go; OUTPUT.previous is replaced as a name, unless it is
// a folder.
TEST_F(WritePath, PlantedNamesAreNeitherFollowedNorWaitedOn) {
    const std::string pid = std::to_string(::getpid());
    struct Place {
        const char* what;
        std::string name;
        // What the write does with each kind: refuses it (the end of the refusal), or goes
        // on, leaving the name as it was or removing it, in a building file of the name given.
        bool refused;
    };
    const Place places[] = {
        {"the lock file", "out.db.lock", true},
        {"the building file", "out.db.building-" + pid, false},
        {"the building file's copy of the old one", "out.db.building-" + pid + ".previous", false},
        {"OUTPUT.previous", "out.db.previous", false},
    };
    struct Kind {
        const char* what;
        // The end of the lock file's refusal.
        std::string refusal;
        std::function<void(const fs::path& at, const fs::path& target)> plant;
        // Whether the sweep leaves it, so that the run takes the next name.
        bool stays;
    };
    const Kind kinds[] = {
        {"a symbolic link", " is a symbolic link, not a regular file",
         [](const fs::path& at, const fs::path& target) { fs::create_symlink(target, at); }, false},
        {"a dangling link", " is a symbolic link, not a regular file",
         [](const fs::path& at, const fs::path& target) {
             fs::create_symlink(target.parent_path() / "nowhere", at);
         },
         false},
        {"a FIFO", " is a FIFO, not a regular file",
         [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); },
         true},
        {"a folder", " is a folder, not a regular file",
         [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, true},
        {"a hard link",
         " is a second name of another file (a hard link): no lock file "
         "vexo-makedb made",
         [](const fs::path& at, const fs::path& target) { fs::create_hard_link(target, at); },
         false},
    };
    for (const Place& place : places) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(kind.what) + " as " + place.what);
            const Sandbox here;
            here.writeFile("out.db", before);
            // A file of the system's, which its owner alone may read.
            const fs::path target = here.writeFile("target", "the system's own");
            ::chmod(target.c_str(), 0600);
            const fs::path at = here.folder() / place.name;
            kind.plant(at, target);
            const bool folderAtPrevious =
                place.name == "out.db.previous" && std::string(kind.what) == "a folder";

            makedb::DatabaseWrite write((here.folder() / "out.db").string());
            const std::optional<std::string> looked = write.look();
            std::optional<std::string> reason = looked ? looked : write.begin();
            if (place.refused) {
                EXPECT_EQ(reason, at.string() + kind.refusal);
            } else if (folderAtPrevious) {
                EXPECT_EQ(reason, at.string() +
                                      " is a folder: each write keeps the database it replaces "
                                      "under that name");
            } else {
                ASSERT_EQ(reason, std::nullopt);
                executeSql(write.buildingPath(), "CREATE TABLE mine (x)");
                // The name of the building file is the run's first, unless something stays at
                // it or at a name that goes with it.
                const bool next = kind.stays && place.name.starts_with("out.db.building");
                EXPECT_EQ(fs::path(write.buildingPath()).filename().string(),
                          "out.db.building-" + pid + (next ? "-1" : ""));
                std::vector<std::string> notes;
                ASSERT_EQ(write.commit(notes), std::nullopt);
                EXPECT_EQ(notes, std::vector<std::string>{});
                EXPECT_EQ(tables(here.folder() / "out.db"), "mine ");
                EXPECT_EQ(readBytes(here.folder() / "out.db.previous"), before);
            }
            EXPECT_EQ(readBytes(target), "the system's own");
            struct stat status {};
            ASSERT_EQ(::stat(target.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0600U);
            EXPECT_EQ(
                status.st_nlink,
                std::string(kind.what) == "a hard link" && (place.refused || kind.stays) ? 2U : 1U);
            EXPECT_FALSE(fs::exists(here.folder() / "nowhere"));
            if (reason) {
                EXPECT_EQ(readBytes(here.folder() / "out.db"), before);
            }
            // What stays: the planted name where the run refused it or took another name;
            // OUTPUT.previous is the old database now, wherever it was not refused.
            const bool leftAsPlanted = place.refused || folderAtPrevious ||
                                       (kind.stays && place.name != "out.db.previous");
            EXPECT_EQ(fs::symlink_status(at).type() != fs::file_type::not_found,
                      leftAsPlanted || place.name == "out.db.previous");
        }
    }
}

// A user who can write the folder swaps the building file for a link to a file only its owner
// may read, once it is written and before it is renamed: the link's target keeps its mode and
// owner, the link is not renamed over OUTPUT, and the run says so.
TEST_F(WritePath, ABuildingFileSwappedBeforeTheRenameIsRefused) {
    const fs::path secret = sandbox.writeFile("secret", "the system's own");
    ::chmod(secret.c_str(), 0600);
    ::chmod(output().c_str(), 0666);
    const std::pair<const char*, std::function<void(const fs::path&)>> swaps[] = {
        {"a link to another file", [&](const fs::path& at) { fs::create_symlink(secret, at); }},
        {"another file", [&](const fs::path& at) { std::ofstream(at) << "planted"; }},
    };
    for (const auto& swap : swaps) {
        SCOPED_TRACE(swap.first);
        makedb::DatabaseWrite write(output().string());
        beginOwnBuild(write);
        const std::string building = write.buildingPath();
        write.onStep = [&](std::string_view step) {
            if (step == "renaming") {
                fs::remove(building);
                swap.second(building);
            }
        };
        std::vector<std::string> notes;
        EXPECT_EQ(write.commit(notes),
                  building + " was replaced by another file while it was written");
        EXPECT_EQ(notes, std::vector<std::string>{});
        EXPECT_EQ(readBytes(output()), before);
        EXPECT_EQ(readBytes(secret), "the system's own");
        struct stat status {};
        ASSERT_EQ(::stat(secret.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600U);
        ASSERT_EQ(::lstat(output().c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        fs::remove(building);
    }
}

// A write refused after its WAL database left WAL mode puts the mode back; where a reader keeps
// it from that past the wait, the write says so rather than that the file is as it was.
TEST_F(WritePath, AWalDatabaseThatCannotGoBackToWalModeIsSaidToHaveLeftIt) {
    executeSql(output(), "PRAGMA journal_mode = WAL");
    for (const bool readerStays : {false, true}) {
        SCOPED_TRACE(readerStays ? "a reader keeps its read transaction" : "no reader");
        makedb::DatabaseWrite write(output().string());
        beginOwnBuild(write);
        sqlite3* reader = nullptr;
        write.onStep = [&](std::string_view step) {
            if (step != "renaming") {
                return;
            }
            fs::remove(write.buildingPath());
            std::ofstream(write.buildingPath()) << "planted";
            if (readerStays) {
                sqlite3_open_v2(output().string().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
                sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM player", nullptr, nullptr,
                             nullptr);
            }
        };
        std::vector<std::string> notes;
        EXPECT_NE(write.commit(notes), std::nullopt);
        EXPECT_EQ(write.modeKept(), !readerStays);
        sqlite3_close(reader);
        EXPECT_EQ(journalMode(output()), readerStays ? "delete" : "wal");
        EXPECT_EQ(tables(output()), "Match Score player ");
        fs::remove(write.buildingPath());
        executeSql(output(), "PRAGMA journal_mode = WAL");
    }
}

// The lock file is made with the mode the database's group needs to take it, whatever the
// umask of the run that made it; without a database, as the umask allows.
TEST_F(WritePath, TheLockFileTakesTheDatabasesModeNotTheUmask) {
    struct Case {
        const char* what;
        std::optional<mode_t> database;
        mode_t umask;
        mode_t lock;
    };
    const Case cases[] = {
        {"a group's database under umask 077", 0660, 077, 0660},
        {"a database all may read under umask 077", 0644, 077, 0644},
        {"a private database under umask 002", 0600, 002, 0600},
        {"no database under umask 022", std::nullopt, 022, 0644},
        {"no database under umask 002", std::nullopt, 002, 0664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path database = sandbox.folder() / "lock-mode.db";
        fs::remove(database);
        if (c.database) {
            ASSERT_EQ(makedb({"lock-mode.db", "r.csv"}).exitCode, 0);
            ::chmod(database.c_str(), *c.database);
        }
        const mode_t saved = ::umask(c.umask);
        makedb::DatabaseWrite write(database.string());
        const std::optional<std::string> locked = write.lock();
        ::umask(saved);
        ASSERT_EQ(locked, std::nullopt);
        struct stat status {};
        ASSERT_EQ(::stat(write.lockFilePath().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.lock);
    }
}

// A run interrupted at each step of its write of a WAL database: before the new file is in
// place the database stays as it was, in WAL mode; once the rename has begun the interrupt
// waits for it, and the new database is in WAL mode. The run is the real one, in a child
// process that interrupts itself at the step.
TEST_F(WritePath, AWalDatabaseStaysInWalModeWhereverARunIsInterrupted) {
    sandbox.writeFile("more.csv",
                      "match_name,stage,rank,score,last_name,first_name,gender,"
                      "country_code\nBowl,Final,1,8.00,Roe,Ann,F,CAN\n");
    struct Case {
        const char* step;
        int exitCode;
        std::string err;
        std::string tables;
    };
    const Case cases[] = {
        {"locked", 1, "vexo-makedb: interrupted: nothing written; out.db is as it was\n", "1"},
        {"waiting for readers", 0, "", "2"},
        {"renaming", 0, "", "2"},
        {"renamed", 0, "", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        std::ofstream(output(), std::ios::binary | std::ios::trunc) << before;
        executeSql(output(), "PRAGMA journal_mode = WAL");
        const pid_t child = ::fork();
        if (child == 0) {
            const int err =
                ::open((sandbox.folder() / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int out = ::open("/dev/null", O_WRONLY);
            if (err < 0 || out < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
                ::dup2(out, STDOUT_FILENO) < 0 || ::chdir(sandbox.folder().c_str()) != 0) {
                ::_exit(127);
            }
            // A reader of its own, for the run to wait for; it lets go once the run waits.
            sqlite3* reader = nullptr;
            sqlite3_open_v2("out.db", &reader, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_exec(reader, "SELECT count(*) FROM Match", nullptr, nullptr, nullptr);
            makedb::Request request;
            request.mode = makedb::Mode::add;
            request.output = "out.db";
            request.inputs = {"more.csv"};
            request.onStep = [&](std::string_view step) {
                if (step == c.step) {
                    ::raise(SIGINT);
                }
                if (step == "waiting for readers" || step == "renaming") {
                    sqlite3_close(reader);
                    reader = nullptr;
                }
            };
            const int status = makedb::build(request);
            std::cerr.flush();
            ::_exit(status);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        EXPECT_EQ(readBytes(sandbox.folder() / "err.txt"), c.err);
        EXPECT_EQ(journalMode(output()), "wal");
        std::string matches;
        sqlite3* reader = nullptr;
        sqlite3_open_v2(output().string().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(
            reader, "SELECT count(*) FROM Match",
            [](void* into, int, char** values, char**) {
                *static_cast<std::string*>(into) = values[0];
                return 0;
            },
            &matches, nullptr);
        sqlite3_close(reader);
        EXPECT_EQ(matches, c.tables);
        EXPECT_EQ(leftBeside(output()), std::vector<std::string>{});
    }
}
#endif

}  // namespace
}  // namespace Vexo::testing
