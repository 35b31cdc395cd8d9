#pragma once

// One FILE given to vexo-makedb, as it is read: its first bytes say what it is (results,
// workbook or SQL script, whatever its name), and the rest follows a chunk at a time for a
// results file, or whole for a script.

#include <cstddef>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "read/csv.h"

namespace Vexo::makedb {

// What a FILE given to vexo-makedb is, by its content whatever its name: a results file when
// its first record is a header naming the columns (in any encoding the reader reads), a
// workbook when it starts as one, a file of another kind when its first bytes hold a NUL (no
// text, or text in UTF-16, which SQLite takes for no script), and otherwise an SQL script; a
// name ending in .csv, .tsv or .txt always means a results file, and is refused as one when it
// is none.
enum class InputKind { results, workbook, other, script };
// How many of the file's first bytes inputKind needs to see: its first line at its longest.
inline constexpr std::size_t inputKindBytes = 2 * 1024 * 1024 + 8;
// Told by the header rules a results file is read by, and so defined with them in results.cpp.
InputKind inputKind(std::string_view name, std::string_view start);
// The one line that refuses a workbook or a file of another kind, with what to do instead.
std::string describeRefusedKind(const std::string& name, InputKind kind);

// A file that could not be read to its end.
struct ReadFailure {};

// The longest script that is read. Every result of a sport's history written out as INSERT
// statements (a million rows of some 100 bytes) takes a tenth of it, so no real script meets
// it; and it is well within the memory of a machine that builds a database, so an endless text
// (a FIFO that a program without end writes) stops long before it takes that memory.
inline constexpr std::size_t scriptLimit = std::size_t{1} << 30;

// A script longer than scriptLimit. Its message names no file: the caller knows which it was.
class ScriptTooLong : public std::runtime_error {
public:
    ScriptTooLong();
};

// A script that holds a NUL byte, at `offset` from its start: SQLite would end the script there
// and pass over the rest without a word. Its message names no file either.
class ScriptHoldsNul : public std::runtime_error {
public:
    explicit ScriptHoldsNul(std::size_t offset);
};

class InputFile {
public:
    // Opens the file by its UTF-8 name and reads its first bytes.
    explicit InputFile(const std::string& name);

    // What the file is; nothing when it could not be opened or its first bytes read.
    const std::optional<InputKind>& kind() const { return found; }

    // The file's bytes from its start, for a CsvReader; a failure to read throws ReadFailure.
    // Called once.
    CsvReader::Source bytes();

    // The whole file, sized once where it tells its size; nothing when it cannot be read to
    // its end. Past scriptLimit it throws ScriptTooLong: at once where the file tells a size
    // past it, and otherwise once that much is read. A NUL byte in it throws ScriptHoldsNul.
    std::optional<std::string> wholeText();

private:
    std::string name;
    std::ifstream in;
    // The first bytes, until they are handed on.
    std::string start;
    std::size_t given = 0;
    std::optional<InputKind> found;
};

}  // namespace Vexo::makedb
