#include "read/csv.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/utf8.h"

namespace Vexo::makedb {

namespace {

// Large enough that reading costs a call per many records, small enough to stay in cache.
constexpr std::size_t chunkSize = std::size_t{64} * 1024;
// The longest UTF-8 sequence: a shorter tail of a chunk may be the start of one.
constexpr std::size_t longestSequence = 4;

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The characters of UTF-8 text: its bytes but the continuation bytes (10xxxxxx), counted
// eight at a time, since every chunk of a file is counted so.
std::size_t charactersIn(std::string_view text) {
    std::size_t continuations = 0;
    std::size_t i = 0;
    for (std::uint64_t eight = 0; i + sizeof eight <= text.size(); i += sizeof eight) {
        std::memcpy(&eight, text.data() + i, sizeof eight);
        continuations +=
            static_cast<std::size_t>(std::popcount(eight & ~(eight << 1) & 0x8080808080808080U));
    }
    continuations += static_cast<std::size_t>(
        std::count_if(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), isContinuation));
    return text.size() - continuations;
}

// Where the first CR or LF from `from` on is, or npos. Each is found with memchr: a line of any
// length is passed over at the speed of memory.
std::size_t firstLineEndIn(std::string_view text, std::size_t from) {
    const std::size_t lf = text.find('\n', from);
    const std::size_t cr = text.substr(0, lf).find('\r', from);
    return cr == std::string_view::npos ? lf : cr;
}

// Where the last CR or LF is, in a text that has one: searched back from the end, only as far as
// the last line end.
std::size_t lastLineEndIn(std::string_view text) {
    const std::size_t lf = text.rfind('\n');
    if (lf == std::string_view::npos) {
        return text.rfind('\r');
    }
    const std::size_t cr = text.substr(lf + 1).rfind('\r');
    return cr == std::string_view::npos ? lf : lf + 1 + cr;
}

// The line ends in `text`: LF, CR LF and CR each count once. `afterCr` says that the text
// before it ended in a CR, whose line end a leading LF completes.
std::size_t lineBreaksIn(std::string_view text, bool afterCr) {
    std::size_t breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (afterCr && text.starts_with('\n')) {
        --breaks;
    }
    for (std::size_t cr = text.find('\r'); cr != std::string_view::npos;
         cr = text.find('\r', cr + 1)) {
        if (cr + 1 == text.size() || text[cr + 1] != '\n') {
            ++breaks;
        }
    }
    return breaks;
}

std::string kibibytes(std::size_t bytes) {
    return std::to_string(bytes / 1024) + " KiB";
}

std::string describeByte(char c) {
    char text[16];
    std::snprintf(text, sizeof text, "the byte 0x%02X",
                  static_cast<unsigned>(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// The bytes of the file, turned into UTF-8 text a chunk at a time, and the reading position in
// that text. Text before the position is dropped as more comes in, except while the first
// record is being tried.
struct CsvReader::Input {
    using Encoding = TextEncoding;

    explicit Input(Source from) : source(std::move(from)) {}

    Source source;
    std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(chunkSize);
    // None until the first bytes have said it.
    std::optional<Encoding> encoding;
    // Bytes read but not decoded yet: a character cut by the end of a chunk.
    std::string raw;
    bool sourceDone = false;

    std::string text;
    std::size_t position = 0;
    std::size_t lineNumber = 1;
    bool keepAll = false;
    // While the first record is tried: how far into the text it may reach, and whether it
    // reached that far.
    std::size_t keepEnd = 0;
    bool keepEndReached = false;
    // Whether the encoding was said by a byte order mark rather than found from the bytes.
    bool marked = false;
    // Whether the text decoded so far ends in a CR, whose LF may come with the next chunk.
    bool endsInCr = false;

    // The line and the characters since its start at the end of `text`, for an encoding fault.
    std::size_t decodedLine = 1;
    std::size_t decodedColumn = 0;
    std::optional<CsvEncodingFault> fault;
    // Whether reading has come to the fault: the bytes decoded ahead of the reading depend on
    // the size of the chunks, and what a file gives must not.
    bool faultReached = false;

    // Whether `count` bytes from the position are there, reading on as needed.
    bool ensure(std::size_t count) {
        while (text.size() - position < count) {
            if (keepAll && position + count > keepEnd) {
                keepEndReached = true;
                return false;
            }
            if (!fill()) {
                return false;
            }
        }
        return true;
    }

    // Decodes at least one more byte of text; false at the end of the text.
    bool fill() {
        if (!keepAll && position > 0) {
            text.erase(0, position);
            position = 0;
        }
        const std::size_t before = text.size();
        if (fault) {
            faultReached = true;
            return false;
        }
        while (text.size() == before && !fault) {
            if (sourceDone) {
                // Only a character cut short can be left.
                if (!raw.empty()) {
                    decode();
                }
                break;
            }
            const std::size_t got = source(chunk.get(), chunkSize);
            raw.append(chunk.get(), got);
            sourceDone = got == 0;
            if (!encoding && !takeByteOrderMark()) {
                continue;
            }
            decode();
        }
        faultReached = fault && text.size() == before;
        return text.size() > before;
    }

    // Settles the encoding once the first bytes are there; false while too few are.
    bool takeByteOrderMark() {
        // A mark takes three bytes at most; UTF-16 without one shows in its first two characters.
        if (raw.size() < 4 && !sourceDone) {
            return false;
        }
        const ByteOrderMark* const mark = byteOrderMarkOf(raw);
        marked = mark != nullptr;
        if (marked) {
            encoding = mark->encoding;
            raw.erase(0, mark->bytes.size());
        } else {
            encoding = encodingFromBytes();
        }
        return true;
    }

    // A header is ASCII, which UTF-16 writes as the character's byte and a zero byte: after it
    // in little-endian order, before it in big-endian. UTF-8 text has no zero byte there.
    Encoding encodingFromBytes() const {
        const std::size_t characters = std::min<std::size_t>(raw.size() / 2, 2);
        bool little = characters > 0;
        bool big = characters > 0;
        for (std::size_t i = 0; i < characters; ++i) {
            const bool firstZero = raw[2 * i] == '\0';
            const bool secondZero = raw[2 * i + 1] == '\0';
            little = little && !firstZero && secondZero;
            big = big && firstZero && !secondZero;
        }
        return little ? Encoding::utf16le : big ? Encoding::utf16be : Encoding::utf8;
    }

    void decode() {
        if (encoding == Encoding::utf8) {
            decodeUtf8Bytes();
        } else {
            decodeUtf16Bytes();
        }
    }

    void append(std::string_view valid) {
        if (valid.empty()) {
            return;
        }
        // Found forwards first: backwards, a text without line ends is searched byte by byte.
        if (firstLineEndIn(valid, 0) == std::string_view::npos) {
            decodedColumn += charactersIn(valid);
        } else {
            const std::size_t lastBreak = lastLineEndIn(valid);
            decodedLine += lineBreaksIn(valid, endsInCr);
            decodedColumn = charactersIn(valid.substr(lastBreak + 1));
        }
        endsInCr = valid.back() == '\r';
        text.append(valid);
    }

    void stopAt(std::string found) {
        fault = CsvEncodingFault{decodedLine, decodedColumn + 1, std::move(found),
                                 encoding != Encoding::utf8, marked};
        raw.clear();
    }

    void decodeUtf8Bytes() {
        const std::string_view bytes(raw);
        std::size_t i = 0;
        std::optional<std::string> bad;
        while (i < bytes.size()) {
            // ASCII, nearly all of a results file, eight bytes at a time.
            std::uint64_t eight = 0;
            if (bytes.size() - i >= sizeof eight) {
                std::memcpy(&eight, bytes.data() + i, sizeof eight);
                if ((eight & 0x8080808080808080U) == 0) {
                    i += sizeof eight;
                    continue;
                }
            }
            if (static_cast<unsigned char>(bytes[i]) < 0x80) {
                ++i;
                continue;
            }
            const std::size_t length = decodeUtf8(bytes.substr(i)).length;
            if (length > 0) {
                i += length;
                continue;
            }
            if (!sourceDone && bytes.size() - i < longestSequence) {
                break;
            }
            bad = describeByte(bytes[i]);
            break;
        }
        append(bytes.substr(0, i));
        if (bad) {
            stopAt(std::move(*bad));
            return;
        }
        raw.erase(0, i);
    }

    void decodeUtf16Bytes() {
        const bool bigEndian = encoding == Encoding::utf16be;
        std::string out;
        out.reserve(raw.size() * 3 / 2);
        std::string_view rest = raw;
        std::optional<std::string> bad;
        while (!rest.empty()) {
            const Utf16Sequence sequence = decodeUtf16(rest, bigEndian);
            if (sequence.length != 0) {
                appendUtf8(out, sequence.codePoint);
                rest.remove_prefix(sequence.length);
            } else if (!sequence.cutShort) {
                bad = "an unpaired UTF-16 surrogate";
                break;
            } else {
                // The rest of the character may come with the next bytes read.
                if (sourceDone) {
                    bad = rest.size() == 1 ? "a byte left over after the last UTF-16 character"
                                           : "an unpaired UTF-16 surrogate";
                }
                break;
            }
        }
        append(out);
        if (bad) {
            stopAt(std::move(*bad));
            return;
        }
        raw.erase(0, raw.size() - rest.size());
    }

    bool atEnd() { return !ensure(1); }
    char peek() const { return text[position]; }

    // The length of the line end at the position, 0 where there is none: LF, CR LF or CR.
    std::size_t lineEndLength() {
        if (!ensure(1)) {
            return 0;
        }
        if (text[position] == '\n') {
            return 1;
        }
        if (text[position] == '\r') {
            return ensure(2) && text[position + 1] == '\n' ? 2 : 1;
        }
        return 0;
    }
    void skipLineEnd() {
        const std::size_t length = lineEndLength();
        position += length;
        if (length > 0) {
            ++lineNumber;
        }
    }
    // After a fault: on to the start of the next line, dropping the text on the way, so that a
    // line of any length costs no room.
    void skipLine() {
        while (!atEnd()) {
            const std::size_t end = firstLineEndIn(text, position);
            if (end != std::string::npos) {
                position = end;
                break;
            }
            position = text.size();
        }
        skipLineEnd();
    }
};

CsvReader::CsvReader(Source source) : input(std::make_unique<Input>(std::move(source))) {}

CsvReader::CsvReader(std::string_view text)
    : CsvReader([text](char* into, std::size_t size) mutable {
          const std::size_t count = std::min(size, text.size());
          std::memcpy(into, text.data(), count);
          text.remove_prefix(count);
          return count;
      }) {}

CsvReader::~CsvReader() = default;

const std::optional<CsvEncodingFault>& CsvReader::encodingFault() const {
    static const std::optional<CsvEncodingFault> none;
    return input->faultReached ? input->fault : none;
}

bool CsvReader::atFieldEnd() {
    return input->atEnd() || input->peek() == separator || input->lineEndLength() > 0;
}

// Reads a field that starts with a quote, the position on that quote. Gives the fault's
// message when the field is not closed, or when something other than a separator or a line
// end follows.
std::optional<std::string> CsvReader::readQuotedField(std::string& field) {
    Input& in = *input;
    ++in.position;
    for (;;) {
        if (!in.ensure(1)) {
            return "a quoted field is not closed before the end of the file";
        }
        const std::size_t quote = in.text.find('"', in.position);
        const std::size_t end = quote == std::string::npos ? in.text.size() : quote;
        const std::string_view run =
            std::string_view(in.text).substr(in.position, end - in.position);
        in.lineNumber += lineBreaksIn(run, field.ends_with('\r'));
        field.append(run);
        in.position = end;
        if (field.size() > fieldLimit) {
            stopped = true;
            return "a quoted field runs on past " + kibibytes(fieldLimit) +
                   ": its closing quote is missing, and what follows cannot be read as meant";
        }
        if (quote == std::string::npos) {
            continue;
        }
        ++in.position;
        if (in.ensure(1) && in.peek() == '"') {
            field += '"';
            ++in.position;
            continue;
        }
        break;
    }
    if (!atFieldEnd()) {
        return "text follows the closing quote of a quoted field";
    }
    return std::nullopt;
}

std::optional<std::string> CsvReader::readPlainField(std::string& field) {
    Input& in = *input;
    const auto stops = [&](char c) { return c == separator || c == '\n' || c == '\r' || c == '"'; };
    for (;;) {
        if (!in.ensure(1)) {
            return std::nullopt;
        }
        std::size_t end = in.position;
        while (end < in.text.size() && !stops(in.text[end])) {
            ++end;
        }
        field.append(in.text, in.position, end - in.position);
        in.position = end;
        if (field.size() > fieldLimit) {
            return "the field is longer than " + kibibytes(fieldLimit) +
                   ", far longer than any value of a results file";
        }
        if (end == in.text.size()) {
            continue;
        }
        if (in.peek() == '"') {
            return "a quote inside a field that does not start with one (quote the whole field "
                   "and write the quote twice)";
        }
        return std::nullopt;
    }
}

CsvRead CsvReader::readRecord(CsvRecord& record, CsvFault& fault) {
    Input& in = *input;
    record.line = in.lineNumber;
    std::size_t count = 0;
    std::size_t bytes = 0;
    for (;;) {
        if (record.fields.size() <= count) {
            record.fields.emplace_back();
        }
        std::string& field = record.fields[count];
        field.clear();
        std::optional<std::string> message =
            !in.atEnd() && in.peek() == '"' ? readQuotedField(field) : readPlainField(field);
        bytes += field.size() + 1;
        if (!message && bytes > recordLimit) {
            message = "the line is longer than " + kibibytes(recordLimit) +
                      ", far longer than any row of a results file";
        }
        if (message) {
            fault = {record.line, count, std::move(*message)};
            if (!stopped) {
                in.skipLine();
            }
            return CsvRead::fault;
        }
        ++count;
        if (in.atEnd() || in.peek() != separator) {
            break;
        }
        ++in.position;
    }
    record.fields.resize(count);
    in.skipLineEnd();
    return CsvRead::record;
}

void CsvReader::skipBlankLines() {
    while (!input->atEnd() && input->lineEndLength() > 0) {
        input->skipLineEnd();
    }
}

CsvRead CsvReader::next(CsvRecord& record, CsvFault& fault) {
    if (stopped) {
        return CsvRead::end;
    }
    skipBlankLines();
    if (input->atEnd()) {
        return CsvRead::end;
    }
    return readRecord(record, fault);
}

std::optional<char> CsvReader::chooseSeparator(
    std::string_view candidates,
    const std::function<bool(const std::vector<std::string>& fields)>& fits) {
    skipBlankLines();
    Input& in = *input;
    in.keepAll = true;
    in.keepEnd = in.position + CsvReader::headerLimit;
    const std::size_t start = in.position;
    const std::size_t line = in.lineNumber;
    std::optional<char> chosen;
    CsvRecord record;
    CsvFault fault;
    for (const char candidate : candidates) {
        separator = candidate;
        const bool read = !in.atEnd() && readRecord(record, fault) == CsvRead::record;
        in.position = start;
        in.lineNumber = line;
        // A record cut at the bound may name every column in its first part, and still not be
        // a header.
        if (in.keepEndReached) {
            break;
        }
        if (read && fits(record.fields)) {
            chosen = candidate;
            break;
        }
    }
    in.keepAll = false;
    if (!chosen) {
        separator = ',';
    }
    return chosen;
}

bool CsvReader::headerTooLong() const {
    return input->keepEndReached;
}

void CsvReader::limitRecords(std::size_t fieldBytes, std::size_t recordBytes) {
    fieldLimit = fieldBytes;
    recordLimit = recordBytes;
}

std::string CsvReader::peekLine(std::size_t limit) {
    Input& in = *input;
    std::size_t lineEnd = std::string::npos;
    while ((lineEnd = firstLineEndIn(in.text, in.position)) == std::string::npos &&
           in.text.size() - in.position < limit && in.fill()) {
    }
    std::size_t end = std::min({lineEnd, in.text.size(), in.position + limit});
    if (end < in.text.size()) {
        while (end > in.position && isContinuation(in.text[end])) {
            --end;
        }
    }
    std::string line = in.text.substr(in.position, end - in.position);
    if (end < lineEnd && end < in.text.size()) {
        line += "\u2026";
    }
    return line;
}

}  // namespace Vexo::makedb
