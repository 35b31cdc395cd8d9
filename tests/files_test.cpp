#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "support/sandbox.h"

namespace Vexo {
namespace {

platform::FileHandle openForReading(const std::filesystem::path& path) {
#ifdef _WIN32
    return platform::FileHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
#else
    return platform::FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
#endif
}

// One file under two names is one identity, whether it is asked for by a name or by an open
// handle; another file with the same bytes is another.
TEST(FileIdentity, IsTheFileItselfWhateverNamesItAndOnlyThatFile) {
    const testing::Sandbox sandbox;
    const std::filesystem::path file = sandbox.writeFile("a.db", "same bytes");
    const std::filesystem::path other = sandbox.writeFile("b.db", "same bytes");
    const std::filesystem::path link = sandbox.folder() / "hard-link.db";
    std::filesystem::create_hard_link(file, link);

    const std::optional<platform::FileIdentity> byName = platform::identityOf(file.string());
    ASSERT_TRUE(byName);
    EXPECT_EQ(platform::identityOf(link.string()), byName);
    EXPECT_NE(platform::identityOf(other.string()), byName);
    EXPECT_FALSE(platform::identityOf((sandbox.folder() / "missing.db").string()));

    platform::FileHandle opened = openForReading(link);
    ASSERT_TRUE(opened.valid());
    EXPECT_EQ(platform::identityOf(opened.get()), byName);

    // A handle moved on is closed once, by its new owner.
    platform::FileHandle moved = std::move(opened);
    EXPECT_FALSE(opened.valid());
    EXPECT_TRUE(moved.close());
    EXPECT_FALSE(moved.valid());
    EXPECT_FALSE(moved.close());
}

// A file known only by its id (Wine tells no volume for a handle that a Unix shell handed over)
// may be the file of that id on any volume; a volume that is told must be the same.
TEST(FileIdentity, WithoutAVolumeMayBeTheFileOfItsIdOnAnyVolume) {
    using platform::FileIdentity;
    struct Case {
        const char* name;
        FileIdentity opened;
        FileIdentity named;
        bool maybeSame;
    };
    const Case cases[] = {
        {"the same", {7, 1, 2, ""}, {7, 1, 2, ""}, true},
        {"no volume, the same id", {0, 1, 2, ""}, {7, 1, 2, ""}, true},
        {"no volume, another id", {0, 1, 3, ""}, {7, 1, 2, ""}, false},
        {"two volumes, the same id", {8, 1, 2, ""}, {7, 1, 2, ""}, false},
        {"only the file's volume is told", {7, 1, 2, ""}, {0, 1, 2, ""}, false},
        {"neither volume nor id", {0, 0, 0, ""}, {7, 0, 0, ""}, false},
        {"the same final name", {0, 0, 0, "C:\\a.db"}, {0, 0, 0, "C:\\a.db"}, true},
        {"another final name", {0, 0, 0, "C:\\a.db"}, {0, 0, 0, "C:\\b.db"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::maybeSameFile(c.opened, c.named), c.maybeSame) << c.name;
    }
}

}  // namespace
}  // namespace Vexo
