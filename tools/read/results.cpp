#include "read/results.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "read/csv.h"
#include "read/input.h"
#include "read/results_text.h"
#include "read/value_rules.h"
#include "write/closest_names.h"
#include "write/season.h"

namespace Vexo::makedb {

namespace {

constexpr std::size_t columnCount = columnNames.size();
// How many of the matches a file adds in --update are compared with the names held.
constexpr std::size_t matchesComparedPerFile = 10;
constexpr std::size_t progressInterval = 4096;

std::string_view nameOf(Column column) {
    return columnNames[static_cast<std::size_t>(column)];
}

std::string upperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

bool hasFewerThanTwoDecimals(std::string_view text) {
    const std::size_t point = text.find_first_of(".,");
    return point == std::string_view::npos || text.size() - point - 1 < 2;
}

bool hasLeadingZero(std::string_view text) {
    return text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '9';
}

// vexo shows a score as stored, so it is stored as a results table prints it: no leading
// zeros, a decimal point and two decimals ("585.3" and "585,30" as "585.30", "0414" as
// "414.00"). The score has passed isNumber and hasAtMostTwoDecimals.
std::string scoreAsStored(std::string_view text) {
    std::string score(text);
    std::size_t point = score.find_first_of(".,");
    if (point == std::string::npos) {
        point = score.size();
        score += '.';
    }
    std::size_t zeros = 0;
    while (zeros + 1 < point && score[zeros] == '0') {
        ++zeros;
    }
    score.erase(0, zeros);
    point -= zeros;
    score[point] = '.';
    score.append(2 - (score.size() - point - 1), '0');
    return score;
}

// Which of two stored scores is the better: both have two decimals and no leading zeros, so
// the longer is the larger, and of two as long the one that sorts after.
int compareScores(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b);
}

// Where a code page has no letter for a character, saving in it writes '?' (and a reader that
// could not decode it, U+FFFD): the name is lost, and every such name is the same name.
bool holdsLostLetters(std::string_view text) {
    return text.find('?') != std::string_view::npos ||
           text.find("\xEF\xBF\xBD") != std::string_view::npos;
}

std::string fill(std::string_view pattern, std::string_view column, std::string_view value) {
    std::string text(pattern);
    for (const auto& [mark, by] : {std::pair{std::string_view("{column}"), std::string(column)},
                                   std::pair{std::string_view("{value}"), quoteValue(value)}}) {
        if (const std::size_t at = text.find(mark); at != std::string::npos) {
            text.replace(at, mark.size(), by);
        }
    }
    return text;
}

std::string locate(const std::string& file, std::size_t line, std::string_view message) {
    return file + ':' + std::to_string(line) + ": " + std::string(message);
}

// The names in which a code page without their letters leaves '?'.
constexpr std::array namesThatLoseLetters = {Column::matchName, Column::lastName,
                                             Column::firstName};

// The most a value or a row of a results file may hold: far more than any name, and little
// enough that a file without line ends, or with a quote left open, is refused in small room.
constexpr std::size_t fieldLimit = std::size_t{4} * 1024;
constexpr std::size_t recordLimit = std::size_t{64} * 1024;

// The separators a results file may use, tried in this order on its header.
constexpr std::string_view separators = ",;\t";
// How much of a header that names no columns a message quotes.
constexpr std::size_t headerShown = 200;

// The other names that results exports and clerks give the columns.
constexpr std::pair<std::string_view, Column> otherSpellings[] = {
    {"surname", Column::lastName},     {"family_name", Column::lastName},
    {"given_name", Column::firstName}, {"forename", Column::firstName},
    {"sex", Column::gender},           {"noc", Column::countryCode},
    {"nation", Column::countryCode},   {"country", Column::countryCode},
    {"event", Column::matchName},      {"match", Column::matchName},
    {"round", Column::stage},          {"phase", Column::stage},
};

// A column a header field names, and whether by the column's own name.
struct Naming {
    std::size_t column = 0;
    bool own = false;
};

// The column a header field names, if any. Spreadsheet users write headers as they read best
// ("Match Name", "Country-Code", "LAST_NAME ", "Surname"), and every such spelling names one
// column; the first three are its own name.
std::optional<Naming> columnNamed(std::string_view field) {
    std::string room;
    std::string name = foldAsciiCase(normalizeSpaces(field, room));
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == ' ' || c == '-'; }, '_');
    const auto* const found = std::find(columnNames.begin(), columnNames.end(), name);
    if (found != columnNames.end()) {
        return Naming{static_cast<std::size_t>(found - columnNames.begin()), true};
    }
    for (const auto& [spelling, column] : otherSpellings) {
        if (spelling == name) {
            return Naming{static_cast<std::size_t>(column), false};
        }
    }
    return std::nullopt;
}

std::array<bool, columnCount> columnsNamed(const std::vector<std::string>& fields) {
    std::array<bool, columnCount> named{};
    for (const std::string& field : fields) {
        if (const auto naming = columnNamed(field)) {
            named[naming->column] = true;
        }
    }
    return named;
}

std::size_t countNamed(const std::array<bool, columnCount>& named) {
    return static_cast<std::size_t>(std::count(named.begin(), named.end(), true));
}

bool namesEveryColumn(const std::vector<std::string>& fields) {
    return countNamed(columnsNamed(fields)) == columnCount;
}

// A header field as a message names it: its text, and where it is, counted from 1.
std::string fieldAt(const std::vector<std::string>& fields, std::size_t at) {
    return escaped(trimSpaces(fields[at])) + " (field " + std::to_string(at + 1) + ")";
}

std::string fieldsAt(const std::vector<std::string>& fields, const std::vector<std::size_t>& at) {
    std::vector<std::string> named;
    named.reserve(at.size());
    for (const std::size_t field : at) {
        named.push_back(fieldAt(fields, field));
    }
    return joined(named, " and ");
}

// Whether a value fits every rule of the column.
bool fitsColumn(std::size_t column, std::string_view value) {
    const auto which = static_cast<Column>(column);
    return std::all_of(fieldRules().begin(), fieldRules().end(), [&](const FieldRule& rule) {
        return (rule.column && *rule.column != which) || rule.holds(value);
    });
}

// Whether a column has rules of its own, by which its values tell it from other text.
bool hasOwnRules(std::size_t column) {
    return std::any_of(fieldRules().begin(), fieldRules().end(), [&](const FieldRule& rule) {
        return rule.column && static_cast<std::size_t>(*rule.column) == column;
    });
}

// What a column's values are, for a field that holds something else.
constexpr std::array<std::string_view, columnCount> columnHolds = {
    "match names", "stages",      "ranks",  "scores",
    "last names",  "first names", "M or F", "three-letter codes"};

// Where a file's columns are, as its header and its first row tell.
struct ColumnMap {
    std::array<std::size_t, columnCount> positions{};
    // The fields that may each be the column, until the first row tells which.
    std::array<std::vector<std::size_t>, columnCount> undecided;
    // The fields named as a column's but read as none, for the file's note.
    std::vector<std::string> asides;
    bool decided = false;
};

// The position of each column in a header that names them all, or the messages for one that
// names one twice by its own name. A field with the column's own name is the column, and
// another spelling beside it a field left aside. Where only other spellings name a column, its
// first row of values tells: `undecided` gets those fields, and the column's position is the
// first of them until then.
std::vector<std::string> mapHeader(const std::string& file, const CsvRecord& header,
                                   ColumnMap& map) {
    auto& [positions, undecided, asides, decided] = map;
    std::array<std::vector<std::size_t>, columnCount> own;
    std::array<std::vector<std::size_t>, columnCount> others;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        if (const auto naming = columnNamed(header.fields[i])) {
            (naming->own ? own : others)[naming->column].push_back(i);
        }
    }
    std::vector<std::string> faults;
    for (std::size_t column = 0; column < columnCount; ++column) {
        const std::string name(columnNames[column]);
        if (own[column].size() > 1) {
            faults.push_back(locate(
                file, header.line,
                "the header names " + name + " twice, as " + fieldsAt(header.fields, own[column]) +
                    ": rename the one that does not hold the " + std::string(columnHolds[column])));
        } else if (own[column].size() == 1) {
            positions[column] = own[column].front();
            if (!others[column].empty()) {
                asides.push_back(fieldsAt(header.fields, others[column]) +
                                 (others[column].size() == 1 ? " is" : " are") +
                                 " read as no column, beside " +
                                 fieldAt(header.fields, own[column].front()));
            }
        } else if (!others[column].empty()) {
            positions[column] = others[column].front();
            // A name is any text: only a column with rules of its own can tell from its values.
            if (others[column].size() > 1 || hasOwnRules(column)) {
                undecided[column] = others[column];
            }
        }
    }
    return faults;
}

// For the columns only other spellings name: the field whose values on the first row fit the
// column. Gives the one message of each column that no field fits, or more than one.
std::vector<std::string> decideColumns(const std::string& file, const CsvRecord& header,
                                       const CsvRecord& first, ColumnMap& map) {
    auto& [positions, undecided, asides, decided] = map;
    decided = true;
    std::vector<std::string> faults;
    for (std::size_t column = 0; column < columnCount; ++column) {
        const std::vector<std::size_t> fields = std::exchange(undecided[column], {});
        if (fields.empty()) {
            continue;
        }
        const std::string name(columnNames[column]);
        std::vector<std::size_t> fitting;
        std::string room;
        for (const std::size_t field : fields) {
            if (fitsColumn(column, normalizeSpaces(first.fields[field], room))) {
                fitting.push_back(field);
            }
        }
        const std::string line = std::to_string(first.line);
        if (fitting.size() == 1 && fields.size() > 1) {
            positions[column] = fitting.front();
            std::vector<std::size_t> left = fields;
            std::erase(left, fitting.front());
            asides.push_back(fieldAt(header.fields, fitting.front()) + " is read as " + name +
                             ", as its values are " + std::string(columnHolds[column]) + ", and " +
                             fieldsAt(header.fields, left) + " as no column");
        } else if (fields.size() == 1 && fitting.empty()) {
            faults.push_back(locate(file, first.line,
                                    escaped(trimSpaces(header.fields[fields.front()])) + " holds " +
                                        quoteValue(first.fields[fields.front()]) + ", not " +
                                        std::string(columnHolds[column]) + ": add a " + name +
                                        " column"));
        } else if (fields.size() > 1) {
            faults.push_back(locate(
                file, header.line,
                fieldsAt(header.fields, fields) + " may each be " + name + ", and on line " + line +
                    " " +
                    (fields.size() == 2
                         ? (fitting.empty() ? "neither holds " : "both hold ")
                         : (fitting.empty() ? "none holds " : "more than one holds ")) +
                    std::string(columnHolds[column]) +
                    (fitting.empty() ? ": add a " + name + " column"
                                     : ": rename the one that holds the " +
                                           std::string(columnHolds[column]) + " to " + name)));
        }
    }
    return faults;
}

// A header that names some of the columns under its best separator is told what it lacks;
// one that names none, all that a results file needs.
std::string describeHeaderFault(const std::string& file, std::size_t line, std::string_view text,
                                const std::array<bool, columnCount>& named) {
    std::vector<std::string> lacking;
    for (std::size_t column = 0; column < columnCount; ++column) {
        if (!named[column]) {
            lacking.emplace_back(columnNames[column]);
        }
    }
    if (lacking.size() < columnCount) {
        return locate(file, line,
                      "the header " + quoteValue(text) +
                          " does not name every column of a results file: it lacks " +
                          joined(lacking, " and "));
    }
    return locate(file, line,
                  "the header " + quoteValue(text) +
                      " does not name the columns of a results file, split at commas, "
                      "semicolons or TABs: it needs " +
                      joined({columnNames.begin(), columnNames.end()}, " and ") + ", in any order");
}

std::string describeEncodingFault(const std::string& file, const CsvEncodingFault& fault) {
    const std::string where =
        file + ':' + std::to_string(fault.line) + ':' + std::to_string(fault.column) + ": ";
    if (fault.utf16) {
        return where + "the file is not UTF-16 text as its " +
               (fault.marked ? "byte order mark says" : "first bytes say") + " (" + fault.found +
               " here); save it as UTF-8 (\"CSV UTF-8\" in the common spreadsheets)";
    }
    return where + "the file is not UTF-8 text (" + fault.found +
           " here); save it as UTF-8 (\"CSV UTF-8\" in the common spreadsheets)";
}

std::string describeFieldCount(const std::vector<std::string>& header, std::size_t count) {
    std::string text = std::to_string(count) + (count == 1 ? " field" : " fields") +
                       " where the header has " + std::to_string(header.size());
    if (count < header.size()) {
        return text + " (nothing for " + escaped(header[count]) + ")";
    }
    return text;
}

// How many messages of one rule a file gets before the rest are counted in one line: a file
// exported with one thing wrong in every row needs that thing said, not said 200,000 times.
constexpr std::size_t shownPerRule = 10;

// The messages of one file in the order of its lines, at most shownPerRule of each rule, the
// line after the last one shown saying how many more there were.
class FileMessages {
public:
    explicit FileMessages(const std::string& name) : file(name) {}

    // An empty text refuses the row without a line: the fault is said once for its kind.
    void add(std::string_view rule, std::string text) {
        if (text.empty()) {
            return;
        }
        Count& count = counts[rule];
        if (++count.all <= shownPerRule) {
            count.last = shown.size();
            shown.push_back(std::move(text));
        }
    }
    bool empty() const { return shown.empty(); }
    // Every message added, those counted in a line "… and N more" too.
    std::size_t total() const {
        std::size_t all = 0;
        for (const auto& [rule, count] : counts) {
            all += count.all;
        }
        return all;
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> more(shown.size());
        for (const auto& [rule, count] : counts) {
            if (count.all > shownPerRule) {
                more[count.last] = file + ": \u2026 and " +
                                   std::to_string(count.all - shownPerRule) + " more like it";
            }
        }
        std::vector<std::string> text;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            text.push_back(shown[i]);
            if (!more[i].empty()) {
                text.push_back(more[i]);
            }
        }
        return text;
    }

private:
    struct Count {
        std::size_t all = 0;
        std::size_t last = 0;
    };
    const std::string& file;
    std::vector<std::string> shown;
    std::map<std::string_view, Count> counts;
};

// How often a file's values were mended, with the first one for an example.
struct Mended {
    std::size_t count = 0;
    std::string example;

    void add(std::string_view from, std::string_view to) {
        if (count++ == 0) {
            example = quoteValue(from) + " as " + quoteValue(to);
        }
    }
};

// What makes two rows one diver however their names are written: the folded names, the gender
// and the country. No field holds a NUL, so none runs into the next.
std::string foldedKey(const Competitor& competitor) {
    return foldName(competitor.lastName) + '\0' + foldName(competitor.firstName) + '\0' +
           competitor.gender + '\0' + competitor.countryCode;
}

// The names of a competitor's folded key, without the spaces.
std::string foldedNames(std::string_view foldedKey) {
    std::string name(foldedKey.substr(0, foldedKey.find('\0', foldedKey.find('\0') + 1)));
    std::erase_if(name, [](char c) { return c == ' ' || c == '\0'; });
    return name;
}

// A competitor's name as a clerk's eye reads it, from its folded key: two names that are equal
// so differ only in the case of letters, in spaces or in accents (or write ß as ss), and are
// most likely one competitor written twice, whatever their gender and country.
std::string looseName(std::string_view foldedKey) {
    return withoutAccents(foldedNames(foldedKey));
}

// Reads a results file's header and finds its columns in it; gives the faults that end the
// reading of the file, none when its rows can be read.
std::vector<std::string> readHeader(const std::string& file, CsvReader& csv, CsvRecord& header,
                                    ColumnMap& columns) {
    // The columns the header names under the separator that reads the most of them.
    std::array<bool, columnCount> mostNamed{};
    const std::optional<char> separator =
        csv.chooseSeparator(separators, [&](const std::vector<std::string>& fields) {
            const std::array<bool, columnCount> named = columnsNamed(fields);
            if (countNamed(named) > countNamed(mostNamed)) {
                mostNamed = named;
            }
            return countNamed(named) == columnCount;
        });
    CsvFault fault;
    if (csv.headerTooLong()) {
        // Reading such a line again to find its end would hold the whole of an endless file.
        return {locate(file, 1,
                       "the first line is longer than " +
                           std::to_string(CsvReader::headerLimit >> 20) +
                           " MiB, far longer than the header of a results file")};
    }
    if (!separator) {
        const std::string shown = csv.peekLine(headerShown);
        const CsvRead got = csv.next(header, fault);
        if (csv.encodingFault()) {
            return {describeEncodingFault(file, *csv.encodingFault())};
        }
        if (got == CsvRead::end) {
            return {locate(file, 1,
                           "the file is empty; a results file starts with a header naming its "
                           "columns")};
        }
        return {describeHeaderFault(file, got == CsvRead::fault ? fault.line : header.line, shown,
                                    mostNamed)};
    }
    csv.next(header, fault);
    return mapHeader(file, header, columns);
}

// The diver of these two names as written, by the full name they make.
std::optional<CompetitorTable::Entry> findByNames(const CompetitorTable& table,
                                                  const CompetitorTable::Index& byFullName,
                                                  const Competitor& competitor) {
    return byFullName.find(competitor.fullName(), [&](CompetitorTable::Entry entry) {
        const auto fields = table.fields(entry);
        return fields[0] == competitor.lastName && fields[1] == competitor.firstName;
    });
}

std::optional<CompetitorTable::Entry> findByFullName(const CompetitorTable& table,
                                                     const CompetitorTable::Index& byFullName,
                                                     std::string_view name) {
    return byFullName.find(name, [&](CompetitorTable::Entry entry) {
        const auto fields = table.fields(entry);
        const std::string_view last = fields[0];
        const std::string_view first = fields[1];
        return name.size() == last.size() + 1 + first.size() && name.starts_with(last) &&
               name[last.size()] == ' ' && name.ends_with(first);
    });
}

// The diver of the folded key, by its names, gender and country as the table holds them now.
std::optional<CompetitorTable::Entry> findByFoldedKey(const CompetitorTable& table,
                                                      const CompetitorTable::Index& byFoldedKey,
                                                      const std::string& folded) {
    return byFoldedKey.find(folded, [&](CompetitorTable::Entry entry) {
        return foldedKey(table.competitor(entry)) == folded;
    });
}

}  // namespace

// One results file as it is read: where its columns are, the messages and notes of its rows,
// and the values that were mended, for the notes that tell of them.
struct ResultsReader::FileRead {
    explicit FileRead(const std::string& name, std::size_t index)
        : file(name), fileIndex(index), found(name), warnings(name) {}

    const std::string& file;
    std::size_t fileIndex;
    CsvRecord header;
    ColumnMap columns;
    FileMessages found;
    FileMessages warnings;
    FileNotes notes;
    Mended trimmed;
    Mended spaced;
    Mended padded;
    Mended zeros;
    Mended lowered;
    std::size_t lostLetters = 0;
    std::size_t emptyRows = 0;
    std::string lostLettersAt;
    std::size_t records = 0;
    std::size_t rows = 0;
    // Where the values rewritten by normalizeSpaces are kept while their row is read.
    std::array<std::string, columnCount> rooms;
    std::string scratch;
};

struct ResultsReader::Row {
    const std::string& file;
    std::size_t fileIndex;
    std::size_t line;
    std::array<std::string_view, columnCount> values;
    // The score as it is stored.
    std::string score;
    // The gender and country code as they are stored, in capitals.
    std::string gender;
    std::string countryCode;

    std::string_view operator[](Column column) const {
        return values[static_cast<std::size_t>(column)];
    }
    Message fault(std::string_view rule, std::string_view message) const {
        return {rule, locate(file, line, message)};
    }
};

std::string ResultsReader::elsewhere(const Place& place, std::size_t file) const {
    if (place.file == Place::existing) {
        return "in " + escaped(existingName) +
               (place.line != 0 ? " as player id " + std::to_string(place.line) : "");
    }
    const std::string line = "on line " + std::to_string(place.line);
    return place.file == file ? line : line + " of " + fileNames[place.file];
}

std::optional<std::int64_t> ResultsReader::StageIds::find(const std::string& match,
                                                          std::string_view stage) const {
    const auto found = matches.find(match);
    if (found == matches.end()) {
        return std::nullopt;
    }
    const auto* const named = std::find(stageNames.begin(), stageNames.end(), stage);
    if (named != stageNames.end()) {
        return found->second.ids[static_cast<std::size_t>(named - stageNames.begin())];
    }
    for (const auto& [other, id] : found->second.others) {
        if (other == stage) {
            return id;
        }
    }
    return std::nullopt;
}

void ResultsReader::StageIds::add(const std::string& match, std::string_view stage,
                                  std::int64_t id) {
    Stages& stages = matches[match];
    const auto* const named = std::find(stageNames.begin(), stageNames.end(), stage);
    if (named != stageNames.end()) {
        std::optional<std::int64_t>& held =
            stages.ids[static_cast<std::size_t>(named - stageNames.begin())];
        if (!held) {
            held = id;
        }
    } else if (std::none_of(stages.others.begin(), stages.others.end(),
                            [&](const auto& other) { return other.first == stage; })) {
        stages.others.emplace_back(stage, id);
    }
}

void ResultsReader::StageIds::erase(const std::string& match, std::string_view stage) {
    const auto found = matches.find(match);
    if (found == matches.end()) {
        return;
    }
    Stages& stages = found->second;
    const auto* const named = std::find(stageNames.begin(), stageNames.end(), stage);
    if (named != stageNames.end()) {
        stages.ids[static_cast<std::size_t>(named - stageNames.begin())].reset();
    } else {
        std::erase_if(stages.others, [&](const auto& other) { return other.first == stage; });
    }
    if (stages.others.empty() && std::none_of(stages.ids.begin(), stages.ids.end(),
                                              [](const auto& id) { return id.has_value(); })) {
        matches.erase(found);
    }
}

void ResultsReader::StageIds::respell(const std::string& foldedName, const std::string& match) {
    std::vector<Stages> respelt;
    std::erase_if(matches, [&](auto& other) {
        if (other.first == match || foldAsciiCase(other.first) != foldedName) {
            return false;
        }
        respelt.push_back(std::move(other.second));
        return true;
    });
    for (const Stages& stages : respelt) {
        for (std::size_t i = 0; i < stages.ids.size(); ++i) {
            if (stages.ids[i]) {
                add(match, stageNames[i], *stages.ids[i]);
            }
        }
        for (const auto& [stage, id] : stages.others) {
            add(match, stage, id);
        }
    }
}

void ResultsReader::knowStage(std::int64_t id, const std::string& matchName,
                              const std::string& matchType) {
    const Place there{Place::existing, 0};
    const auto [held, added] =
        matchNamesFolded.try_emplace(foldAsciiCase(matchName), matchName, there);
    if (added) {
        heldMatches.push_back(matchName);
    } else if (held->second.first != matchName) {
        spelledApart.insert(held->first);
    }
    stagesByName.add(matchName, matchType, id);
    existingStages.insert(id);
}

void ResultsReader::knowCompetitor(std::int64_t id, const Competitor& competitor) {
    if (!findByNames(competitors, competitorsByFullName, competitor)) {
        const Place there{Place::existing, static_cast<std::size_t>(id)};
        remember(competitors.add(competitor, there), foldedKey(competitor));
    }
}

// Each index finds the first diver remembered under a key, as the first spelling read is kept.
void ResultsReader::remember(CompetitorTable::Entry known, const std::string& folded) {
    competitorsByFullName.insert(competitors.fullName(known), known);
    competitorsByLooseName.insert(looseName(folded), known);
    competitorsByFoldedName.insert(folded, known);
}

void ResultsReader::respellMatch(const std::string& foldedName, const std::string& matchName) {
    store.renameMatch(foldedName, matchName);
    stagesByName.respell(foldedName, matchName);
}

bool ResultsReader::correct(CompetitorTable::Entry known, const Row& row,
                            const Competitor& competitor) {
    // A diver of the database is placed at its id until a row names it.
    const Place there = competitors.place(known);
    if (!replacing || competitors.named(known) || there.file != Place::existing) {
        return false;
    }
    const Competitor before = competitors.competitor(known);
    Competitor after = before;
    if (competitor.gender != before.gender || competitor.countryCode != before.countryCode) {
        after.gender = competitor.gender;
        after.countryCode = competitor.countryCode;
        // Looked up by its new gender and country from here on, and checked against this row;
        // under the old ones it matches no more.
        competitors.replace(known, after, Place{row.fileIndex, row.line});
        if (const std::string folded = foldedKey(after);
            !findByFoldedKey(competitors, competitorsByFoldedName, folded)) {
            competitorsByFoldedName.insert(folded, known);
        }
    } else if (findByFullName(competitors, competitorsByFullName, competitor.fullName())) {
        // A spelling that is another diver's "last first" already would make the two one.
        return false;
    } else {
        // The rows keep the database's spelling until the store settles which one stays.
        after.lastName = competitor.lastName;
        after.firstName = competitor.firstName;
        competitors.replace(known, before, Place{row.fileIndex, row.line});
    }
    correcting.push_back({static_cast<std::int64_t>(there.line), before, after,
                          row.file + ':' + std::to_string(row.line),
                          elsewhere(there, row.fileIndex)});
    return true;
}

std::vector<std::string> ResultsReader::read(const std::string& file, std::string_view text) {
    CsvReader csv(text);
    return read(file, csv);
}

std::vector<std::string> ResultsReader::read(const std::string& name, CsvReader& csv) {
    // The file's name as every message of both programs quotes a name from outside.
    const std::string file = escaped(name);
    FileRead reading(file, fileNames.size());
    fileNames.push_back(file);
    if (std::vector<std::string> faults = readHeader(file, csv, reading.header, reading.columns);
        !faults.empty()) {
        return faults;
    }
    csv.limitRecords(fieldLimit, recordLimit);
    store.beginFile();
    readRecords(csv, reading);
    store.endFile();
    return finishFile(csv, reading);
}

void ResultsReader::readRecords(CsvReader& csv, FileRead& reading) {
    const std::string& file = reading.file;
    CsvRecord record;
    CsvFault fault;
    for (CsvRead got; (got = csv.next(record, fault)) != CsvRead::end;) {
        if (++reading.records % progressInterval == 0 && progress) {
            progress(recordsRead + reading.records);
        }
        if (got == CsvRead::fault) {
            const std::string column = fault.field < reading.header.fields.size()
                                           ? escaped(reading.header.fields[fault.field])
                                           : "column " + std::to_string(fault.field + 1);
            reading.found.add("quoting", locate(file, fault.line, column + ": " + fault.message));
            ++reading.rows;
            continue;
        }
        // Spreadsheets write a row of separators alone below the data they saved.
        if (std::all_of(record.fields.begin(), record.fields.end(), [&](const std::string& f) {
                return normalizeSpaces(f, reading.scratch).empty();
            })) {
            ++reading.emptyRows;
            continue;
        }
        ++reading.rows;
        if (record.fields.size() != reading.header.fields.size()) {
            reading.found.add("field count", locate(file, record.line,
                                                    describeFieldCount(reading.header.fields,
                                                                       record.fields.size())));
            continue;
        }
        if (!reading.columns.decided) {
            const std::vector<std::string> faults =
                decideColumns(file, reading.header, record, reading.columns);
            for (const std::string& message : faults) {
                reading.found.add("header", message);
            }
            if (!faults.empty()) {
                // Every row after would be read in the wrong column.
                break;
            }
        }
        readRecord(reading, record);
    }
    recordsRead += reading.records;
    // A run of many small files is shown going on too.
    if (progress) {
        progress(recordsRead);
    }
}

void ResultsReader::readRecord(FileRead& reading, const CsvRecord& record) {
    const std::string& file = reading.file;
    Row row{file, reading.fileIndex, record.line, {}, {}, {}, {}};
    for (std::size_t column = 0; column < columnCount; ++column) {
        const std::string_view value = record.fields[reading.columns.positions[column]];
        row.values[column] = normalizeSpaces(value, reading.rooms[column]);
        // Rewritten into its room, or only trimmed at its ends.
        if (row.values[column].data() == reading.rooms[column].data()) {
            reading.spaced.add(value, row.values[column]);
        } else if (row.values[column].size() != value.size()) {
            reading.trimmed.add(value, row.values[column]);
        }
    }
    const auto lostIn = [&](Column column) { return holdsLostLetters(row[column]); };
    const auto* const lost =
        std::find_if(namesThatLoseLetters.begin(), namesThatLoseLetters.end(), lostIn);
    if (lost != namesThatLoseLetters.end()) {
        // Such rows would meet each other as one competitor with two countries, or as one
        // result twice: the one thing to say is how to save the file.
        if (reading.lostLetters == 0) {
            reading.lostLettersAt =
                locate(file, row.line, std::string(nameOf(*lost)) + ' ' + quoteValue(row[*lost]));
        }
        reading.lostLetters +=
            static_cast<std::size_t>(std::count_if(lost, namesThatLoseLetters.end(), lostIn));
        return;
    }
    const std::string_view writtenCountry = row[Column::countryCode];
    for (Message& message : readRow(row, reading.notes)) {
        reading.found.add(message.rule, std::move(message.text));
    }
    // A row refused before its score was stored has none.
    if (!row.score.empty()) {
        const std::string_view written = row[Column::score];
        if (hasFewerThanTwoDecimals(written)) {
            reading.padded.add(written, row.score);
        }
        if (hasLeadingZero(written)) {
            reading.zeros.add(written, row.score);
        }
        if (row[Column::countryCode] != writtenCountry) {
            reading.lowered.add(writtenCountry, row[Column::countryCode]);
        }
    }
    for (Message& message : pendingWarnings) {
        reading.warnings.add(message.rule, std::move(message.text));
    }
    pendingWarnings.clear();
}

// The file's faults once its rows are read, or its remarks where it has none.
std::vector<std::string> ResultsReader::finishFile(CsvReader& csv, FileRead& reading) {
    const std::string& file = reading.file;
    if (csv.encodingFault()) {
        // Every fault after the first bad byte would be a guess; saving the file again as
        // UTF-8 is the one thing to do.
        return {describeEncodingFault(file, *csv.encodingFault())};
    }
    if (reading.lostLetters > 0) {
        return {reading.lostLettersAt +
                " holds '?' where letters were: the file was saved in a code page without them; "
                "save it as CSV UTF-8" +
                (reading.lostLetters == 1 ? std::string()
                                          : " (" + std::to_string(reading.lostLetters - 1) +
                                                " more names after it hold them too)")};
    }
    if (reading.rows == 0) {
        reading.found.add("no results", locate(file, reading.header.line,
                                               "the header is followed by no results"));
    }
    std::vector<std::string> faults = reading.found.lines();
    if (faults.empty()) {
        remarkOn(reading);
    }
    return faults;
}

// The note for each match a file adds beside those the database holds, with the closest names
// it holds for the first few.
void ResultsReader::noteNewMatches(const std::string& file, const std::vector<std::string>& added) {
    for (std::size_t i = 0; i < added.size(); ++i) {
        // A name mistyped in a correction would add a second event beside the one meant. A file
        // that adds many events adds them on purpose, and comparing each with every name held
        // would cost their product.
        std::vector<std::string> offered;
        if (i < matchesComparedPerFile) {
            for (const std::string& close : closestNames(heldMatches, added[i])) {
                offered.push_back(quoteValue(close));
            }
        }
        remarks.push_back(file + ": note: " + escaped(added[i]) + " is not in " +
                          escaped(existingName) + " yet, and is added to it" +
                          (offered.empty()
                               ? std::string()
                               : " (the closest it holds: " + joined(offered, " and ") + ")"));
    }
}

void ResultsReader::remarkOn(const FileRead& reading) {
    const std::string& file = reading.file;
    remarks = reading.warnings.lines();
    warnings += reading.warnings.total();
    if (!reading.columns.asides.empty()) {
        remarks.push_back(file + ": note: " + joined(reading.columns.asides, "; "));
    }
    if (!reading.notes.spellings.empty()) {
        std::vector<std::string> taken;
        for (const auto& [spelling, kept] : reading.notes.spellings) {
            taken.push_back(quoteValue(spelling) + " as " + quoteValue(kept));
        }
        remarks.push_back(file + ": note: " + std::to_string(taken.size()) +
                          (taken.size() == 1 ? " name is" : " names are") +
                          " taken as a diver's written another way (in letter case or "
                          "spaces, with the same gender and country), and the spelling "
                          "read first is kept: " +
                          joined(taken));
    }
    noteNewMatches(file, reading.notes.newMatches);
    const auto note = [&](const Mended& mended, std::string_view one, std::string_view many,
                          std::string_view rest) {
        if (mended.count > 0) {
            remarks.push_back(file + ": note: " + std::to_string(mended.count) + ' ' +
                              std::string(mended.count == 1 ? one : many) + std::string(rest) +
                              " (" + mended.example + ")");
        }
    };
    note(reading.padded, "score had fewer than two decimals and is",
         "scores had fewer than two decimals and are", " stored with two");
    note(reading.zeros, "score had leading zeros, which are", "scores had leading zeros, which are",
         " left out");
    note(reading.trimmed, "field had spaces at its ends", "fields had spaces at their ends",
         ", which are left out");
    note(reading.spaced, "field had a no-break space or a run of spaces, which is",
         "fields had no-break spaces or runs of spaces, which are",
         " stored as one space, or left out at the ends");
    note(reading.lowered, "country_code was written in lower case and is",
         "country_codes were written in lower case and are", " stored in capitals");
    if (reading.emptyRows > 0) {
        remarks.push_back(file + ": note: " + std::to_string(reading.emptyRows) +
                          (reading.emptyRows == 1 ? " row has" : " rows have") +
                          " every field empty and " + (reading.emptyRows == 1 ? "is" : "are") +
                          " skipped, as empty lines are");
    }
}

static_assert(inputKindBytes >= 2 * CsvReader::headerLimit,
              "the first line at its longest, in UTF-16");

InputKind inputKind(std::string_view name, std::string_view start) {
    // Both the zip of today's workbooks and the compound file of the old ones.
    if (start.starts_with("PK\x03\x04") || start.starts_with("\xD0\xCF\x11\xE0")) {
        return InputKind::workbook;
    }
    const std::string folded = foldAsciiCase(name);
    for (const std::string_view ending : {".csv", ".tsv", ".txt"}) {
        if (folded.ends_with(ending)) {
            return InputKind::results;
        }
    }
    CsvReader csv(start);
    if (csv.chooseSeparator(separators, namesEveryColumn)) {
        return InputKind::results;
    }
    // SQLite ends a script at its first NUL: what follows would be lost without a word. An
    // endless source of them (/dev/zero) is told here, before it is read.
    return start.find('\0') != std::string_view::npos ? InputKind::other : InputKind::script;
}

std::string describeRefusedKind(const std::string& name, InputKind kind) {
    return escaped(name) + (kind == InputKind::workbook
                                ? " is a workbook, not text: save it as CSV UTF-8"
                                : " is a file of another kind, not text: neither results nor a "
                                  "UTF-8 SQL script");
}

std::vector<std::string> ResultsReader::takeRemarks() {
    return std::exchange(remarks, {});
}

std::vector<ResultsReader::Message> ResultsReader::fieldFaults(const Row& row) {
    std::vector<Message> faults;
    for (std::size_t column = 0; column < columnCount; ++column) {
        const auto which = static_cast<Column>(column);
        for (const FieldRule& rule : fieldRules()) {
            if ((!rule.column || *rule.column == which) && !rule.holds(row[which])) {
                faults.push_back(
                    row.fault(rule.fault, fill(rule.fault, nameOf(which), row[which])));
                break;
            }
        }
    }
    return faults;
}

void ResultsReader::normalizeValues(Row& row) {
    row.values[static_cast<std::size_t>(Column::stage)] = *stageNamed(row[Column::stage]);
    row.gender = upperCase(row[Column::gender]);
    row.values[static_cast<std::size_t>(Column::gender)] = row.gender;
    row.countryCode = upperCase(row[Column::countryCode]);
    row.values[static_cast<std::size_t>(Column::countryCode)] = row.countryCode;
}

bool ResultsReader::readMatchName(const Row& row, const std::string& matchName, const Place& here,
                                  FileNotes& notes, std::vector<Message>& faults) {
    // vexo finds a match by its name with the ASCII letters folded, so two names that differ
    // only there would answer as one match.
    const std::string foldedMatch = foldAsciiCase(matchName);
    const auto [folded, newName] = matchNamesFolded.try_emplace(foldedMatch, matchName, here);
    if (!newName && folded->second.second.file == Place::existing && replacing) {
        // The files' spelling of a match they correct is the match's, its kept stages' too.
        if (folded->second.first != matchName || spelledApart.contains(foldedMatch)) {
            respellMatch(foldedMatch, matchName);
        }
        folded->second = {matchName, here};
    } else if (newName && replacing) {
        notes.newMatches.push_back(matchName);
    }
    // A stage of a match the database holds is the database's, unless --update replaces it,
    // however the row writes the match's name; another stage of the match is added beside it.
    const std::string& knownName = folded->second.first;
    const std::string stage(row[Column::stage]);
    // Without --update, the database's matches are those still known by its place.
    const bool mayHold =
        !existingStages.empty() && (replacing || folded->second.second.file == Place::existing);
    if (const std::optional<std::int64_t> held =
            mayHold ? stagesByName.find(knownName, stage) : std::nullopt;
        held && existingStages.contains(*held)) {
        if (!replacing) {
            // Every row of the stage would say the same: the line is the first row's.
            faults.push_back(
                {"in the database",
                 notes.refusedStages.emplace(foldedMatch, stage).second
                     ? locate(row.file, row.line,
                              "the " + stage + " of " + escaped(knownName) + " is in " +
                                  escaped(existingName) + " already: --update replaces it")
                     : std::string()});
            return false;
        }
        store.removeStage(foldedMatch, stage);
        existingStages.erase(*held);
        stagesByName.erase(knownName, stage);
        replaced.emplace(foldedMatch, stage);
    }
    if (!newName && knownName != matchName) {
        faults.push_back(
            row.fault("match case", "match_name " + quoteValue(matchName) + " differs from " +
                                        quoteValue(knownName) + " " +
                                        elsewhere(folded->second.second, row.fileIndex) +
                                        " only in the case of letters, and vexo would answer both "
                                        "as one match"));
    }
    return true;
}

std::optional<CompetitorTable::Entry> ResultsReader::findCompetitor(const Row& row,
                                                                    const Competitor& competitor,
                                                                    std::string& diverKey,
                                                                    FileNotes& notes,
                                                                    std::vector<Message>& faults) {
    std::optional<CompetitorTable::Entry> known =
        findByNames(competitors, competitorsByFullName, competitor);
    if (known) {
        // Copied: a correction writes the diver anew.
        const std::array<std::string_view, 4> fields = competitors.fields(*known);
        const std::string gender(fields[2]);
        const std::string countryCode(fields[3]);
        const bool corrected =
            (competitor.gender != gender || competitor.countryCode != countryCode) &&
            correct(*known, row, competitor);
        for (const auto& [column, value, before] :
             {std::tuple{Column::gender, std::string_view(competitor.gender),
                         std::string_view(gender)},
              std::tuple{Column::countryCode, std::string_view(competitor.countryCode),
                         std::string_view(countryCode)}}) {
            if (value != before && !corrected) {
                faults.push_back(row.fault(
                    nameOf(column), std::string(nameOf(column)) + ' ' + quoteValue(value) +
                                        " for " + escaped(competitor.fullName()) + ", who has " +
                                        quoteValue(before) + " " +
                                        elsewhere(competitors.place(*known), row.fileIndex)));
            }
        }
    } else if ((known = findByFoldedKey(competitors, competitorsByFoldedName,
                                        diverKey = foldedKey(competitor)))) {
        // One diver written another way: the rows take the spelling read first, so that vexo
        // lists the diver once and finds every stage under one name.
        const std::string spelling = competitor.fullName();
        if (!correct(*known, row, competitor) && notes.spellingsSeen.insert(spelling).second) {
            notes.spellings.emplace_back(spelling, competitors.fullName(*known));
        }
    } else if (const std::optional<CompetitorTable::Entry> same =
                   findByFullName(competitors, competitorsByFullName, competitor.fullName())) {
        // Score keeps the name alone, and vexo matches the stages by it.
        faults.push_back(row.fault(
            "one full name", "last_name " + quoteValue(competitor.lastName) + " and first_name " +
                                 quoteValue(competitor.firstName) + " write the name " +
                                 escaped(competitor.fullName()) + ", as last_name " +
                                 quoteValue(competitors.lastName(*same)) + " and first_name " +
                                 quoteValue(competitors.firstName(*same)) + " do " +
                                 elsewhere(competitors.place(*same), row.fileIndex) +
                                 ", and vexo could not tell them apart"));
    }
    if (known) {
        competitors.markNamed(*known);
    }
    return known;
}

void ResultsReader::addCompetitor(const Row& row, const Competitor& competitor,
                                  const std::string& diverKey, const Place& here) {
    const std::string fullName = competitor.fullName();
    store.addCompetitor(competitor);
    const CompetitorTable::Entry known = competitors.add(competitor, here);
    const std::string loose = looseName(diverKey);
    if (const std::optional<CompetitorTable::Entry> variant =
            competitorsByLooseName.find(loose, [&](CompetitorTable::Entry entry) {
                return looseName(foldedKey(competitors.competitor(entry))) == loose;
            })) {
        const bool accents =
            foldedNames(diverKey) != foldedNames(foldedKey(competitors.competitor(*variant)));
        pendingWarnings.push_back(row.fault(
            "name variant", "warning: " + quoteValue(fullName) + " and " +
                                quoteValue(competitors.fullName(*variant)) + " " +
                                elsewhere(competitors.place(*variant), row.fileIndex) +
                                (accents ? " differ only in accents or in ß written ss"
                                         : " differ only in the case of letters or in spaces") +
                                ", and are two competitors to vexo; if they are one, write the "
                                "name one way"));
    }
    remember(known, diverKey);
}

std::vector<ResultsReader::Message> ResultsReader::readRow(Row& row, FileNotes& notes) {
    std::vector<Message> faults = fieldFaults(row);
    if (!faults.empty()) {
        // The rules across rows would only repeat what is wrong with this one.
        return faults;
    }
    // The values as vexo shows them, before they are compared with other rows.
    normalizeValues(row);
    const Place here{row.fileIndex, row.line};
    const std::string matchName(row[Column::matchName]);
    if (!readMatchName(row, matchName, here, notes, faults)) {
        return faults;
    }

    const Competitor competitor{
        std::string(row[Column::lastName]), std::string(row[Column::firstName]),
        std::string(row[Column::gender]), std::string(row[Column::countryCode])};
    // Folded only for a name not known as it is written: most rows name a diver known so.
    std::string diverKey;
    const std::optional<CompetitorTable::Entry> known =
        findCompetitor(row, competitor, diverKey, notes, faults);
    const std::string fullName = known ? competitors.fullName(*known) : competitor.fullName();

    const auto stageKey = std::pair{matchName, std::string(row[Column::stage])};
    std::optional<std::int64_t> stage = stagesByName.find(stageKey.first, stageKey.second);
    const auto twice = [&](const Place& earlier) {
        faults.push_back(resultTwice(row, stageKey.second, fullName, earlier, notes));
    };
    if (!faults.empty()) {
        if (known && stage) {
            if (const std::optional<Place> earlier = store.findResult(*stage, fullName)) {
                twice(*earlier);
            }
        }
        return faults;
    }

    if (!known) {
        addCompetitor(row, competitor, diverKey, here);
    }
    if (!stage) {
        stage = store.addStage(stageKey.first, stageKey.second);
        stagesByName.add(stageKey.first, stageKey.second, *stage);
    }
    row.score = scoreAsStored(row[Column::score]);
    const std::int32_t rank = *toRank(row[Column::rank]);
    // Whether the competitor has a result in the stage already is the store's to tell: it is
    // a question for every row, and the answer lies in the rows written.
    if (const std::optional<Place> earlier =
            store.addResult(*stage, fullName, rank, row.score, here)) {
        twice(*earlier);
    } else {
        checkRankOrder(row, *stage, rank);
    }
    return faults;
}

ResultsReader::Message ResultsReader::resultTwice(const Row& row, const std::string& stage,
                                                  const std::string& fullName, const Place& earlier,
                                                  FileNotes& notes) const {
    const std::string matchName = escaped(row[Column::matchName]);
    if (earlier.file == Place::existing || earlier.file == row.fileIndex) {
        return row.fault("twice in a stage", "last_name and first_name: " + escaped(fullName) +
                                                 " has a result in the " + stage + " of " +
                                                 matchName + " already, " +
                                                 elsewhere(earlier, row.fileIndex));
    }
    // The event given twice, by one file named twice or by two files: every row of it would
    // say so, and one line says it all.
    if (!notes.filesMet.insert(earlier.file).second) {
        return {"event twice", std::string()};
    }
    const std::string& other = fileNames[earlier.file];
    if (other == row.file) {
        return row.fault("event twice", row.file + " is given twice: the " + stage + " of " +
                                            matchName +
                                            " and the rows after it are read from it already; "
                                            "give each file once");
    }
    return row.fault("event twice", "the " + stage + " of " + matchName + " is in " + other +
                                        " too (" + escaped(fullName) + " " +
                                        elsewhere(earlier, row.fileIndex) +
                                        "): a stage goes in from one file; leave one of the two "
                                        "out");
}

void ResultsReader::checkRankOrder(const Row& row, std::int64_t stage, std::int32_t rank) {
    auto ranking = rankings.find(stage);
    if (ranking == rankings.end()) {
        // A file lists a stage's rows together: the stages read long ago are done with.
        if (rankingsKept.size() == stagesRanked) {
            rankings.erase(rankingsKept.front());
            rankingsKept.pop_front();
        }
        ranking = rankings.try_emplace(stage).first;
        rankingsKept.push_back(stage);
    }
    std::vector<Ranked>& ranks = ranking->second;
    const Place here{row.fileIndex, row.line};
    const auto warn = [&](const Ranked& other, const std::string& otherScore, const Place& there) {
        pendingWarnings.push_back(row.fault(
            "rank order", "warning: rank " + std::to_string(rank) + " and score " + row.score +
                              " here, rank " + std::to_string(other.rank) + " and score " +
                              otherScore + " " + elsewhere(there, row.fileIndex) + ": in the " +
                              std::string(row[Column::stage]) + " of " +
                              escaped(row[Column::matchName]) +
                              (other.rank == rank ? " one rank has two scores"
                                                  : " the better score has the worse rank")));
    };
    // Where the ranks read so far agree with their scores, the nearest better rank holds the
    // least of their scores and the nearest worse rank the greatest.
    const auto at =
        std::lower_bound(ranks.begin(), ranks.end(), rank,
                         [](const Ranked& r, std::int32_t value) { return r.rank < value; });
    const bool known = at != ranks.end() && at->rank == rank;
    if (const auto worse = known ? std::next(at) : at;
        worse != ranks.end() && compareScores(worse->best, row.score) > 0) {
        warn(*worse, worse->best, worse->bestPlace);
    }
    if (at != ranks.begin() && compareScores(std::prev(at)->worst, row.score) < 0) {
        warn(*std::prev(at), std::prev(at)->worst, std::prev(at)->worstPlace);
    }
    if (known) {
        // A tie is a tie of scores: a rank shared by two scores is one mistyped, most often.
        if (compareScores(row.score, at->best) != 0) {
            warn(*at, at->best, at->bestPlace);
        }
        if (compareScores(row.score, at->best) > 0) {
            at->best = row.score;
            at->bestPlace = here;
        }
        if (compareScores(row.score, at->worst) < 0) {
            at->worst = row.score;
            at->worstPlace = here;
        }
    } else if (ranks.size() < ranksPerStage) {
        ranks.insert(at, Ranked{rank, row.score, row.score, here, here});
    }
}

}  // namespace Vexo::makedb
