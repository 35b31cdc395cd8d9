#pragma once

// Reading delimited text the way spreadsheets and scoring systems write it (RFC 4180): a record
// per line, fields separated by a comma (or the semicolon or TAB that other locales and
// exports use), a field in double quotes may hold separators, line breaks and quotes written
// twice. Lines end in LF, CR LF or, as old Mac programs write them, CR alone.
//
// The bytes are read a chunk at a time and the records handed out one by one, so a file of any
// length is read in the same small room. A byte order mark at the start says the encoding: a
// UTF-8 one is no part of the first field, and UTF-16 (little- or big-endian) is turned into
// UTF-8 as it is read, character for character. Text without a mark is UTF-16 when its first
// characters are ASCII written in two bytes (a zero byte after or before each), and UTF-8
// otherwise; bytes that are neither end the reading at the first bad place, which
// encodingFault() then gives.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vexo::makedb {

struct CsvRecord {
    // The line the record starts on, counted from 1; a quoted line break makes the next record
    // start further down.
    std::size_t line = 0;
    std::vector<std::string> fields;
};

// A record that cannot be read. The record is left out; reading goes on at the next line.
struct CsvFault {
    std::size_t line = 0;
    // The field, counted from 0, in which reading failed.
    std::size_t field = 0;
    std::string message;
};

// Where the bytes stop being text of their encoding: the line, and the column in characters,
// both counted from 1.
struct CsvEncodingFault {
    std::size_t line = 0;
    std::size_t column = 0;
    // What was found there ("the byte 0xE1", "an unpaired UTF-16 surrogate").
    std::string found;
    // Whether the file is UTF-16, and whether a byte order mark said so (or its first bytes).
    bool utf16 = false;
    bool marked = false;
};

enum class CsvRead { record, fault, end };

class CsvReader {
public:
    // The first record is held whole while it is tried with each separator; a header longer
    // than this is no header of a results file, and reading it must not hold the whole file.
    static constexpr std::size_t headerLimit = std::size_t{1024} * 1024;

    // Fills `into` with up to `size` further bytes of the file and gives how many; 0 at its
    // end. A failure to read is the source's to report (by throwing, say).
    using Source = std::function<std::size_t(char* into, std::size_t size)>;

    explicit CsvReader(Source source);
    // Over a text held in memory.
    explicit CsvReader(std::string_view text);

    // Reads the first record with each separator in turn and keeps the first under which
    // `fits` takes its fields; the first record is then read again by next(). Without one,
    // nothing is kept (a comma stays the separator) and the answer is empty.
    std::optional<char> chooseSeparator(
        std::string_view candidates,
        const std::function<bool(const std::vector<std::string>& fields)>& fits);

    // Whether chooseSeparator met a first record that does not end within its bound: then no
    // separator is chosen, and nothing more should be read.
    bool headerTooLong() const;

    // From here on a field longer than `fieldBytes` or a record longer than `recordBytes` is a
    // fault, and the rest of its line is skipped without being held. A quoted field that runs
    // past the bound is one whose closing quote is missing: what follows cannot be told apart
    // from it, so the reading ends there (next() gives the fault, then the end).
    void limitRecords(std::size_t fieldBytes, std::size_t recordBytes);

    // The first line still to be read as it is written, cut after `limit` bytes (never
    // inside a character, and then ending in "\u2026"), to show a header that no separator
    // reads.
    std::string peekLine(std::size_t limit);

    // The next record, or a fault in its place. A line with nothing on it is no record: no
    // record of a results file can be empty, and spreadsheets like to end a file with one.
    CsvRead next(CsvRecord& record, CsvFault& fault);

    // The place where the bytes stopped being text, once reading has reached it.
    const std::optional<CsvEncodingFault>& encodingFault() const;

    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;
    ~CsvReader();

private:
    struct Input;

    bool atFieldEnd();
    std::optional<std::string> readQuotedField(std::string& field);
    std::optional<std::string> readPlainField(std::string& field);
    CsvRead readRecord(CsvRecord& record, CsvFault& fault);
    void skipBlankLines();

    std::unique_ptr<Input> input;
    char separator = ',';
    std::size_t fieldLimit = static_cast<std::size_t>(-1);
    std::size_t recordLimit = static_cast<std::size_t>(-1);
    bool stopped = false;
};

}  // namespace Vexo::makedb
