// The POSIX output file under what other programs can do to it meanwhile.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "report/output.h"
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
    // Nor through a link to it, which the open must not follow into a new file.
    const fs::path link = sandbox.folder() / "journal-link.txt";
    fs::create_symlink(missing, link);
    EXPECT_FALSE(makeOutputFile()->create(link.string(), {kept.string(), missing.string()}));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(fs::is_symlink(link));
    // Any other file is the answer's.
    const std::unique_ptr<OutputFile> other = makeOutputFile();
    EXPECT_TRUE(other->create((sandbox.folder() / "answer.txt").string(), {kept.string()}));
}

// What the refusing advice below was asked: the view and its size.
void* advisedPages = nullptr;
std::size_t advisedSize = 0;

bool refuseHugePages(void* pages, std::size_t size) {
    advisedPages = pages;
    advisedSize = size;
    errno = EINVAL;
    return false;
}

// Huge pages are only advice: taken or refused, the file gets the answer's bytes and nothing is
// logged. Pieces of two sizes, as reports are handed out, over several large pages and ending
// inside one, so that the release steps and the tail are all crossed.
TEST(PosixOutputFile, TheAnswerIsWholeWhetherTheHugePageAdviceIsTakenOrRefused) {
    const testing::Sandbox sandbox;
    const std::string path = (sandbox.folder() / "answer.txt").string();
    std::string report;
    for (int i = 0; report.size() < 4099; ++i) {
        report += "Full Name:Diver " + std::to_string(i) + "\n";
    }
    const std::string block = "N/A\n-----\n";
    OutputList list;
    std::string expected;
    for (int i = 0; expected.size() < (std::size_t{5} << 20) + 777; ++i) {
        const std::string& piece = i % 3 == 0 ? block : report;
        list.emplace_back(piece);
        expected += piece;
    }
    for (const HugePageAdvice advice : {&adviseHugePages, &refuseHugePages}) {
        SCOPED_TRACE(advice == &refuseHugePages ? "refused" : "the system's");
        advisedPages = nullptr;
        ::testing::internal::CaptureStderr();
        writeOutputToFile(path, list, makeOutputFile(advice));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::readBytes(path), expected);
        if (advice == &refuseHugePages) {
            EXPECT_NE(advisedPages, nullptr);
            EXPECT_EQ(advisedSize, expected.size());
        }
    }
}

}  // namespace
}  // namespace Vexo::platform
