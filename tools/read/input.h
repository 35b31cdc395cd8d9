#pragma once

// One FILE given to vexo-makedb, as it is read: its first bytes say what it is (results,
// workbook or SQL script, whatever its name), and the rest follows a chunk at a time for a
// results file, or whole for a script.

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

#include "read/csv.h"
#include "read/results.h"

namespace Vexo::makedb {

// A file that could not be read to its end.
struct ReadFailure {};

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
    // its end.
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
