// The POSIX output file under what other programs can do to it meanwhile.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "support/sandbox.h"

namespace Vexo::platform {
namespace {

namespace fs = std::filesystem;

// Another program truncating the file under the mapping: the pages past the new end are gone,
// and writing into them raises SIGBUS, which the guarded write turns into a failure.
TEST(PosixOutputFile, AWriteIntoPagesCutOffByAnotherProgramFailsWithoutASignal) {
    const testing::Sandbox sandbox;
    const std::string path = (sandbox.folder() / "answer.txt").string();
    constexpr std::size_t size = std::size_t{1} << 20;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &before), 0);

    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut short" : "left whole");
        std::unique_ptr<OutputFile> file = makeOutputFile();
        ASSERT_TRUE(file->create(path, {}));
        ASSERT_TRUE(file->createMapping(size));
        char* const view = file->mapView();
        ASSERT_NE(view, nullptr);
        if (cut) {
            ASSERT_EQ(::truncate(path.c_str(), 0), 0);
        }
        bool finished = false;
        EXPECT_EQ(file->writeGuarded([&] {
            std::memset(view, 'x', size);
            finished = true;
        }),
                  !cut);
        EXPECT_EQ(finished, !cut);
        file.reset();
        EXPECT_EQ(fs::file_size(path), cut ? 0 : size);

        // Whoever handled SIGBUS before handles it again.
        struct sigaction after {};
        ASSERT_EQ(::sigaction(SIGBUS, nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, before.sa_handler);
    }
}

// The file is judged by what it is, not by the name it was given.
TEST(PosixOutputFile, RefusesAFileToKeepOutUnderAnyNameAndLeavesItAsItWas) {
    const testing::Sandbox sandbox;
    const fs::path kept = sandbox.writeFile("kept.db", "the results");
    fs::create_symlink(kept, sandbox.folder() / "link.db");
    fs::create_hard_link(kept, sandbox.folder() / "hard.db");
    for (const std::string name : {"kept.db", "link.db", "hard.db", "./x/../kept.db"}) {
        SCOPED_TRACE(name);
        fs::create_directories(sandbox.folder() / "x");
        const std::unique_ptr<OutputFile> file = makeOutputFile();
        EXPECT_FALSE(file->create((sandbox.folder() / name).string(), {kept.string()}));
        EXPECT_EQ(testing::readBytes(kept), "the results");
    }
    // A file to keep out that is missing must not be made by the answer either.
    const fs::path missing = sandbox.folder() / "kept.db-journal";
    const std::unique_ptr<OutputFile> file = makeOutputFile();
    EXPECT_FALSE(file->create(missing.string(), {kept.string(), missing.string()}));
    EXPECT_FALSE(fs::exists(missing));
    // Any other file is the answer's.
    const std::unique_ptr<OutputFile> other = makeOutputFile();
    EXPECT_TRUE(other->create((sandbox.folder() / "answer.txt").string(), {kept.string()}));
}

}  // namespace
}  // namespace Vexo::platform
