#pragma once

// Reading comma-separated text the way spreadsheets and scoring systems write it (RFC 4180):
// a record per line, fields separated by commas, a field in double quotes may hold commas,
// line breaks and quotes written twice. Lines end in LF or CR LF; a UTF-8 byte order mark at
// the start is no part of the first field.

#include <cstddef>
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

struct CsvText {
    std::vector<CsvRecord> records;
    std::vector<CsvFault> faults;
};

// Every record of the text, in order. A line with nothing on it is no record: no record of a
// results file can be empty, and spreadsheets like to end a file with one.
CsvText readCsv(std::string_view text);

}  // namespace Vexo::makedb
