#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "platform/platform.h"
#include "report/output.h"
#include "support/sandbox.h"

namespace Vexo {
namespace {

TEST(OutputList, KeepsTheViewsThemselvesInTheOrderOfAppending) {
    const std::string report = "Full Name:A B\n-----\n";
    const std::string empty;
    const std::size_t before = outputList().size();

    appendOutput(report);
    appendErrorBlock();
    appendOutput(empty);
    appendNotAvailableBlock();
    appendOutput(report);

    const OutputList& list = outputList();
    ASSERT_EQ(list.size(), before + 5);
    EXPECT_EQ(list[before + 1], "Error\n-----\n");
    EXPECT_EQ(list[before + 3], "N/A\n-----\n");
    // Reports are referred to, never copied: both elements point into the one text.
    for (const std::size_t i : {before, before + 4}) {
        EXPECT_EQ(list[i].data(), report.data());
        EXPECT_EQ(list[i].size(), report.size());
    }
    EXPECT_EQ(list[before + 2].data(), empty.data());
    EXPECT_EQ(list[before + 2].size(), 0u);
}

// What a FakeOutputFile was asked, kept by the test: the sink owns the file, which is gone by the
// time the test looks.
struct FileRecord {
    std::vector<std::string> calls;
    std::vector<std::string> keptOut;
    std::string content;
};

// Records every call, in order, so that the sink's steps and its clean-up can be checked. Going
// away, it closes what is still open, as the real files do, and writes "closed" on standard
// error, so that the log shows whether the file was closed before the failure was logged.
class FakeOutputFile final : public platform::OutputFile {
public:
    enum class Step { none, create, createMapping, mapView, write };
    FakeOutputFile(Step failingStep, FileRecord& calls) : failing(failingStep), record(calls) {}
    ~FakeOutputFile() override {
        if (viewed) {
            record.calls.push_back("unmapView");
        }
        if (mapped) {
            record.calls.push_back("closeMapping");
        }
        if (opened) {
            record.calls.push_back("closeFile");
        }
        std::fputs("closed\n", stderr);
    }

    bool create(const std::string& path, const std::vector<std::string>& keepOut) override {
        record.calls.push_back("create " + path);
        record.keptOut = keepOut;
        opened = failing != Step::create;
        return opened;
    }
    bool createMapping(std::uint64_t size) override {
        record.calls.push_back("createMapping " + std::to_string(size));
        if (failing == Step::createMapping) {
            return false;
        }
        record.content.assign(static_cast<std::size_t>(size), '?');
        mapped = true;
        return true;
    }
    char* mapView() override {
        record.calls.push_back("mapView");
        viewed = failing != Step::mapView;
        return viewed ? record.content.data() : nullptr;
    }
    // Failing, as a file shortened under the view before the first byte was written.
    bool writeGuarded(const std::function<void()>& write) override {
        record.calls.push_back("writeGuarded");
        if (failing == Step::write) {
            return false;
        }
        write();
        return true;
    }

private:
    Step failing;
    FileRecord& record;
    bool opened = false;
    bool mapped = false;
    bool viewed = false;
};

// The messages of the log lines that `write` produced, time stamps cut off.
template <typename Write>
std::vector<std::string> loggedWhile(Write write) {
    ::testing::internal::CaptureStderr();
    write();
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> messages;
    const std::string level = " [ERROR] ";
    for (std::size_t start = 0; start < err.size();) {
        const std::size_t end = err.find('\n', start);
        const std::string line = err.substr(start, end - start);
        const std::size_t at = line.find(level);
        messages.push_back(at == std::string::npos ? line : line.substr(at + level.size()));
        start = end == std::string::npos ? err.size() : end + 1;
    }
    return messages;
}

TEST(FileSink, LogsEachFailingStepOnceAndClosesWhatWasOpenInOrder) {
    using Step = FakeOutputFile::Step;
    struct Case {
        Step failing;
        std::vector<std::string> calls;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {Step::create, {"create out.txt"}, {"closed", "Failed to create/open file"}},
        {Step::createMapping,
         {"create out.txt", "createMapping 18", "closeFile"},
         {"closed", "Failed to create file mapping"}},
        {Step::mapView,
         {"create out.txt", "createMapping 18", "mapView", "closeMapping", "closeFile"},
         {"closed", "Failed to map view of file"}},
        {Step::write,
         {"create out.txt", "createMapping 18", "mapView", "writeGuarded", "unmapView",
          "closeMapping", "closeFile"},
         {"closed", "Output file was shortened by another program while the answer was written"}},
        {Step::none,
         {"create out.txt", "createMapping 18", "mapView", "writeGuarded", "unmapView",
          "closeMapping", "closeFile"},
         {"closed"}},
    };
    const std::string report = "N/A\n";
    const OutputList list = {errorBlock, TextView(), report, TextView(report.data(), 0),
                             TextView(report.data(), 2)};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failing));
        FileRecord record;
        EXPECT_EQ(loggedWhile([&] {
            writeOutputToFile("out.txt", list, std::make_unique<FakeOutputFile>(c.failing, record));
        }),
                  c.messages);
        EXPECT_EQ(record.calls, c.calls);
        // The database's files are never the answer's, whatever the run did before.
        EXPECT_EQ(record.keptOut, databaseFiles(databasePath));
        if (c.failing == Step::none) {
            EXPECT_EQ(record.content, "Error\n-----\nN/A\nN/");
        }
    }
}

TEST(FileSink, HandsATotalOfFourGibibytesOrMoreToTheMappingUncut) {
    // Views of one block, repeated: the answer is counted, never allocated.
    const std::string block(std::size_t{1} << 20, 'x');
    constexpr std::uint64_t fourGibibytes = std::uint64_t{1} << 32;
    for (const std::uint64_t extra : {std::uint64_t{0}, std::uint64_t{12}}) {
        OutputList list(static_cast<std::size_t>(fourGibibytes / block.size()), block);
        list.emplace_back(block.data(), static_cast<std::size_t>(extra));
        ASSERT_EQ(outputSize(list), fourGibibytes + extra);

        FileRecord record;
        EXPECT_EQ(loggedWhile([&] {
            writeOutputToFile("big.txt", list,
                              std::make_unique<FakeOutputFile>(FakeOutputFile::Step::createMapping,
                                                               record));
        }),
                  (std::vector<std::string>{"closed", "Failed to create file mapping"}));
        const std::vector<std::string> calls = {
            "create big.txt", "createMapping " + std::to_string(fourGibibytes + extra),
            "closeFile"};
        EXPECT_EQ(record.calls, calls);
    }
}

#ifdef _WIN32
int duplicate(int fd) { return ::_dup(fd); }
int duplicateOnto(int fd, int onto) { return ::_dup2(fd, onto); }
int closeDescriptor(int fd) { return ::_close(fd); }
#else
int duplicate(int fd) { return ::dup(fd); }
int duplicateOnto(int fd, int onto) { return ::dup2(fd, onto); }
int closeDescriptor(int fd) { return ::close(fd); }
#endif

// Runs `write` with standard output on the file at `path` (emptied first), then puts standard
// output back where it was.
template <typename Write>
platform::StandardOutputWrite withStandardOutputOn(const std::filesystem::path& path, Write write) {
    std::fflush(stdout);
    const int saved = duplicate(fileno(stdout));
    std::FILE* const file = std::fopen(path.string().c_str(), "wb");
    if (saved < 0 || file == nullptr) {
        ADD_FAILURE() << "standard output cannot be moved";
        return {};
    }
    duplicateOnto(fileno(file), fileno(stdout));
    std::fclose(file);
    const platform::StandardOutputWrite written = write();
    std::fflush(stdout);
    duplicateOnto(saved, fileno(stdout));
    closeDescriptor(saved);
    return written;
}

// Standard output is judged by the file it is, as the answer file is: on the database's file
// under another name nothing is written, on any other file everything is.
TEST(StandardOutputSink, WritesNothingOntoAFileToKeepOutAndEverythingElsewhere) {
    const testing::Sandbox sandbox;
    const std::filesystem::path kept = sandbox.writeFile("kept.db", "");
    const std::filesystem::path other = sandbox.writeFile("other.db", "the results");
    const std::string spelling = (sandbox.folder() / "." / "kept.db").string();
    const TextView pieces[] = {"Full Name:", "", "A B", "Error"};
    const platform::StandardOutputWrite refused = withStandardOutputOn(kept, [&] {
        return platform::writeStandardOutput(pieces, 4, {other.string(), spelling});
    });
    EXPECT_FALSE(refused.written);
    EXPECT_EQ(refused.keptOut, 1u);
    EXPECT_EQ(testing::readBytes(kept), "");
    const platform::StandardOutputWrite written = withStandardOutputOn(
        kept, [&] { return platform::writeStandardOutput(pieces, 4, {other.string()}); });
    EXPECT_TRUE(written.written);
    EXPECT_FALSE(written.keptOut);
    EXPECT_EQ(testing::readBytes(kept), "Full Name:A BError");
    EXPECT_EQ(testing::readBytes(other), "the results");
}

}  // namespace
}  // namespace Vexo
