// The Win32 side of the platform layer, against the real system services.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "support/sandbox.h"

namespace Vexo {
namespace {

namespace fs = std::filesystem;

fs::path fromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

TEST(ToUtf8, ConvertsEveryPlaneLosslessly) {
    struct Case {
        std::wstring wide;
        std::string utf8;
    };
    const Case cases[] = {
        {L"", ""},
        {L"C:\\Apps\\Scores\\query.exe", "C:\\Apps\\Scores\\query.exe"},
        // Two-byte, three-byte and (from a surrogate pair) four-byte sequences.
        {L"Z\u00fcrich", "Z\xc3\xbcrich"},
        {L"\u6771\u4eac", "\xe6\x9d\xb1\xe4\xba\xac"},
        {L"\U0001F3CA", "\xf0\x9f\x8f\x8a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::toUtf8(c.wide), c.utf8);
        EXPECT_EQ(platform::toUtf16(c.utf8), c.wide);
    }
    // Text that is no UTF-8 (a lead byte cut off, a surrogate written out) names no file.
    for (const std::string bad : {"Z\xC3rich", "Out\xED\xA0\x80.txt", "\xFF"}) {
        EXPECT_EQ(platform::toUtf16(bad), L"") << bad;
    }
}

TEST(Utf8Arguments, ConvertsEachArgumentAndTellsTheFirstThatIsNoValidUtf16) {
    // Half of a surrogate pair on its own, either half, or the two halves the wrong way round:
    // no UTF-8 carries them, and U+FFFD in their place would name some other file.
    struct Case {
        std::vector<std::wstring> arguments;
        std::size_t invalid;
    };
    const Case cases[] = {
        {{L"vexo.exe", L"\u03A9mega.txt", L"\U0001F3CA.txt"}, 0},
        {{L"vexo.exe", L"Out\xD800.txt"}, 1},
        {{L"vexo.exe", L"commands.txt", L"Out\xDC00.txt", L"\xD83C"}, 2},
        {{L"vexo.exe", L"commands.txt", L"\xDFCA\xD83C.txt"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<wchar_t*> argv;
        std::vector<std::wstring> copies = c.arguments;
        for (std::wstring& argument : copies) {
            argv.push_back(argument.data());
        }
        const platform::Arguments converted =
            platform::utf8Arguments(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(converted.invalid, c.invalid);
        ASSERT_EQ(converted.values.size(), c.arguments.size());
        if (c.invalid == 0) {
            EXPECT_EQ(converted.values[1], "\xCE\xA9mega.txt");
            EXPECT_EQ(converted.values[2], "\xF0\x9F\x8F\x8A.txt");
        }
    }
}

TEST(ToUtf8, SizesTheResultForTextFarLongerThanAPath) {
    const std::wstring wide(100000, L'\u00e9');
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        expected += "\xc3\xa9";
    }
    EXPECT_EQ(platform::toUtf8(wide), expected);
}

TEST(ReadModuleFileName, GrowsTheBufferUntilThePathIsWhole) {
    // The reader behaves as GetModuleFileNameW: a path that does not fit is cut to the buffer,
    // terminator included, and the buffer's whole size is returned. 259 units and the terminator
    // just fit the customary 260; 260 and more do not.
    for (const std::size_t length : {3u, 259u, 260u, 261u, 1000u, 32767u}) {
        const std::wstring path = L"C:\\" + std::wstring(length - 3, L'd');
        const std::optional<std::wstring> read =
            platform::readModuleFileName([&](wchar_t* buffer, unsigned long size) -> unsigned long {
                const std::size_t copied = std::min<std::size_t>(path.size() + 1, size);
                path.copy(buffer, copied - 1);
                buffer[copied - 1] = L'\0';
                return copied <= path.size() ? size : static_cast<unsigned long>(path.size());
            });
        ASSERT_TRUE(read) << length;
        EXPECT_EQ(*read, path) << length;
    }
}

TEST(ReadModuleFileName, GivesNothingWhenTheReaderFails) {
    EXPECT_FALSE(platform::readModuleFileName([](wchar_t*, unsigned long) { return 0ul; }));
}

TEST(DatabasePath, IsBuiltWithBackslashesOnly) {
    const std::string_view path = databasePath;
    const std::string_view suffix = "\\src\\data\\diving.db";
    ASSERT_TRUE(path.ends_with(suffix)) << path;
    EXPECT_EQ(path.find('/'), std::string_view::npos) << path;
    // The rest is the folder of the running executable, as the system names it.
    std::wstring executable(32768, L'\0');
    executable.resize(
        ::GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size())));
    const fs::path folder = fromUtf8(path.substr(0, path.size() - suffix.size()));
    EXPECT_EQ(folder, fs::path(executable).parent_path()) << path;
}

// A console for the streams it is told it holds, keeping what it is given; the system's own
// is back once the test is done. The tests have no console of their own: Wine gives them none.
class ConsoleTest : public ::testing::Test {
protected:
    struct Record {
        std::vector<std::FILE*> held;
        bool fails = false;
        std::wstring out;
        std::wstring err;
    };

    class RecordingConsole final : public platform::Console {
    public:
        explicit RecordingConsole(Record& into) : record(into) {}
        bool holds(std::FILE* stream) override {
            return std::find(record.held.begin(), record.held.end(), stream) != record.held.end();
        }
        bool write(std::FILE* stream, std::wstring_view text) override {
            (stream == stdout ? record.out : record.err) += text;
            return !record.fails;
        }

    private:
        Record& record;
    };

    void SetUp() override {
        system = platform::replaceConsole(std::make_unique<RecordingConsole>(record));
    }
    void TearDown() override { platform::replaceConsole(std::move(system)); }

    Record record;
    std::unique_ptr<platform::Console> system;
};

TEST_F(ConsoleTest, TheAnswerGoesToAConsoleAsUtf16WithEachLineFeedAsCrLf) {
    record.held = {stdout};
    const std::string_view pieces[] = {"Full Name:S\xC3\xA1nchez Ana\n", "",
                                       "Full Name:\xE5\x90\xB4\xE6\x95\x8F\xE9\x9C\x9E\r\n",
                                       "-----\n\xF0\x9F\x8F\x8A"};
    EXPECT_TRUE(platform::writeStandardOutput(pieces, std::size(pieces), {}).written);
    EXPECT_EQ(record.out,
              L"Full Name:S\u00E1nchez Ana\r\nFull Name:\u5434\u654F\u971E\r\r\n"
              L"-----\r\n\U0001F3CA");

    record.fails = true;
    EXPECT_FALSE(platform::writeStandardOutput(pieces, std::size(pieces), {}).written);
}

// The answer is converted a block at a time (64 KiB); a character that pieces or blocks cut in
// two is still one character. Runs of seven characters of each length make a cycle of 77 bytes,
// which 1000-byte pieces cut at every offset and the blocks of 80 cycles' text at many.
TEST_F(ConsoleTest, ALongAnswerIsWholeWhereverItsPiecesAndBlocksCutItsCharacters) {
    record.held = {stdout};
    const std::pair<std::string_view, std::wstring_view> characters[] = {
        {"a", L"a"},
        {"\xC3\xA9", L"\u00E9"},
        {"\xE6\xBC\xA2", L"\u6F22"},
        {"\xF0\x9F\x8F\x8A", L"\U0001F3CA"},
        {"\n", L"\r\n"},
    };
    std::string utf8;
    std::wstring expected;
    for (std::size_t i = 0; utf8.size() < 80 * 65536; ++i) {
        const auto& [bytes, wide] = characters[i / 7 % std::size(characters)];
        utf8 += bytes;
        expected += wide;
    }
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < utf8.size(); at += 1000) {
        pieces.push_back(std::string_view(utf8).substr(at, 1000));
    }
    EXPECT_TRUE(platform::writeStandardOutput(pieces.data(), pieces.size(), {}).written);
    EXPECT_EQ(record.out.size(), expected.size());
    EXPECT_TRUE(record.out == expected);
}

TEST_F(ConsoleTest, TheLogGoesToAConsoleAsUtf16) {
    platform::prepareProcess();
    record.held = {stderr};
    logError("File S\xC3\xA1nchez \xE5\x90\xB4 not found");
    // The line read from its level on, whatever form the time stamp before it takes.
    const std::size_t level = record.err.find(L" [ERROR] ");
    ASSERT_NE(level, std::wstring::npos);
    EXPECT_GT(level, 0u);
    EXPECT_EQ(record.err.substr(level), L" [ERROR] File S\u00E1nchez \u5434 not found\r\n");
}

// vexo-makedb writes through std::cout and std::cerr. std::cerr flushes after every write, so
// a character cut between two writes must wait for its last bytes; std::cout shows a line as it
// ends, and what it holds at the end is written when the streams are given back.
TEST_F(ConsoleTest, TheStandardStreamsGoToAConsoleAsUtf16WholeCharactersAtATime) {
    std::streambuf* const ownOut = std::cout.rdbuf();
    record.held = {stdout, stderr};
    {
        const platform::ConsoleStreams streams;
        std::cerr << "vexo-makedb: \"Wettk\xC3\xA4mpfe.csv\":2: S\xC3";
        EXPECT_EQ(record.err, L"vexo-makedb: \"Wettk\u00E4mpfe.csv\":2: S");
        std::cerr << "\xA1nchez\n" << '\r' << "Wettk\xC3\xA4mpfe.csv: 12 rows read\r";
        EXPECT_EQ(record.err,
                  L"vexo-makedb: \"Wettk\u00E4mpfe.csv\":2: S\u00E1nchez\r\n"
                  L"\rWettk\u00E4mpfe.csv: 12 rows read\r");
        std::cout << "\xE5\x90\xB4 Cup: Final 8\n"
                  << "no line end \xFF";
        EXPECT_EQ(record.out, L"\u5434 Cup: Final 8\r\n");
        std::cout << "\xC3";
        EXPECT_TRUE(std::cout.flush());
        EXPECT_EQ(record.out, L"\u5434 Cup: Final 8\r\nno line end \uFFFD");
    }
    EXPECT_EQ(record.out, L"\u5434 Cup: Final 8\r\nno line end \uFFFD\uFFFD");
    EXPECT_EQ(std::cout.rdbuf(), ownOut);

    // A console that fails shows as a failed stream, which the check of standard output sees.
    // It fails the write that a line end sends, and the flush that sends the rest.
    record.fails = true;
    for (const char* version : {"vexo-makedb 1.0\n", "vexo-makedb 1.0"}) {
        const platform::ConsoleStreams streams;
        std::cout << version;
        EXPECT_FALSE(std::cout.flush()) << version;
    }
    std::cout.clear();

    // A file or a pipe keeps the stream's own buffer, and so its bytes.
    record.held = {};
    const platform::ConsoleStreams streams;
    EXPECT_EQ(std::cout.rdbuf(), ownOut);
}

class Win32OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device entropy;
        folder = fs::temp_directory_path() / ("vexo-platform-test-" + std::to_string(entropy()));
        fs::create_directory(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
};

TEST_F(Win32OutputFileTest, HoldsTheFileWithoutSharingWhileItIsOpen) {
    const fs::path path = folder / "answer.txt";
    auto file = platform::makeOutputFile();
    ASSERT_TRUE(file->create(path.string(), {}));

    // Not even a reader that would share everything gets in while the writer holds the file.
    const HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = ::GetLastError();
    if (reader != INVALID_HANDLE_VALUE) {
        ::CloseHandle(reader);
    }
    EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    file.reset();
    const HANDLE after = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(after, INVALID_HANDLE_VALUE);
    ::CloseHandle(after);
}

TEST_F(Win32OutputFileTest, SizesTheFileWithBothHalvesOfTheTotal) {
    // Past 4 GiB the upper half counts: with the lower half alone the file would get 16 bytes.
    const fs::path path = folder / "large.txt";
    const std::uint64_t size = (std::uint64_t{1} << 32) + 16;
    {
        const auto file = platform::makeOutputFile();
        ASSERT_TRUE(file->create(path.string(), {}));
        ASSERT_TRUE(file->createMapping(size));
    }
    EXPECT_EQ(fs::file_size(path), size);
}

// The file is judged by its volume and index, not by the name it was given, and compared before
// the answer file is opened without sharing.
TEST_F(Win32OutputFileTest, RefusesAFileToKeepOutUnderAnyNameAndLeavesItAsItWas) {
    const fs::path kept = folder / "kept.db";
    std::ofstream(kept, std::ios::binary) << "the results";
    fs::create_directory(folder / "x");
    std::vector<fs::path> names = {kept, folder / "x" / ".." / "kept.db", folder / "KEPT.DB"};
    std::error_code failed;
    fs::create_hard_link(kept, folder / "hard.db", failed);
    if (!failed) {
        names.push_back(folder / "hard.db");
    }
    for (const fs::path& name : names) {
        SCOPED_TRACE(name.string());
        const auto file = platform::makeOutputFile();
        EXPECT_FALSE(file->create(name.string(), {kept.string()}));
        EXPECT_EQ(fs::file_size(kept), 11u);
    }
    // A file to keep out that is missing must not be made by the answer either.
    const fs::path missing = folder / "kept.db-journal";
    const auto file = platform::makeOutputFile();
    EXPECT_FALSE(file->create(missing.string(), {kept.string(), missing.string()}));
    EXPECT_FALSE(fs::exists(missing));
    // Any other file is the answer's, emptied.
    const fs::path answer = folder / "answer.txt";
    std::ofstream(answer, std::ios::binary) << "an older answer";
    {
        const auto other = platform::makeOutputFile();
        EXPECT_TRUE(other->create(answer.string(), {kept.string(), missing.string()}));
    }
    EXPECT_EQ(fs::file_size(answer), 0u);
}

// Where Wine tells no volume for two files of the same id (two file systems without a drive
// letter), their names tell them apart, but only a file of one name: a hard link of the
// database by another name is the database.
TEST_F(Win32OutputFileTest, FilesOfTheSameIdOnNoVolumeAreTheSameUnlessTheirOnlyNamesDiffer) {
    const fs::path kept = folder / "kept.db";
    const fs::path other = folder / "other.txt";
    std::ofstream(kept, std::ios::binary) << "the results";
    std::ofstream(other, std::ios::binary) << "an answer";
    fs::create_directory(folder / "x");
    const HANDLE opened =
        ::CreateFileW(kept.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    struct Case {
        fs::path named;
        bool maybeSame;
    };
    const Case cases[] = {
        {kept, true},   {folder / "x" / ".." / "kept.db", true}, {folder / "KEPT.DB", true},
        {other, false}, {folder / "missing.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named.string());
        EXPECT_EQ(platform::maybeSameFileByName(opened, c.named.string()), c.maybeSame);
    }
    std::error_code failed;
    fs::create_hard_link(kept, folder / "hard.db", failed);
    if (!failed) {
        EXPECT_TRUE(platform::maybeSameFileByName(opened, (folder / "hard.db").string()));
    }
    ::CloseHandle(opened);
}

// SQLite's pending byte (at 1 GiB), which a writer holds from its write lock to its commit: a
// read lock meets it and is told so without waiting, and the look leaves no lock of its own.
TEST(ByteLockedElsewhere, TellsAWritersPendingByteAndLeavesNoLock) {
    const testing::Sandbox sandbox;
    sandbox.useSampleDatabase();
    const fs::path database = sandbox.databaseFile();
    const auto open = [&] {
        return platform::FileHandle(::CreateFileW(
            database.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    const platform::FileHandle reader = open();
    const platform::FileHandle other = open();
    ASSERT_TRUE(reader.valid() && other.valid());
    constexpr std::uint64_t pendingByte = 0x40000000;
    for (const bool exclusive : {false, true}) {
        EXPECT_FALSE(platform::byteLockedElsewhere(reader.get(), pendingByte, exclusive));
        // Looked at, not held: another handle takes the byte at once.
        EXPECT_FALSE(platform::byteLockedElsewhere(other.get(), pendingByte, true));
    }
    {
        const testing::DatabaseLock writer(database);
        for (const bool exclusive : {false, true}) {
            EXPECT_TRUE(platform::byteLockedElsewhere(reader.get(), pendingByte, exclusive));
        }
    }
    EXPECT_FALSE(platform::byteLockedElsewhere(reader.get(), pendingByte, false));
}

}  // namespace
}  // namespace Vexo
