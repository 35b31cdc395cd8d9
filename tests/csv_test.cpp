// vexo-makedb's reader of delimited text: the same records, faults and encoding fault whatever
// the size of the chunks the bytes come in, so that a boundary inside a character, a quote, a
// line end or the byte order mark changes nothing.

#include "read/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Vexo::makedb {
namespace {

// What a reading gave, one line per record or fault, and the encoding fault last.
std::string readAll(CsvReader& csv, const std::string& separators) {
    // Everything the reader reports goes into this one string, in the order it is reported, so
    // that a single comparison covers separator, records, line numbers and faults.
    std::string read;
    // The callback judges the first record as split by a candidate separator: it must begin with
    // the fields a and b, and more may follow. For "a|b" none of the candidates gives two fields,
    // so none is chosen and each line is then read as one field.
    const auto chosen = csv.chooseSeparator(separators, [](const std::vector<std::string>& f) {
        return f.size() >= 2 && f[0] == "a" && f[1] == "b";
    });
    read += chosen ? std::string("separator ") + *chosen + '\n' : "no separator\n";
    // Asked once the choice of separator has read the first record; when that was too long, no
    // record is asked for.
    if (csv.headerTooLong()) {
        return read + "first record too long\n";
    }
    CsvRecord record;
    CsvFault fault;
    // next() fills `record` or `fault`, and its return value says which. A fault does not end the
    // loop, so it stands in the text at its place among the records.
    for (CsvRead got; (got = csv.next(record, fault)) != CsvRead::end;) {
        if (got == CsvRead::fault) {
            read += std::to_string(fault.line) + " fault in " + std::to_string(fault.field) + ": " +
                    fault.message + '\n';
            continue;
        }
        read += std::to_string(record.line);
        for (const std::string& field : record.fields) {
            read += " [" + field + ']';
        }
        read += '\n';
    }
    // Asked after the last record, as the text before the bad byte is still given: "S\xE1nchez"
    // yields the record [S] and then the fault at 3:2, columns counting from 1.
    if (const auto& bad = csv.encodingFault()) {
        read += "encoding " + std::to_string(bad->line) + ':' + std::to_string(bad->column) + ' ' +
                bad->found + (bad->utf16 ? " utf16" : "") + (bad->marked ? " marked" : "") + '\n';
    }
    return read;
}

// A literal's bytes, NULs and all.
template <std::size_t size>
std::string bytes(const char (&text)[size]) {
    // The length is passed because a plain conversion would stop at the first NUL, after one byte
    // of UTF-16 LE text. One is taken off for the NUL that ends every literal.
    return std::string(text, size - 1);
}

// Feeds the reader at most `chunk` bytes a call: five bytes in chunks of 2 arrive as 2, 2, 1 and
// then 0, which marks the end.
std::string readInChunks(const std::string& text, std::size_t chunk) {
    std::size_t offset = 0;
    CsvReader csv([&](char* into, std::size_t room) {
        const std::size_t count = std::min({room, chunk, text.size() - offset});
        std::copy_n(text.data() + offset, count, into);
        offset += count;
        return count;
    });
    return readAll(csv, ",;\t");
}

TEST(CsvReader, ReadsTheSameInChunksOfAnySize) {
    struct Case {
        const char* name;
        std::string text;
        std::string read;
    };
    // Literals are split after "\xFF\xFE" because a following "a" would be read as another hex
    // digit of the escape.
    const Case cases[] = {
        {"commas, quotes and CR LF after a UTF-8 byte order mark",
         "\xEF\xBB\xBF"
         "a,b\r\n\"x,\"\"y\"\"\r\nz\",2\r\n\r\nq,\"open\n",
         "separator ,\n1 [a] [b]\n2 [x,\"y\"\r\nz] [2]\n"
         "5 fault in 1: a quoted field is not closed before the end of the file\n"},
        {"UTF-16 LE with a character beyond the first plane, semicolons",
         bytes("\xFF\xFE"
               "a\0;\0b\0\r\0\n\0\x3D\xD8\x0A\xDE;\0\x5C\xD5\n\0"),
         "separator ;\n1 [a] [b]\n2 [\xF0\x9F\x98\x8A] [\xED\x95\x9C]\n"},
        {"UTF-16 BE, TAB", bytes("\xFE\xFF\0a\0\t\0b\0\n\0\xE9\0\t\0\"\0\""),
         "separator \t\n1 [a] [b]\n2 [\xC3\xA9] []\n"},
        {"a byte that is no UTF-8, far from the start",
         "a,b\n" + std::string(70000, 'x') + ",1\nS\xE1nchez,2\n",
         "separator ,\n1 [a] [b]\n2 [" + std::string(70000, 'x') +
             "] [1]\n3 [S]\nencoding 3:2 the byte 0xE1\n"},
        {"a surrogate alone in UTF-16",
         bytes("\xFF\xFE"
               "a\0,\0b\0\n\0x\0\x00\xDC"),
         "separator ,\n1 [a] [b]\n2 [x]\nencoding 2:2 an unpaired UTF-16 surrogate utf16 marked\n"},
        {"UTF-16 that ends in a byte of no character",
         bytes("\xFF\xFE"
               "a\0,\0b\0\n\0x\0y"),
         "separator ,\n1 [a] [b]\n2 [x]\nencoding 2:2 a byte left over after the last UTF-16 "
         "character utf16 marked\n"},
        {"UTF-16 that ends in the first half of a pair",
         bytes("\xFF\xFE"
               "a\0,\0b\0\n\0x\0\x3D\xD8"),
         "separator ,\n1 [a] [b]\n2 [x]\nencoding 2:2 an unpaired UTF-16 surrogate utf16 "
         "marked\n"},
        {"UTF-16 LE without a mark", bytes("a\0,\0b\0\r\0x\0,\0\xE9\0"),
         "separator ,\n1 [a] [b]\n2 [x] [\xC3\xA9]\n"},
        {"UTF-16 BE without a mark, then a surrogate alone", bytes("\0a\0\t\0b\0\n\xDC\x00"),
         "separator \t\n1 [a] [b]\nencoding 2:1 an unpaired UTF-16 surrogate utf16\n"},
        {"CR alone ends a line, in quotes too; CR LF counts once wherever a chunk ends",
         "a,b\rx,\"1\r2\"\r\ry,3\r\nz,\xE1",
         "separator ,\n1 [a] [b]\n2 [x] [1\r2]\n5 [y] [3]\n6 [z] []\nencoding 6:3 the byte 0xE1\n"},
        {"a first line past the bound", std::string(std::size_t{1024} * 1024, 'x') + ",a,b\n",
         "no separator\nfirst record too long\n"},
        {"a header no separator reads", "a|b\n1|2\n", "no separator\n1 [a|b]\n2 [1|2]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CsvReader whole(c.text);
        EXPECT_EQ(readAll(whole, ",;\t"), c.read);
        // Size 1 cuts at every byte, and the odd sizes also cut inside UTF-16 units. 4096 leaves
        // the short texts whole but cuts the 70000-byte field many times.
        constexpr std::size_t chunks[] = {1, 2, 3, 5, 7, 4096};
        for (const std::size_t chunk : chunks) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(readInChunks(c.text, chunk), c.read);
        }
    }
}

}  // namespace
}  // namespace Vexo::makedb
