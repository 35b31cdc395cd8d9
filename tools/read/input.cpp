/*
 * Opens an input, reads enough of its beginning to tell its kind, and then hands over the content
 * in one of two ways: in pieces through a callback, or as one string. Both ways give out the
 * buffered beginning first and then go on from where the stream stands. Since both use up that
 * buffer and the stream, one object serves one full reading.
 */
#include "read/input.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/platform.h"

namespace Vexo::makedb {

namespace {

// Up to `size` further bytes of `in`; fewer only at its end.
std::string readSome(std::istream& in, std::size_t size) {
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // Meeting the end of the file sets only the eof and fail bits, so a short read is no error
    // here.
    if (in.bad()) {
        throw ReadFailure();
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace

InputFile::InputFile(const std::string& fileName)
    : name(fileName), in(platform::filePath(fileName), std::ios::binary) {
    // A failed read leaves `found` empty, which is how the caller learns of it.
    try {
        if (in) {
            start = readSome(in, inputKindBytes);
            found = inputKind(name, start);
        }
    } catch (const ReadFailure&) {
    }
}

CsvReader::Source InputFile::bytes() {
    // The callback holds `this`, so the InputFile must stay in place for as long as the reader
    // calls it.
    return [this](char* into, std::size_t size) {
        if (given < start.size()) {
            const std::size_t count = std::min(size, start.size() - given);
            std::copy_n(start.data() + given, count, into);
            given += count;
            if (given == start.size()) {
                // Its room is the reading's own from here on.
                std::string().swap(start);
                // With `start` empty, 0 < 0 is false, and later calls go to the stream.
                given = 0;
            }
            return count;
        }
        in.read(into, static_cast<std::streamsize>(size));
        if (in.bad()) {
            throw ReadFailure();
        }
        return static_cast<std::size_t>(in.gcount());
    };
}

static_assert(scriptLimit == std::size_t{1} << 30, "the limit the message names");

ScriptTooLong::ScriptTooLong()
    : std::runtime_error(
          "the script is longer than 1 GiB, far longer than any real one (an endless file?)") {}

ScriptHoldsNul::ScriptHoldsNul(std::size_t offset)
    : std::runtime_error("the script holds a NUL byte at byte offset " + std::to_string(offset) +
                         ", where SQLite would end it and pass over the rest") {}

std::optional<std::string> InputFile::wholeText() {
    const std::uint64_t size = platform::fileSize(name);
    if (size > scriptLimit) {
        throw ScriptTooLong();
    }
    std::string text = std::move(start);
    // Sized once: grown step by step, a long script would be copied over and over.
    text.reserve(std::max(text.size(), static_cast<std::size_t>(size)));
    constexpr std::size_t chunk = std::size_t{64} * 1024;
    try {
        // A text of exactly scriptLimit bytes is read once more to see whether it ends there, so
        // `text` passes the limit by one chunk at most.
        for (std::string more;
             text.size() <= scriptLimit && !(more = readSome(in, chunk)).empty();) {
            text += more;
        }
    } catch (const ReadFailure&) {
        return std::nullopt;
    }
    if (text.size() > scriptLimit) {
        throw ScriptTooLong();
    }
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        throw ScriptHoldsNul(nul);
    }
    return text;
}

}  // namespace Vexo::makedb
