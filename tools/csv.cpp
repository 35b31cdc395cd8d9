#include "csv.h"

#include <optional>
#include <utility>

namespace Vexo::makedb {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Walks the text once, keeping count of the lines it has passed.
class CsvCursor {
public:
    explicit CsvCursor(std::string_view text) : source(text) {}

    bool atEnd() const { return position == source.size(); }
    std::size_t line() const { return lineNumber; }

    // The length of the line end at the cursor, 0 where there is none: LF, CR LF, or a CR
    // that ends the text.
    std::size_t lineEndLength() const {
        if (atEnd()) {
            return 0;
        }
        if (source[position] == '\n') {
            return 1;
        }
        if (source[position] == '\r') {
            const std::string_view rest = source.substr(position);
            if (rest.size() == 1) {
                return 1;
            }
            return rest[1] == '\n' ? 2 : 0;
        }
        return 0;
    }
    bool atFieldEnd() const { return atEnd() || source[position] == ',' || lineEndLength() > 0; }

    char peek() const { return source[position]; }
    char take() {
        const char c = source[position++];
        if (c == '\n') {
            ++lineNumber;
        }
        return c;
    }
    void skipLineEnd() {
        const std::size_t length = lineEndLength();
        position += length;
        if (length > 0) {
            ++lineNumber;
        }
    }
    // After a fault: on to the start of the next line.
    void skipLine() {
        while (!atEnd() && lineEndLength() == 0) {
            take();
        }
        skipLineEnd();
    }

private:
    std::string_view source;
    std::size_t position = 0;
    std::size_t lineNumber = 1;
};

// Reads a field that starts with a quote, the cursor on that quote. Gives the fault's message
// when the field is not closed, or when something other than a comma or a line end follows.
std::optional<std::string> readQuotedField(CsvCursor& cursor, std::string& field) {
    cursor.take();
    for (;;) {
        if (cursor.atEnd()) {
            return "a quoted field is not closed before the end of the file";
        }
        const char c = cursor.take();
        if (c == '"') {
            if (cursor.atEnd() || cursor.peek() != '"') {
                break;
            }
            cursor.take();
        }
        field += c;
    }
    if (!cursor.atFieldEnd()) {
        return "text follows the closing quote of a quoted field";
    }
    return std::nullopt;
}

std::optional<std::string> readPlainField(CsvCursor& cursor, std::string& field) {
    while (!cursor.atFieldEnd()) {
        if (cursor.peek() == '"') {
            return "a quote inside a field that does not start with one (quote the whole field "
                   "and write the quote twice)";
        }
        field += cursor.take();
    }
    return std::nullopt;
}

}  // namespace

CsvText readCsv(std::string_view text) {
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    CsvText result;
    CsvCursor cursor(text);
    while (!cursor.atEnd()) {
        if (cursor.lineEndLength() > 0) {
            cursor.skipLineEnd();
            continue;
        }
        CsvRecord record{cursor.line(), {}};
        std::optional<std::string> fault;
        for (;;) {
            std::string field;
            fault = !cursor.atEnd() && cursor.peek() == '"' ? readQuotedField(cursor, field)
                                                            : readPlainField(cursor, field);
            if (fault) {
                break;
            }
            record.fields.push_back(std::move(field));
            if (cursor.atEnd() || cursor.peek() != ',') {
                break;
            }
            cursor.take();
        }
        if (fault) {
            result.faults.push_back({record.line, record.fields.size(), std::move(*fault)});
            cursor.skipLine();
            continue;
        }
        result.records.push_back(std::move(record));
        cursor.skipLineEnd();
    }
    return result;
}

}  // namespace Vexo::makedb
