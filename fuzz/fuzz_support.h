#pragma once

// What the fuzz targets share: a property check that stops the run with the offending input,
// and an output file in memory for the file sink.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace Vexo::fuzzing {

// A broken property is a finding like a crash: abort, so that libFuzzer keeps the input.
#define VEXO_FUZZ_CHECK(condition)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// What a MemoryOutputFile was given, kept by the caller: the sink owns the file itself.
struct MemoryAnswer {
    bool created = false;
    std::string contents;
};

// The answer lands in a heap block of exactly the mapped size, so that AddressSanitizer
// catches a sink that writes one byte past the end; the block's bytes go to the caller's
// MemoryAnswer when the sink lets the file go. Like the real file, zero bytes cannot be mapped.
class MemoryOutputFile final : public platform::OutputFile {
public:
    explicit MemoryOutputFile(MemoryAnswer& into) : answer(into) {}
    ~MemoryOutputFile() override {
        if (block) {
            answer.contents.assign(block.get(), length);
        }
    }

    bool create(const std::string&, const std::vector<std::string>&) override {
        answer.created = true;
        return true;
    }
    bool createMapping(std::uint64_t size) override {
        if (size == 0) {
            return false;
        }
        block = std::make_unique<char[]>(size);
        length = size;
        return true;
    }
    char* mapView() override { return block.get(); }

private:
    MemoryAnswer& answer;
    std::unique_ptr<char[]> block;
    std::uint64_t length = 0;
};

}  // namespace Vexo::fuzzing
