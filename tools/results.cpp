/*
 * Checks the rows of a results file one by one and puts those that pass into the store, gathering
 * faults instead of stopping at the first bad row. read parses the text, maps the header to
 * positions and hands each record of the right width to readRow, which tries the field rules and
 * then compares the row with what earlier rows left in the maps. Those maps outlast a file, so
 * later files are checked against earlier ones, and knowStage and knowCompetitor must run before
 * the reads that are to see their entries.
 */
#include "results.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "csv.h"
#include "text.h"

namespace Vexo::makedb {

namespace {

// The length of both the header positions and a row's values, which are indexed by Column.
constexpr std::size_t columnCount = columnNames.size();
constexpr std::size_t progressInterval = 4096;

std::string_view nameOf(Column column) {
    return columnNames[static_cast<std::size_t>(column)];
}

bool isNotEmpty(std::string_view text) {
    return !text.empty();
}

bool isStage(std::string_view text) {
    // The comparison is exact, so "final" or "Semi-final" is refused.
    return text == "Preliminary" || text == "Semifinal" || text == "Final";
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isInteger(std::string_view text) {
    // One leading minus is let through, but "-" alone leaves no digits and fails, as does "+5".
    if (text.starts_with('-')) {
        text.remove_prefix(1);
    }
    return isDigits(text);
}

std::optional<std::int32_t> toRank(std::string_view text) {
    std::int32_t rank = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rank);
    // from_chars stops at the first character it can't use, so "12a" parses as 12 with end short
    // of the text's end; comparing end refuses it. A value past 32 bits, such as 2147483648, comes
    // back as an error instead of wrapping.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return rank;
}

// vexo reads a rank as a 32-bit integer.
bool fitsARank(std::string_view text) {
    return toRank(text).has_value();
}

// The score is stored as written, since vexo shows it as stored: digits, and at most one
// decimal point with digits after it ("555.90").
bool isNumber(std::string_view text) {
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) {
        return isDigits(text);
    }
    // Both sides need a digit, so ".5" and "5." fail. Only the first point splits the text:
    // "1.2.3" leaves "2.3" on the right, whose point is no digit.
    return isDigits(text.substr(0, point)) && isDigits(text.substr(point + 1));
}

// What every row must satisfy, field by field, in the order the rules are tried: a field
// gets at most one message, from the first rule it breaks. A rule without a column holds for
// every column.
struct FieldRule {
    std::optional<Column> column;
    bool (*holds)(std::string_view value);
    // "{column}" and "{value}" stand for the column's name and the quoted value.
    std::string_view fault;
};

// The order matters: isInteger comes before fitsARank, so that text such as "1st" is called no
// integer and only a number out of range is called too large.
constexpr FieldRule fieldRules[] = {
    {std::nullopt, isUtf8, "{column} {value} is not UTF-8 text"},
    {std::nullopt, isNotEmpty, "{column} is empty"},
    {Column::stage, isStage,
     "stage {value} is not a stage: only Preliminary, Semifinal and Final are, written so"},
    {Column::rank, isInteger, "rank {value} is not an integer"},
    {Column::rank, fitsARank, "rank {value} is too large for a rank"},
    {Column::score, isNumber, "score {value} is not a number (digits, a point and decimals)"},
};

std::string fill(std::string_view pattern, std::string_view column, std::string_view value) {
    std::string text(pattern);
    // The column goes in before the value, so a value that itself contains "{column}" is shown as
    // it stands. Only the first occurrence of each mark is replaced.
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

// The position of each required column in the header, or the messages for a header that lacks
// one or names one twice.
std::vector<std::string> mapHeader(const std::string& file, const CsvRecord& header,
                                   std::array<std::size_t, columnCount>& positions) {
    std::vector<std::string> faults;
    for (std::size_t column = 0; column < columnCount; ++column) {
        const auto& fields = header.fields;
        // Names are matched exactly, letter case included. Columns beyond the required ones raise
        // no fault and are left unread.
        const auto found = std::find(fields.begin(), fields.end(), columnNames[column]);
        if (found == fields.end()) {
            faults.push_back(locate(
                file, header.line, "the header has no column " + std::string(columnNames[column])));
            continue;
        }
        if (std::find(found + 1, fields.end(), columnNames[column]) != fields.end()) {
            faults.push_back(locate(
                file, header.line,
                "the header names the column " + std::string(columnNames[column]) + " twice"));
        }
        // For a name found twice this is the first position, and for a missing one nothing is set;
        // read uses the positions only when no fault came back.
        positions[column] = static_cast<std::size_t>(found - fields.begin());
    }
    return faults;
}

std::string describeFieldCount(const std::vector<std::string>& header, std::size_t count) {
    std::string text = std::to_string(count) + (count == 1 ? " field" : " fields") +
                       " where the header has " + std::to_string(header.size());
    // Fields are counted from the left, so header[count] is the first column left without one:
    // with 8 columns and 6 fields it is header[6], the seventh. The test also keeps that index
    // within the header.
    if (count < header.size()) {
        return text + " (nothing for " + printable(header[count]) + ")";
    }
    return text;
}

}  // namespace

struct ResultsReader::Row {
    // The row owns no text: file and the values refer to the caller's string and to the parsed
    // record, which must both outlive it.
    const std::string& file;
    std::size_t fileIndex;
    std::size_t line;
    std::array<std::string_view, columnCount> values;

    std::string_view operator[](Column column) const {
        return values[static_cast<std::size_t>(column)];
    }
    std::string fault(std::string_view message) const { return locate(file, line, message); }
};

std::string ResultsReader::elsewhere(const Place& place, std::size_t file) const {
    // This has to come first, since Place::existing is no index into fileNames.
    if (place.file == Place::existing) {
        return "in " + printable(existingName);
    }
    const std::string line = "on line " + std::to_string(place.line);
    return place.file == file ? line : line + " of " + fileNames[place.file];
}

void ResultsReader::knowStage(std::int64_t id, const std::string& matchName,
                              const std::string& matchType) {
    const Place there{Place::existing, 0};
    // When a match comes again with another stage, the spelling and place of the first call stay;
    // only stagesByName gains an entry.
    matchNamesFolded.try_emplace(foldAsciiCase(matchName), matchName, there);
    stagesByName.try_emplace(std::pair{matchName, matchType}, id);
}

void ResultsReader::knowCompetitor(std::int64_t id, const Competitor& competitor) {
    const auto [entry, added] =
        competitorsByName.try_emplace(std::pair{competitor.lastName, competitor.firstName},
                                      KnownCompetitor{competitor, {id, {Place::existing, 0}}});
    // A second competitor with the same last and first name is ignored, and the first one's gender
    // and country are what later rows are compared with.
    if (added) {
        competitorsByFullName.try_emplace(competitor.fullName(), entry);
    }
}

std::vector<std::string> ResultsReader::read(const std::string& file, std::string_view text) {
    // The index is taken before the push, so fileNames[fileIndex] is this file. A file refused
    // below keeps its slot, and the places of later files still point at the right names.
    const std::size_t fileIndex = fileNames.size();
    fileNames.push_back(file);
    const CsvText csv = readCsv(text);
    std::vector<std::string> faults;
    // A reading fault on the first line puts the header itself in doubt, so the reading faults are
    // given alone and no row is checked. These early returns, and the one for header faults, come
    // before beginFile, so the store never hears of such a file.
    if (csv.records.empty() || (!csv.faults.empty() && csv.faults.front().line <= 1)) {
        for (const CsvFault& fault : csv.faults) {
            faults.push_back(locate(file, fault.line, fault.message));
        }
        if (csv.records.empty() && csv.faults.empty()) {
            faults.push_back(locate(file, 1,
                                    "the file is empty; a results file starts with a header "
                                    "naming its columns"));
        }
        return faults;
    }
    const CsvRecord& header = csv.records.front();
    std::array<std::size_t, columnCount> positions{};
    faults = mapHeader(file, header, positions);
    if (!faults.empty()) {
        return faults;
    }

    // Faults of reading and of checking, in the order of the lines.
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const CsvFault& fault : csv.faults) {
        // A fault may lie in a field past the header's last column; it is then named by its number
        // counted from 1, so field index 8 under 8 columns is "column 9".
        const std::string column = fault.field < header.fields.size()
                                       ? printable(header.fields[fault.field])
                                       : "column " + std::to_string(fault.field + 1);
        found.emplace_back(fault.line, locate(file, fault.line, column + ": " + fault.message));
    }
    store.beginFile();
    // Record 0 is the header, so i is also the number of the data row about to be read.
    for (std::size_t i = 1; i < csv.records.size(); ++i) {
        if (progress && i % progressInterval == 0) {
            progress(i);
        }
        const CsvRecord& record = csv.records[i];
        // Each position is below the header's width, so equal widths keep the lookups in
        // record.fields below in range. A row of another width gets this one message and no field
        // rules.
        if (record.fields.size() != header.fields.size()) {
            found.emplace_back(
                record.line,
                locate(file, record.line, describeFieldCount(header.fields, record.fields.size())));
            continue;
        }
        Row row{file, fileIndex, record.line, {}};
        for (std::size_t column = 0; column < columnCount; ++column) {
            row.values[column] = record.fields[positions[column]];
        }
        for (std::string& fault : readRow(row)) {
            found.emplace_back(record.line, std::move(fault));
        }
    }
    store.endFile();
    // With reading faults present this message is left out, as they may be the reason that no row
    // came through.
    if (csv.records.size() == 1 && csv.faults.empty()) {
        found.emplace_back(header.line,
                           locate(file, header.line, "the header is followed by no results"));
    }
    // The faults of reading were collected first, so sorting by line alone would mix them up
    // within a line; the stable sort keeps them ahead of the checking faults, and those in the
    // order readRow gave them.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [line, fault] : found) {
        faults.push_back(std::move(fault));
    }
    return faults;
}

std::vector<std::string> ResultsReader::readRow(const Row& row) {
    std::vector<std::string> faults;
    for (std::size_t column = 0; column < columnCount; ++column) {
        const auto which = static_cast<Column>(column);
        for (const FieldRule& rule : fieldRules) {
            // A rule without a column is tried on each field. The break keeps an empty rank from
            // also being called no integer.
            if ((!rule.column || *rule.column == which) && !rule.holds(row[which])) {
                faults.push_back(row.fault(fill(rule.fault, nameOf(which), row[which])));
                break;
            }
        }
    }
    if (!faults.empty()) {
        // The rules across rows would only repeat what is wrong with this one.
        return faults;
    }
    const Place here{row.fileIndex, row.line};
    const std::string matchName(row[Column::matchName]);

    // vexo finds a match by its name with the ASCII letters folded, so two names that differ
    // only there would answer as one match.
    const auto [folded, newName] =
        matchNamesFolded.try_emplace(foldAsciiCase(matchName), matchName, here);
    // The first spelling is recorded even if this row is refused further down, so later rows are
    // compared with it. For instance, "City Cup" followed by "CITY CUP" is a fault on the second
    // row, while the same spelling again passes.
    if (!newName && folded->second.first != matchName) {
        faults.push_back(row.fault("match_name " + quoteValue(matchName) + " differs from " +
                                   quoteValue(folded->second.first) + ' ' +
                                   elsewhere(folded->second.second, row.fileIndex) +
                                   " only in the case of letters, and vexo would answer both "
                                   "as one match"));
    }

    const Competitor competitor{
        std::string(row[Column::lastName]), std::string(row[Column::firstName]),
        std::string(row[Column::gender]), std::string(row[Column::countryCode])};
    const std::string fullName = competitor.fullName();
    auto known = competitorsByName.find(std::pair{competitor.lastName, competitor.firstName});
    if (known != competitorsByName.end()) {
        const Competitor& first = known->second.competitor;
        // Gender and country are compared byte for byte with the first row of this name, and each
        // may add a fault of its own.
        for (const auto& [column, value, before] :
             {std::tuple{Column::gender, competitor.gender, first.gender},
              std::tuple{Column::countryCode, competitor.countryCode, first.countryCode}}) {
            if (value != before) {
                faults.push_back(row.fault(std::string(nameOf(column)) + ' ' + quoteValue(value) +
                                           " for " + printable(fullName) + ", who has " +
                                           quoteValue(before) + ' ' +
                                           elsewhere(known->second.seen.place, row.fileIndex)));
            }
        }
    } else if (const auto same = competitorsByFullName.find(fullName);
               same != competitorsByFullName.end()) {
        // Score keeps the name alone, and vexo matches the stages by it.
        const KnownCompetitor& other = same->second->second;
        // Two different pairs can join to one name: last "A B" with first "C" and last "A" with
        // first "B C" both give "A B C". Only a pair not yet known gets here, since a known one
        // already owns its full name.
        faults.push_back(row.fault(
            "last_name " + quoteValue(competitor.lastName) + " and first_name " +
            quoteValue(competitor.firstName) + " write the name " + printable(fullName) +
            ", as last_name " + quoteValue(other.competitor.lastName) + " and first_name " +
            quoteValue(other.competitor.firstName) + " do " +
            elsewhere(other.seen.place, row.fileIndex) + ", and vexo could not tell them apart"));
    }

    const auto stageKey = std::pair{matchName, std::string(row[Column::stage])};
    auto stage = stagesByName.find(stageKey);
    const auto twice = [&](const Place& earlier) {
        faults.push_back(row.fault("last_name and first_name: " + printable(fullName) +
                                   " has a result in the " + stageKey.second + " of " +
                                   printable(matchName) + " already, " +
                                   elsewhere(earlier, row.fileIndex)));
    };
    // A faulty row is never written, so addResult can't report a duplicate for it; findResult asks
    // without adding. If the competitor or the stage is new, there can be no earlier result to
    // find.
    if (!faults.empty()) {
        if (known != competitorsByName.end() && stage != stagesByName.end()) {
            if (const std::optional<Place> earlier = store.findResult(stage->second, fullName)) {
                twice(*earlier);
            }
        }
        return faults;
    }

    // No fault is left here, so the full name is free and the competitor can be stored. Competitor
    // and stage go in before the result, which needs the stage's id, and each is added to the
    // store only when its map lacks it.
    if (known == competitorsByName.end()) {
        known = competitorsByName
                    .emplace(std::pair{competitor.lastName, competitor.firstName},
                             KnownCompetitor{competitor, {store.addCompetitor(competitor), here}})
                    .first;
        competitorsByFullName.emplace(fullName, known);
    }
    if (stage == stagesByName.end()) {
        stage =
            stagesByName.emplace(stageKey, store.addStage(stageKey.first, stageKey.second)).first;
    }
    // Whether the competitor has a result in the stage already is the store's to tell: it is
    // a question for every row, and the answer lies in the rows written.
    if (const std::optional<Place> earlier =
            store.addResult(stage->second, fullName, *toRank(row[Column::rank]),
                            std::string(row[Column::score]), here)) {
        // The store added nothing in this case. No competitor or stage was added for the row
        // either, as an earlier result means that both were there before.
        twice(*earlier);
    }
    return faults;
}

}  // namespace Vexo::makedb
