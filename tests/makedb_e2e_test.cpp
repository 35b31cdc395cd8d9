// vexo-makedb run as a user runs it, in a folder of its own: results CSV in, a database out
// that vexo answers from; bad files refused whole; and --check on databases made elsewhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "escape_cases.h"
#include "support/fixtures.h"
#include "support/sandbox.h"

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;

// The column order here is shared by hand with other places: scoreColumn, the spellings of the
// dialect test and the columns of the control character test count from it. It ends in a line
// break so that rows can be appended as they are, and a column can be put in front, as "notes," +
// header does.
const std::string header = "match_name,stage,rank,score,last_name,first_name,gender,country_code\n";

// Splits at LF and drops it, so a line break at the end adds no empty last line and an empty text
// gives an empty list. A CR before the LF stays in the line, and a quoted line break counts as a
// line end like any other.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Knows nothing of quoting, so it suits lines whose fields hold no separator, as its callers
// assume of the published file. Empty fields are kept: n separators give n + 1 fields, so "a,,b"
// gives "a", "" and "b", and an empty line gives one empty field.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = line.find(separator, start)) != std::string::npos;
         start = end + 1) {
        fields.push_back(line.substr(start, end - start));
    }
    // The last field has no separator after it, so the loop leaves it over. Taking it here also
    // turns a separator at the end of the line into an empty last field.
    fields.push_back(line.substr(start));
    return fields;
}

// googletest makes a new fixture object for each test, so the sandbox and the two reference texts
// are set up anew every time and a test cannot build on the files of the one before.
class MakeDb : public ::testing::Test {
protected:
    // The sandbox's folder is passed along because the tests name their files relative to it, as
    // in "out.db", and then look for them under sandbox.folder().
    RunResult makedb(const std::vector<std::string>& arguments) const {
        return runProcess(VEXO_MAKEDB, arguments, "", sandbox.folder());
    }

    // Builds src/data/diving.db beside the sandbox's vexo from one results file, with the
    // options before the database's name (--replace, say).
    RunResult importResults(const std::string& csv, std::vector<std::string> options = {}) const {
        // The folder has to be there before a database can be put in it. Repeating this is
        // harmless, as create_directories accepts a folder that exists, so a test may import
        // several times.
        fs::create_directories(sandbox.databaseFile().parent_path());
        sandbox.writeFile("results.csv", csv);
        // Options go first, then the database, then the results file, which gives "--replace
        // src/data/diving.db results.csv". The path is put together by fs::path and so has the
        // platform's separator; expected messages that quote it must build it the same way.
        options.push_back((fs::path("src") / "data" / "diving.db").string());
        options.emplace_back("results.csv");
        return makedb(options);
    }

    // What vexo answers from src/data/diving.db to the London commands.
    std::string londonAnswers() const {
        sandbox.writeFile("london.txt",
                          readBytes(fs::path(VEXO_TEST_DATA) / "london-2012-commands.txt"));
        // A failed run gives an empty string, not a test failure here. The comparison with
        // londonExpected then fails in the caller, provided that londonExpected is not empty
        // itself.
        return sandbox.runChecked({"london.txt", "answer.txt"}).exitCode == 0
                   ? sandbox.readFile("answer.txt")
                   : std::string();
    }

    Sandbox sandbox;
    // Both reference files are read as bytes, so comparisons and rewritten copies start from what
    // is on disk, line ends included.
    const std::string publishedResults = readBytes(VEXO_RESULTS_CSV);
    const std::string londonExpected =
        readBytes(fs::path(VEXO_TEST_DATA) / "london-2012-answers.txt");
};

// The base case for the file: the plain published CSV has to give the expected London answers.
// Later tests change the form of that CSV and hold the result to the same answers.
TEST_F(MakeDb, ThePublishedResultsAnswerEveryCommandAsTheHandWrittenSampleDid) {
    // Without this, an unreadable or empty answers file would equal the empty string that
    // londonAnswers returns for a failed run, and the test would pass with nothing answered.
    ASSERT_FALSE(londonExpected.empty());
    const RunResult made = importResults(publishedResults);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.err, "");
    // The database is new, so what was added and what it holds are the same numbers. A stage is
    // counted by itself: 2 matches come to 4 stages.
    EXPECT_EQ(made.out, (fs::path("src") / "data" / "diving.db").string() +
                            ": added 2 matches (4 stages) and 21 divers; it holds 2 matches (4 "
                            "stages) and 21 divers\n");
    EXPECT_EQ(londonAnswers(), londonExpected);
    EXPECT_EQ(leftBeside(sandbox.databaseFile()), std::vector<std::string>{});
}

TEST_F(MakeDb, ColumnOrderQuotingCrLfAndAByteOrderMarkChangeNothing) {
    // The published file turned around: columns reversed with one of the file's own added,
    // every field quoted, CR LF line ends and a byte order mark.
    std::string turned = "\xEF\xBB\xBF";
    // Works on plain lines and commas, which holds as long as the published file has no quoted
    // field; a comma inside a name would shift the columns from there on.
    const std::vector<std::string> lines = linesOf(publishedResults);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> fields = split(lines[i], ',');
        // The extra column goes in at index 2, after stage, and lands at index 6 of the nine once
        // the row is reversed. Its value holds a comma and quotes, so a reader that splits before
        // it unquotes would find too many fields.
        fields.insert(fields.begin() + 2, i == 0 ? "notes" : "seen, \"live\"");
        std::reverse(fields.begin(), fields.end());
        std::string row;
        for (const std::string& field : fields) {
            std::string quotedField = "\"";
            for (const char c : field) {
                // A quote inside a quoted field is written twice: seen, "live" becomes "seen,
                // ""live""" with the outer quotes.
                quotedField += c == '"' ? std::string("\"\"") : std::string(1, c);
            }
            // The row is empty only before its first field, since even an empty field adds its two
            // quotes. That makes row.empty() a sound test for whether a comma is due.
            row += (row.empty() ? "" : ",") + quotedField + '"';
        }
        turned += row + "\r\n";
    }
    const RunResult made = importResults(turned);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(londonAnswers(), londonExpected);
}

// Carries quoted text through to vexo's answers, so both the reading of the CSV and the storing of
// the names are covered. The second row ends in an empty notes field and a blank line follows it;
// neither counts as a fault.
TEST_F(MakeDb, QuotedFieldsKeepCommasQuotesAndLineBreaks) {
    // A line break is kept in a column of the file's own, which vexo never shows.
    const RunResult made = importResults(
        "match_name,stage,rank,score,last_name,first_name,gender,country_code,notes\n"
        "\"Cup, \"\"Big\"\"\",Final,1,9.50,O'Neil,Jane,F,USA,\"seen\nlive\"\n"
        "\"Cup, \"\"Big\"\"\",Final,2,8.00,Roe,\"Ann, Jr\",F,CAN,\n\n");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The match is asked for in lower case although it was imported as Cup, "Big", so the lookup
    // has to fold case. The players come by country code: Roe of CAN stands before O'Neil of USA,
    // though O'Neil is first in the file.
    const RunResult answered = sandbox.answer("result cup, \"big\"\nplayers\n");
    EXPECT_EQ(answered.out,
              "Full Name:O'Neil Jane\nRank:1\nScore:9.50\n-----\n"
              "Full Name:Roe Ann, Jr\nRank:2\nScore:8.00\n-----\n"
              "Full Name:Roe Ann, Jr\nGender:F\nCountry:CAN\n-----\n"
              "Full Name:O'Neil Jane\nGender:F\nCountry:USA\n-----\n");
}

// The text as UTF-16 with its byte order mark, as "Unicode Text" exports write it.
std::string utf16(const std::string& text, bool bigEndian) {
    // The mark is written whatever the text, even an empty one. Tests that want UTF-16 without it,
    // or that join two converted pieces, cut these two bytes off with substr(2).
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Appends one 16-bit unit, so the value must be at most 0xFFFF. The braces make a string of
    // exactly two characters, which keeps a zero byte: the letter A becomes 41 00 in little endian
    // and 00 41 in big endian.
    const auto unit = [&](std::uint32_t value) {
        const char high = static_cast<char>(value >> 8);
        const char low = static_cast<char>(value & 0xFF);
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    };
    // Expects well-formed UTF-8. The length is taken from the lead byte alone and the bytes after
    // it are read unchecked, so a sequence cut short would be read past its end.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A lead byte of a longer sequence keeps its low bits: the mask is 0x1F for two bytes,
        // 0x0F for three and 0x07 for four. For C3 A9 this gives 3, and the loop below makes 3 <<
        // 6 | 0x29 = 0xE9 of it.
        std::uint32_t codePoint = length == 1 ? lead : lead & (0x7FU >> length);
        for (std::size_t k = 1; k < length; ++k) {
            codePoint = codePoint << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
        }
        i += length;
        // Code points past 16 bits need a surrogate pair. For U+1F600 the rest after subtracting
        // 0x10000 is 0xF600: its upper bits give 0xD83D and its lower ten bits 0xDE00.
        if (codePoint >= 0x10000) {
            unit(0xD800 + ((codePoint - 0x10000) >> 10));
            unit(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        } else {
            unit(codePoint);
        }
    }
    return out;
}

// The published file as another program saves it: each field changed by `field` (given its
// column and whether the line is the header), joined by `separator`, CR LF line ends.
template <typename Change>
std::string rewritten(const std::string& csv, const std::string& separator, Change field) {
    // No quoting is added here. A change that puts the separator into a field must quote the field
    // itself, or pair with another separator, as the decimal commas do with semicolons.
    std::string text;
    bool first = true;
    for (const std::string& line : linesOf(csv)) {
        const std::vector<std::string> fields = split(line, ',');
        for (std::size_t column = 0; column < fields.size(); ++column) {
            // Fields are visited from left to right and line by line, one call of the change for
            // each field. Changes that count as they go, such as padded and general, rely on being
            // called exactly once per field.
            text += (column == 0 ? "" : separator) + field(fields[column], column, first);
        }
        text += "\r\n";
        first = false;
    }
    return text;
}

// The dialects are held to the bytes of the database from the plain file, not just to its answers,
// so a difference in stored text, row order or numbering shows even where no London command would
// reveal it.
TEST_F(MakeDb, EverySpreadsheetDialectBuildsTheSameDatabase) {
    // Counted from zero in the published file's column order. The changes below pick the score by
    // this position, not by name, so another column order in that file would need another number.
    constexpr std::size_t scoreColumn = 3;
    const auto same = [](const std::string& field, std::size_t, bool) { return field; };
    // The header can go through the same replacement without being told apart, because the word
    // score has no point to replace.
    const auto decimalComma = [](std::string field, std::size_t column, bool) {
        if (column == scoreColumn) {
            std::replace(field.begin(), field.end(), '.', ',');
        }
        return field;
    };
    // As a score column formatted "General" writes them: 451.60 as 451.6, 414.00 as 414.
    std::size_t shortScores = 0;
    // Zeros go first and a bare point after them: 451.60 becomes 451.6, and 410.00 becomes 410.
    // and then 410, the point having stopped the loop before the zero of the whole number. A score
    // without a point would lose digits that count, so the published scores must all have
    // decimals.
    const auto general = [&](std::string field, std::size_t column, bool inHeader) {
        if (column == scoreColumn && !inHeader) {
            const std::string written = field;
            while (field.back() == '0') {
                field.pop_back();
            }
            if (field.back() == '.') {
                field.pop_back();
            }
            // Counts just the scores that changed; the note expected from the tool must give this
            // number, so a score such as 9.55 must not be counted.
            shortScores += field != written ? 1 : 0;
        }
        return field;
    };
    // One spelling for each of the eight columns, in the published order and looked up by column
    // index. Between them they vary the case, put spaces around a name, and have a space, a hyphen
    // or an underscore between words.
    const std::string spellings[] = {"Match Name", "STAGE",      " Rank ", "Score",
                                     "Last-Name",  "first_name", "Gender", "COUNTRY-code"};
    const auto spelled = [&](const std::string& field, std::size_t column, bool inHeader) {
        return inHeader ? spellings[column] : field;
    };
    std::size_t paddedFields = 0;
    // Covers both places where spaces can stand. Columns with an even index get them unquoted, two
    // before and one after; those with an odd index get one inside the quotes. The first data
    // field is thus padded the first way, which is the example the expected note quotes.
    const auto padded = [&](const std::string& field, std::size_t column, bool inHeader) {
        if (inHeader) {
            return field;
        }
        ++paddedFields;
        return column % 2 == 0 ? "  " + field + " " : "\" " + field + "\"";
    };

    // The notes are the whole of standard error expected for the dialect, so an empty string means
    // that the tool has nothing to say about it.
    struct Dialect {
        const char* name;
        std::string csv;
        std::string notes;
    };
    // These texts are built before the table below because paddedFields and shortScores get their
    // values only while rewritten runs the changes. The expected notes read the counters, and
    // would say 0 if they were put together earlier.
    const std::string semicolons = rewritten(publishedResults, ";", decimalComma);
    const std::string tabs = rewritten(publishedResults, "\t", same);
    const std::string spelledHeader = rewritten(publishedResults, ",", spelled);
    const std::string paddedCsv = rewritten(publishedResults, ",", padded);
    const std::string shortened = rewritten(publishedResults, ",", general);
    const Dialect dialects[] = {
        {"semicolons and decimal commas", semicolons, ""},
        {"Unicode Text: TAB, UTF-16 LE", utf16(tabs, false), ""},
        {"TAB, UTF-16 BE", utf16(tabs, true), ""},
        {"semicolons in UTF-16", utf16(semicolons, false), ""},
        {"header spellings", spelledHeader, ""},
        {"padded fields", paddedCsv,
         "results.csv: note: " + std::to_string(paddedFields) +
             " fields had spaces at their ends, which are left out (\"  Men's 3m Springboard "
             "London 2012 \" as \"Men's 3m Springboard London 2012\")\n"},
        {"scores without two decimals", shortened,
         "results.csv: note: " + std::to_string(shortScores) +
             " scores had fewer than two decimals and are stored with two (\"451.6\" as "
             "\"451.60\")\n"},
    };
    // The plain file is imported first to get the reference bytes. This works only as long as two
    // builds from the same rows give the same file, which the comparison below depends on.
    ASSERT_EQ(importResults(publishedResults).exitCode, 0);
    const std::string built = readBytes(sandbox.databaseFile());
    // Were no score shortened, the last dialect would be the plain file again and test nothing.
    ASSERT_GT(shortScores, 0U);
    for (const Dialect& dialect : dialects) {
        SCOPED_TRACE(dialect.name);
        // The imports run without --replace, so the previous database has to go first. It also
        // means that the bytes compared below can only come from this dialect's run.
        fs::remove(sandbox.databaseFile());
        const RunResult made = importResults(dialect.csv);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(made.err, dialect.notes);
        // Byte for byte, so compared without printing a database when it differs.
        EXPECT_TRUE(readBytes(sandbox.databaseFile()) == built);
        EXPECT_EQ(londonAnswers(), londonExpected);
    }
}

// Pairs contents with names that point elsewhere: results in a .sql file, a workbook named .csv, a
// file without an extension. Both what is taken and what is refused are covered, the latter with
// its exact message.
TEST_F(MakeDb, AFileIsTakenForWhatItsContentSaysWhateverItsName) {
    const std::string tabs = rewritten(publishedResults, "\t",
                                       [](const std::string& f, std::size_t, bool) { return f; });
    const std::string database = (fs::path("src") / "data" / "diving.db").string();
    // Each case starts with no database, so a refusal has nothing to keep as it was.
    const std::string refused = "vexo-makedb: nothing written\n";
    // The length is given because the literal holds NUL bytes, at the first of which a plain
    // conversion would stop. The same bytes are used under three names below, and the message has
    // to stay the same but for the name.
    const std::string workbook = std::string("PK\x03\x04\x14\0\x06\0", 8) + "[Content_Types].xml";
    struct Kind {
        const char* name;
        std::string content;
        // Standard error; a file taken builds the published results.
        std::string err;
    };
    // An empty err marks a file that must be taken. Two of those are UTF-16 with the byte order
    // mark cut off by substr(2), one in each byte order, so the encoding has to be told from the
    // text itself. UTF-16 is accepted for results but not for an SQL script, as mine.sql shows.
    const Kind kinds[] = {
        {"results.txt", utf16(tabs, false), ""},
        {"results.tsv", utf16(tabs, true).substr(2), ""},
        {"export", publishedResults, ""},
        {"export.sql", utf16(publishedResults, false).substr(2), ""},
        {"results.xlsx", workbook,
         "results.xlsx is a workbook, not text: save it as CSV UTF-8\n" + refused},
        {"results.ods", workbook,
         "results.ods is a workbook, not text: save it as CSV UTF-8\n" + refused},
        {"results.csv", workbook,
         "results.csv is a workbook, not text: save it as CSV UTF-8\n" + refused},
        {"old.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10),
         "old.xls is a workbook, not text: save it as CSV UTF-8\n" + refused},
        {"other.db", std::string("SQLite format 3\0\x10\0\x01\x01", 20),
         "other.db is a file of another kind, not text: neither results nor a UTF-8 SQL script\n" +
             refused},
        {"mine.sql", utf16("CREATE TABLE mine (x);\n", false),
         "mine.sql is a file of another kind, not text: neither results nor a UTF-8 SQL script\n" +
             refused},
        {"notes.txt", "CREATE TABLE mine (x);\n",
         "notes.txt:1: the header \"CREATE TABLE mine (x);\" does not name the columns of a "
         "results file, split at commas, semicolons or TABs: it needs match_name, stage, rank, "
         "score, last_name, first_name, gender and country_code, in any order\n" +
             refused},
    };
    fs::create_directories(sandbox.databaseFile().parent_path());
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        fs::remove(sandbox.databaseFile());
        sandbox.writeFile(kind.name, kind.content);
        // Called directly, since importResults would write the content under the name results.csv
        // and the name is what varies here.
        const RunResult made = makedb({database, kind.name});
        EXPECT_EQ(made.err, kind.err);
        EXPECT_EQ(made.exitCode, kind.err.empty() ? 0 : 1);
        if (kind.err.empty()) {
            EXPECT_EQ(londonAnswers(), londonExpected);
        } else {
            // The database was removed before the run, so this shows that a refused file does not
            // leave even an empty one.
            EXPECT_FALSE(fs::exists(sandbox.databaseFile()));
        }
    }
}

// The messages are listed in the order they are printed, without the closing "nothing written"
// line, which the test adds because it is the same for each case.
struct Refusal {
    const char* fault;
    std::string csv;
    std::vector<std::string> messages;
};

TEST_F(MakeDb, ABadFileIsRefusedWholeWithOneMessagePerFault) {
    const std::string jane = "Doe,Jane,F,USA\n";
    const Refusal refusals[] = {
        {"unknown stage",
         header + "Cup,Quarterfinal,1,9.50," + jane,
         {"results.csv:2: stage \"Quarterfinal\" is not a stage: only Preliminary, Semifinal "
          "and Final are, in any case, with a hyphen or a space or without (Semi-final)"}},
        {"a diver who did not dive",
         header + "Cup,Final,0,9.50," + jane + "Cup,Semifinal,-1,9.50," + jane,
         {"results.csv:2: rank \"0\" is less than 1: ranks start at 1, and a diver who did not "
          "dive has no row",
          "results.csv:3: rank \"-1\" is less than 1: ranks start at 1, and a diver who did not "
          "dive has no row"}},
        {"rank not an integer",
         header + "Cup,Final,1st,9.50," + jane + "Cup,Semifinal,1.5,9.50," + jane,
         {"results.csv:2: rank \"1st\" is not an integer",
          "results.csv:3: rank \"1.5\" is not an integer"}},
        {"rank past 32 bits",
         header + "Cup,Final,2147483648,9.50," + jane,
         {"results.csv:2: rank \"2147483648\" is too large for a rank"}},
        {"score not a number, or with more than two decimals",
         header + "Cup,Final,1,\"9,5,0\"," + jane + "Cup,Semifinal,1,9.505," + jane,
         {"results.csv:2: score \"9,5,0\" is not a number (digits, a point or a comma, and "
          "decimals)",
          "results.csv:3: score \"9.505\" has more than two decimals; a score is stored with "
          "two, as vexo shows it"}},
        {"missing columns",
         "match_name,stage,rank,last_name,first_name,gender\nCup,Final,1,Doe,Jane,F\n",
         {"results.csv:1: the header \"match_name,stage,rank,last_name,first_name,gender\" "
          "does not name every column of a results file: it lacks score and country_code"}},
        {"a header that names no column",
         "a|b\n1|2\n",
         {"results.csv:1: the header \"a|b\" does not name the columns of a results file, split "
          "at commas, semicolons or TABs: it needs match_name, stage, rank, score, last_name, "
          "first_name, gender and country_code, in any order"}},
        {"a column twice",
         "rank," + header + "1,Cup,Final,1,9.50," + jane,
         {"results.csv:1: the header names rank twice, as rank (field 1) and rank (field 4): "
          "rename the one that does not hold the ranks"}},
        {"field count",
         header + "Cup,Final,1,9.50,Doe,Jane,F\nCup,Final,2,9.00,Roe,Ann,F,USA,x\n",
         {"results.csv:2: 7 fields where the header has 8 (nothing for country_code)",
          "results.csv:3: 9 fields where the header has 8"}},
        {"same competitor twice in one stage",
         header + "Cup,Final,1,9.50," + jane + "Cup,Semifinal,1,9.50," + jane +
             "Cup,Final,2,9.00," + jane,
         {"results.csv:4: last_name and first_name: Doe Jane has a result in the Final of Cup "
          "already, on line 2"}},
        {"match names that differ only in case",
         header + "Cup,Final,1,9.50," + jane + "CUP,Final,2,9.00,Roe,Ann,F,USA\n",
         {"results.csv:3: match_name \"CUP\" differs from \"Cup\" on line 2 only in the case "
          "of letters, and vexo would answer both as one match"}},
        {"gender and country that change",
         header + "Cup,Semifinal,1,9.50," + jane + "Cup,Final,1,9.50,Doe,Jane,M,CAN\n",
         {"results.csv:3: gender \"M\" for Doe Jane, who has \"F\" on line 2",
          "results.csv:3: country_code \"CAN\" for Doe Jane, who has \"USA\" on line 2"}},
        {"two competitors who write one name",
         header + "Cup,Final,1,9.50,Yeoh,Ken Nee,M,MAS\nCup,Final,2,9.00,Yeoh Ken,Nee,M,MAS\n",
         {"results.csv:3: last_name \"Yeoh Ken\" and first_name \"Nee\" write the name Yeoh Ken "
          "Nee, as last_name \"Yeoh\" and first_name \"Ken Nee\" do on line 2, and vexo could "
          "not tell them apart"}},
        {"an empty field",
         header + "Cup,Final,1,9.50,Doe,,F,USA\n",
         {"results.csv:2: first_name is empty"}},
        {"text that is no UTF-8: one message for the file, other faults or not",
         header + "Cup,Final,1,9.50,Doe,,F,USA\nCup,Final,2,9.00,S\xE1nchez,Laura,F,MEX\n"
                  "Cup,Final,3,8.00,Mu\xF1oz,Ana,F,MEX\n",
         {"results.csv:3:19: the file is not UTF-8 text (the byte 0xE1 here); save it as UTF-8 "
          "(\"CSV UTF-8\" in the common spreadsheets)"}},
        {"lines counted past a quoted line break",
         "notes," + header + "\"seen\nlive\",Cup,Final,1,9.50," + jane +
             ",Cup,Final,x,9.00,Roe,Ann,F,USA\n",
         {"results.csv:4: rank \"x\" is not an integer"}},
        {"UTF-16 that is no UTF-16: a surrogate alone",
         utf16(header + "Cup,Final,1,9.50,Do", false) + std::string("\x00\xDC", 2) +
             utf16(",Jane,F,USA\n", false).substr(2),
         {"results.csv:2:20: the file is not UTF-16 text as its byte order mark says (an "
          "unpaired UTF-16 surrogate here); save it as UTF-8 (\"CSV UTF-8\" in the common "
          "spreadsheets)"}},
        {"broken quoting",
         header + "Cup,Final,1,9.50,Do\"e,Jane,F,USA\nCup,Final,2,9.00,\"Roe\"x,Ann,F,USA\n"
                  "Cup,Final,3,8.00,\"Poe,Al,M,USA\n",
         {"results.csv:2: last_name: a quote inside a field that does not start with one "
          "(quote the whole field and write the quote twice)",
          "results.csv:3: last_name: text follows the closing quote of a quoted field",
          "results.csv:4: last_name: a quoted field is not closed before the end of the file"}},
        {"an empty file",
         "",
         {"results.csv:1: the file is empty; a results file starts with a header naming its "
          "columns"}},
        {"a header alone", header, {"results.csv:1: the header is followed by no results"}},
    };
    // Every case starts from a database that is already there and is run with --replace, the
    // setting in which a refusal that came too late would cost the user the old data.
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.fault);
        // The folder is needed here already: executeSql puts a database in it before importResults
        // gets to create it.
        fs::create_directories(sandbox.databaseFile().parent_path());
        fs::remove(sandbox.databaseFile());
        // The old content is a table that no results file would make, so the bytes compared below
        // cannot match by way of a new build.
        executeSql(sandbox.databaseFile(),
                   "CREATE TABLE before (x); INSERT INTO before VALUES (1)");
        const std::string before = readBytes(sandbox.databaseFile());
        const RunResult made = importResults(refusal.csv, {"--replace"});
        EXPECT_EQ(made.exitCode, 1);
        std::vector<std::string> expected = refusal.messages;
        // The last line mentions the database only because one existed before the run; without
        // one, the message ends at "nothing written".
        expected.push_back("vexo-makedb: nothing written; " +
                           (fs::path("src") / "data" / "diving.db").string() + " is as it was");
        // Compares the full list, so an extra message, a missing one or another order fails as
        // well as a wrong text.
        EXPECT_EQ(linesOf(made.err), expected);
        EXPECT_EQ(readBytes(sandbox.databaseFile()), before);
        EXPECT_EQ(leftBeside(sandbox.databaseFile()), std::vector<std::string>{});
    }
}

// Puts one offending value at a time into a row that is otherwise correct and expects the message
// to name the column and show the value escaped, so that the message itself does not send the
// character to a terminal. TAB is the exception: it is shown as it is.
TEST_F(MakeDb, ControlCharactersAreRefusedInEveryFieldByName) {
    using namespace std::string_literals;
    // The column is an index into both the row and the list of column names in the test, so the
    // two must keep the same order.
    struct Case {
        std::size_t column;
        std::string value;
        // The value as the message shows it, escaped as vexo's log escapes it.
        std::string shown;
    };
    // Values with a NUL use the s suffix, as a plain literal would end at the NUL. Some literals
    // are split in two because a hex escape takes every hex digit that follows: in one piece,
    // \x9B2 and \xAEF would be read as single escapes. Values with a line break or CR carry their
    // own CSV quotes, so that the character is part of the field.
    const Case cases[] = {
        {4, "Do\0e"s, "Do\\x00e"},
        {7, "US\0A"s, "US\\x00A"},
        {5, "\"Jane\n-----\nFull Name:Evil\"", "Jane\\n-----\\nFull Name:Evil"},
        {0, "\"Cup\rX\"", "Cup\\rX"},
        {0, "Cup\x1B]0;title\x07", "Cup\\x1B]0;title\\x07"},
        {6, "F\tX", "F\tX"},
        {2, "1\x7F", "1\\x7F"},
        {4, "Doe\xC2\x85", "Doe\\xC2\\x85"},
        {5,
         "\xC2\x9B"
         "2J",
         "\\xC2\\x9B2J"},
        {1,
         "\xE2\x80\xAE"
         "Final",
         "\\xE2\\x80\\xAEFinal"},
        {7, "\xE2\x81\xA6USA", "\\xE2\\x81\\xA6USA"},
        // Characters that show nothing, and the marks: names that look the same would differ.
        {5, "Minxia\xE2\x80\x8B", "Minxia\\xE2\\x80\\x8B"},
        {4, "W\xE2\x80\x8Du", "W\\xE2\\x80\\x8Du"},
        {5, "Min\xE2\x81\xA0xia", "Min\\xE2\\x81\\xA0xia"},
        {5, "Min\xEF\xBB\xBFxia", "Min\\xEF\\xBB\\xBFxia"},
        {0, "Cup\xE2\x80\x8E", "Cup\\xE2\\x80\\x8E"},
        {4, "Wu\xE2\x80\x8F", "Wu\\xE2\\x80\\x8F"},
        {4, "Wu\xD8\x9C", "Wu\\xD8\\x9C"},
    };
    const std::string columns[] = {"match_name", "stage",      "rank",   "score",
                                   "last_name",  "first_name", "gender", "country_code"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Made anew for each case, so exactly one field is wrong. Any other message would have to
        // come from the value under test.
        std::string row[] = {"Cup", "Final", "1", "9.50", "Doe", "Jane", "F", "USA"};
        row[c.column] = c.value;
        std::string line;
        for (const std::string& field : row) {
            line += (line.empty() ? "" : ",") + field;
        }
        const RunResult made = importResults(header + line + "\n");
        EXPECT_EQ(made.exitCode, 1);
        // Reads the first line with at(), which throws and fails the test if the tool printed
        // nothing, where operator[] would be undefined.
        EXPECT_EQ(linesOf(made.err).at(0),
                  "results.csv:2: " + columns[c.column] + " \"" + c.shown +
                      "\" holds a control character (a line break, TAB, escape, NUL, another C0 "
                      "or C1 control, DEL, a bidirectional control or mark, or a character that "
                      "shows nothing, as a zero-width space), which vexo would write into its "
                      "answers as it is");
        // One message and the closing line. A bad rank or stage therefore gets no second message
        // from its own rule, and a line break in the value does not split the message, as it is
        // printed as \n.
        EXPECT_EQ(linesOf(made.err).size(), 2U);
    }
}

// The limit holds for each rule by itself. With 25 bad ranks and 12 bad stages, both rules reach
// their ten, and the messages of one rule stay together with its count of the rest right after
// them.
TEST_F(MakeDb, EachRuleNamesTenFaultsOfAFileAndCountsTheRest) {
    std::string csv = header;
    for (int i = 0; i < 25; ++i) {
        csv += "Cup,Final,x,9.50,Doe" + std::to_string(i) + ",Jane,F,USA\n";
    }
    for (int i = 0; i < 12; ++i) {
        csv += "Cup,Quarterfinal,1,9.50,Roe" + std::to_string(i) + ",Ann,F,USA\n";
    }
    const RunResult made = importResults(csv);
    EXPECT_EQ(made.exitCode, 1);
    std::vector<std::string> expected;
    for (int line = 2; line < 12; ++line) {
        expected.push_back("results.csv:" + std::to_string(line) +
                           ": rank \"x\" is not an integer");
    }
    expected.emplace_back("results.csv: \u2026 and 15 more like it");
    for (int line = 27; line < 37; ++line) {
        expected.push_back("results.csv:" + std::to_string(line) +
                           ": stage \"Quarterfinal\" is not a stage: only Preliminary, Semifinal "
                           "and Final are, in any case, with a hyphen or a space or without "
                           "(Semi-final)");
    }
    expected.emplace_back("results.csv: \u2026 and 2 more like it");
    // There was no database: none to be as it was.
    expected.emplace_back("vexo-makedb: nothing written");
    EXPECT_EQ(linesOf(made.err), expected);
}

// Shows both outcomes. SI Yajie and Si Yajie, with the same gender and country in two files,
// become one diver under the first spelling. Yeoh Ken Nee and Yeoh KenNee both have a result in
// the same Final, stay two divers and get a warning. That makes 3 divers.
TEST_F(MakeDb, NamesThatDifferOnlyInCaseOrSpacesAreOneDiverOrWarnedOf) {
    sandbox.writeFile("first.csv", header +
                                       "Cup,Final,1,9.50,SI,Yajie,F,CHN\n"
                                       "Cup,Final,2,9.00,Yeoh,Ken Nee,M,MAS\n"
                                       "Cup,Final,3,8.00,Yeoh,KenNee,M,MAS\n");
    sandbox.writeFile("second.csv", header + "Bowl,Final,1,9.50,Si,Yajie,F,CHN\n");
    const RunResult made = makedb({"out.db", "first.csv", "second.csv"});
    // Neither a note nor a warning stops the build.
    EXPECT_EQ(made.exitCode, 0);
    EXPECT_EQ(linesOf(made.err),
              (std::vector<std::string>{
                  "first.csv:4: warning: \"Yeoh KenNee\" and \"Yeoh Ken Nee\" on line 3 differ "
                  "only in the case of letters or in spaces, and are two competitors to vexo; if "
                  "they are one, write the name one way",
                  "second.csv: note: 1 name is taken as a diver's written another way (in letter "
                  "case or spaces, with the same gender and country), and the spelling read "
                  "first is kept: \"Si Yajie\" as \"SI Yajie\""}));
    // The last line counts the warnings above it.
    EXPECT_EQ(
        made.out,
        "out.db: added 2 matches (2 stages) and 3 divers; it holds 2 matches (2 stages) and 3 "
        "divers; 1 warning\n");
}

// Each file would pass alone; the conflict shows only when the second is compared with the rows of
// the first. The message then adds the name of the other file to the line, as a line number by
// itself would point into second.csv.
TEST_F(MakeDb, RowsAreCheckedAgainstEveryFileOfTheBuild) {
    sandbox.writeFile("first.csv", header + "Cup,Final,1,9.50,Doe,Jane,F,USA\n");
    sandbox.writeFile("second.csv", header + "Cup,Semifinal,1,9.50,Doe,Jane,F,GBR\n");
    const RunResult made = makedb({"out.db", "first.csv", "second.csv"});
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_EQ(linesOf(made.err),
              (std::vector<std::string>{
                  "second.csv:2: country_code \"GBR\" for Doe Jane, who has \"USA\" on line 2 of "
                  "first.csv",
                  "vexo-makedb: nothing written"}));
    // The rows of first.csv were correct, but one refused file holds back the entire build.
    EXPECT_FALSE(fs::exists(sandbox.folder() / "out.db"));
}

TEST_F(MakeDb, ResultsFilesAndScriptsGoInInOrder) {
    // The results make the tables; a script after them adds to what they made.
    sandbox.writeFile("first.csv", header + "Cup,Final,1,9.50,Doe,Jane,F,USA\n");
    // The script creates no table, so it can succeed only if the results file before it on the
    // command line has been worked through first.
    sandbox.writeFile("more.sql",
                      "INSERT INTO player (last_name, first_name, gender, country_code)"
                      " VALUES ('Abe', 'Kim', 'F', 'AUS');");
    fs::create_directories(sandbox.databaseFile().parent_path());
    const std::string database = (fs::path("src") / "data" / "diving.db").string();
    const RunResult made = makedb({database, "first.csv", "more.sql"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Players come by country code, so the script's Abe of AUS is listed before Doe of USA
    // although he went in later.
    EXPECT_EQ(sandbox.answer("players\n").out,
              "Full Name:Abe Kim\nGender:F\nCountry:AUS\n-----\n"
              "Full Name:Doe Jane\nGender:F\nCountry:USA\n-----\n");

    // A script that fails names itself, and leaves the database as it was.
    sandbox.writeFile("broken.sql", "INSERT INTO nowhere VALUES (1);");
    // Taken after the successful run, so the comparison covers the script's row as well. The
    // failing run starts with first.csv, which is correct, so the failure comes after there is
    // already something to write.
    const std::string before = readBytes(sandbox.databaseFile());
    const RunResult failed = makedb({"--replace", database, "first.csv", "broken.sql"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err, "vexo-makedb: broken.sql: no such table: nowhere; nothing written; " +
                              database + " is as it was\n");
    EXPECT_EQ(readBytes(sandbox.databaseFile()), before);
}

// A season sent as one file per event, a script among them that keeps its own transaction:
// one run takes them all, and a diver given twice in a stage read hundreds of stages before
// is named with the line and file of the first result, as in a run of two files.
TEST_F(MakeDb, ManyFilesWithAScriptAmongThemAreOneRun) {
    constexpr int events = 300;
    std::vector<std::string> arguments = {"out.db"};
    // Every file has the same two divers in a match of its own. With the one from the script, that
    // leaves 3 divers for 300 matches, so a diver has to be recognised across all the files.
    for (int event = 1; event <= events; ++event) {
        // Appended piece by piece, past GCC 12's false overlap warning.
        std::string name = "e";
        name += std::to_string(event);
        name += ".csv";
        std::string match = "Meet ";
        match += std::to_string(event);
        std::string rows = header;
        rows += match;
        rows += ",Final,1,9.50,Doe,Jane,F,USA\n";
        rows += match;
        rows += ",Final,2,9.00,Roe,Ann,F,USA\n";
        sandbox.writeFile(name, rows);
        arguments.push_back(name);
        // After file 150 of 300, so results are read both before and after the script's own
        // COMMIT. An ended transaction must not cost the rows before it or stop those after it.
        if (event == events / 2) {
            sandbox.writeFile("own.sql",
                              "BEGIN; INSERT INTO player (last_name, first_name, gender,"
                              " country_code) VALUES ('Abe', 'Kim', 'F', 'AUS'); COMMIT;");
            arguments.emplace_back("own.sql");
        }
    }
    const RunResult made = makedb(arguments);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out,
              "out.db: added 300 matches (300 stages) and 3 divers; it holds 300 matches (300 "
              "stages) and 3 divers\n");

    sandbox.writeFile("again.csv", header +
                                       "Meet 1,Final,3,8.00,Abe,Kim,F,AUS\n"
                                       "Meet 1,Final,4,7.00,Roe,Ann,F,USA\n");
    arguments.emplace_back("again.csv");
    // The same files and script run again under a new database name, so the build starts from
    // nothing and out.db from the first run plays no part.
    arguments[0] = "refused.db";
    const RunResult refused = makedb(arguments);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(linesOf(refused.err),
              (std::vector<std::string>{
                  "again.csv:3: the Final of Meet 1 is in e1.csv too (Roe Ann on line 3 of "
                  "e1.csv): a stage goes in from one file; leave one of the two out",
                  "vexo-makedb: nothing written"}));
}

#ifndef _WIN32
// Each diver's name is held once: 100,000 divers with names of 200 letters (24 MB) go in within
// 96 MiB of address space, where a copy of each name in every lookup table took 176 MiB.
TEST_F(MakeDb, ManyDiversWithLongNamesFitInLittleMoreThanTheirNames) {
#ifdef VEXO_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit allows";
#endif
    const std::string letters(100, 'x');
    std::string rows = header;
    // Forty divers to a match: diver 41 is in Meet 1 with rank 41 % 40 + 1 = 2. The 100,000 divers
    // fill 2,500 matches. The number in the last name keeps the names apart, since the long run of
    // letters is the same in all of them.
    for (int diver = 0; diver < 100'000; ++diver) {
        rows += "Meet ";
        rows += std::to_string(diver / 40);
        rows += ",Final,";
        rows += std::to_string(diver % 40 + 1);
        rows += ",9.50,L";
        rows += std::to_string(diver);
        rows += letters;
        rows += ",F";
        rows += letters;
        rows += ",F,USA\n";
    }
    sandbox.writeFile("divers.csv", rows);
    // The limit is in KiB: 96 * 1024 = 98304. It is set in the shell and inherited by the tool,
    // and && keeps the tool from running if it cannot be set. With exec the tool takes the shell's
    // place, so the process that is measured is the tool.
    const RunResult made =
        runShell(sandbox, "ulimit -v 98304 && exec '" + std::string(VEXO_MAKEDB) +
                              "' --replace out.db divers.csv");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out,
              "out.db: added 2500 matches (2500 stages) and 100000 divers; it holds 2500 matches "
              "(2500 stages) and 100000 divers\n");
    // The address space limit above also counts memory that is reserved but unused. This second
    // bound, 64 MiB, is on the peak memory reported for the run.
    EXPECT_LT(made.peakMemoryKiB, std::uint64_t{64} * 1024);
}
#endif

// What a script made is what the database holds for the results files after it, as OUTPUT's
// rows are for --add: one diver, and a match there already refused.
TEST_F(MakeDb, RowsAScriptMadeAreTheDatabasesForTheResultsAfterIt) {
    // As the sqlite3 shell dumps a database: Wu Minxia in the Cup's Final.
    sandbox.writeFile("dump.sql",
                      "BEGIN TRANSACTION;"
                      "CREATE TABLE player (id INTEGER PRIMARY KEY, last_name TEXT, first_name "
                      "TEXT, gender TEXT, country_code TEXT);"
                      "CREATE TABLE Match (match_id INTEGER PRIMARY KEY, match_name TEXT,"
                      " match_type TEXT);"
                      "CREATE TABLE Score (score_id INTEGER PRIMARY KEY, match_id INTEGER,"
                      " player_name TEXT, rank INTEGER, score_text TEXT);"
                      "INSERT INTO player VALUES (1, 'Wu', 'Minxia', 'F', 'CHN');"
                      "INSERT INTO Match VALUES (1, 'Cup', 'Final');"
                      "INSERT INTO Score VALUES (1, 1, 'Wu Minxia', 1, '414.00');"
                      "COMMIT;");
    // Rows into the tables there: Abe Kim in the Bowl's Final.
    sandbox.writeFile("rows.sql",
                      "INSERT INTO player (last_name, first_name, gender, country_code)"
                      " VALUES ('Abe', 'Kim', 'F', 'AUS');"
                      "INSERT INTO Match (match_name, match_type) VALUES ('Bowl', 'Final');"
                      "INSERT INTO Score (match_id, player_name, rank, score_text)"
                      " SELECT max(match_id), 'Abe Kim', 1, '8.00' FROM Match;");
    // A player table whose id is text. Rows from a results file are numbered after the highest
    // integer id, and 'p1' gives nothing to count on from.
    sandbox.writeFile("text-ids.sql",
                      "CREATE TABLE player (id TEXT, last_name, first_name, gender, country_code);"
                      "CREATE TABLE Match (match_id, match_name, match_type);"
                      "CREATE TABLE Score (match_id, player_name, rank, score_text);"
                      "INSERT INTO player VALUES ('p1', 'Wu', 'Minxia', 'F', 'CHN');");
    sandbox.writeFile("first.csv", header + "Cup,Final,1,9.50,Doe,Jane,F,USA\n");
    // The arguments name out.db and scripts written above, while csv becomes r.csv, the one input
    // that is rewritten for each case.
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string csv;
        std::string err;
        // Standard output, empty where the build is refused.
        std::string out;
    };
    const std::string refused = "vexo-makedb: nothing written\n";
    // The totals count the scripts' rows along with those of the results files. In the case with
    // rows.sql in between, Cup has a Final and a Semifinal and Bowl a Final: 2 matches, 3 stages,
    // and the divers Doe and Abe. In the last --add case, Bowl and Gala are added to the Cup that
    // was there, hence 2 added and 3 held.
    const Case cases[] = {
        {"the script's diver is the diver of the results file",
         {"out.db", "dump.sql", "r.csv"},
         header + "Bowl,Final,1,9.50,Wu,Minxia,F,CHN\nBowl,Final,2,9.00,Doe,Jane,F,USA\n",
         "",
         "out.db: added 2 matches (2 stages) and 2 divers; it holds 2 matches (2 stages) and 2 "
         "divers\n"},
        {"the script's match is refused as --add refuses OUTPUT's",
         {"out.db", "dump.sql", "r.csv"},
         header + "Cup,Final,1,9.50,Doe,Jane,F,USA\n",
         "r.csv:2: the Final of Cup is in out.db already: --update replaces it\n" + refused,
         ""},
        {"the script's diver holds every rule",
         {"out.db", "dump.sql", "r.csv"},
         header + "Bowl,Final,1,9.50,Wu,Minxia,M,CHN\n",
         "r.csv:2: gender \"M\" for Wu Minxia, who has \"F\" in out.db as player id 1\n" + refused,
         ""},
        {"a script between results files: the first file's match stays the files' own",
         {"out.db", "first.csv", "rows.sql", "r.csv"},
         header + "Cup,Semifinal,1,9.50,Doe,Jane,F,USA\nCup,Semifinal,2,9.00,Abe,Kim,F,AUS\n",
         "",
         "out.db: added 2 matches (3 stages) and 2 divers; it holds 2 matches (3 stages) and 2 "
         "divers\n"},
        {"--add: the script's match",
         {"--add", "out.db", "rows.sql", "r.csv"},
         header + "Bowl,Final,2,7.00,Doe,Jane,F,USA\n",
         "r.csv:2: the Final of Bowl is in out.db already: --update replaces it\nvexo-makedb: "
         "nothing "
         "written; out.db is as it was\n",
         ""},
        {"--add: the script's diver",
         {"--add", "out.db", "rows.sql", "r.csv"},
         header + "Gala,Final,1,9.00,Abe,Kim,F,AUS\n",
         "",
         "out.db: added 2 matches (2 stages) and 1 diver; it holds 3 matches (3 stages) and 2 "
         "divers; the database it replaced is kept as out.db.previous\n"},
        {"ids a script leaves that are no integers",
         {"out.db", "text-ids.sql", "r.csv"},
         header + "Bowl,Final,1,9.50,Doe,Jane,F,USA\n",
         "Warning: 1 player row has an id that is not an integer (\"p1\"); vexo lists such "
         "players, but vexo-makedb --add cannot number new ones after them. Give them integer "
         "ids (and the rows that point at them the same).\nvexo-makedb: text-ids.sql leaves ids "
         "that are not integers in out.db, and the rows of a results file are numbered after "
         "the integer ones; nothing written\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a database, so the messages about what is in out.db already can
        // refer only to rows from this case's own scripts.
        fs::remove(sandbox.folder() / "out.db");
        if (c.arguments.front() == "--add") {
            // With --add there must be something to add to: the dump alone, which puts Wu Minxia
            // and the Cup's Final in place. It is an ASSERT because the case means nothing without
            // it.
            ASSERT_EQ(makedb({"out.db", "dump.sql"}).exitCode, 0);
        }
        sandbox.writeFile("r.csv", c.csv);
        const RunResult made = makedb(c.arguments);
        EXPECT_EQ(made.err, c.err);
        EXPECT_EQ(made.out, c.out);
        // A build that succeeds prints its totals, so an empty expected output stands for a
        // refusal. This is not tied to err, since a build may also print there and succeed.
        EXPECT_EQ(made.exitCode, c.out.empty() ? 1 : 0);
    }
}

// Goes through the same table of cases as the test of logError, so the tool's messages and the log
// are held to one way of escaping. An unknown table name is a simple way to have SQLite repeat
// arbitrary text in its error.
TEST_F(MakeDb, SqliteErrorsQuoteNamesAsVexosLogDoes) {
    for (const EscapeCase& c : escapeCases) {
        // SQLite reads a script only up to a NUL.
        if (c.text.find('\0') != std::string::npos) {
            continue;
        }
        SCOPED_TRACE(c.shown);
        std::string name;
        for (const char ch : c.text) {
            // Inside a quoted SQL identifier a quote is written twice. SQLite takes the pair as
            // one, so the name in its error is c.text again and can be compared with c.shown.
            name += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        }
        sandbox.writeFile("broken.sql", "SELECT * FROM \"" + name + "\";");
        const RunResult failed = makedb({"out.db", "broken.sql"});
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_EQ(failed.err,
                  "vexo-makedb: broken.sql: no such table: " + c.shown + "; nothing written\n");
    }
}

// A file's name is text from outside as much as its content: a right-to-left override and a C1
// control, with an ESC that would start a terminal sequence.
TEST_F(MakeDb, FileNamesInMessagesAreQuotedAsVexosLogDoes) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows allows no control character in a file name";
#endif
    // One stem with three extensions takes the name through three kinds of message: a fault in a
    // results file, a script that cannot be found, and a report from --check. The two strings must
    // be changed together, as shown is name with its special bytes escaped by hand.
    const std::string name = "r\xE2\x80\xAEl\xC2\x85\x1B[2J";
    const std::string shown = "r\\xE2\\x80\\xAEl\\xC2\\x85\\x1B[2J";
    sandbox.writeFile(name + ".csv", "");
    const RunResult empty = makedb({"out.db", name + ".csv"});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(linesOf(empty.err).at(0),
              shown +
                  ".csv:1: the file is empty; a results file starts with a header naming its "
                  "columns")
        << empty.err;

    // No file of this name was written, so the message comes from the failed opening and not from
    // any content.
    const RunResult unread = makedb({"out.db", name + ".sql"});
    EXPECT_EQ(unread.exitCode, 1);
    EXPECT_EQ(linesOf(unread.err).at(0), "vexo-makedb: " + shown + ".sql: no such file");

    sandbox.writeFile(name + ".db", "no database");
    const RunResult checked = makedb({"--check", name + ".db"});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_EQ(checked.out, "Error: SQLite cannot read " + shown +
                               ".db: file is not a database.\n"
                               "vexo cannot answer every command from " +
                               shown + ".db (1 error, 0 warnings).\n");
}

// Takes over the fixture's sandbox and published results and adds a run of --check, with the
// promise that checking changes nothing tested along with it in each call.
class Check : public MakeDb {
protected:
    // Runs --check on made.db, a database built afresh (replacing the last one) from the
    // published results and then changed by `sql`; checks that the file keeps every byte and
    // that no other file appears.
    RunResult check(const std::string& sql) {
        sandbox.writeFile("results.csv", publishedResults);
        // An EXPECT rather than an ASSERT, as ASSERT returns without a value and cannot be used in
        // a function that returns a RunResult.
        EXPECT_EQ(makedb({"--replace", "made.db", "results.csv"}).exitCode, 0);
        if (!sql.empty()) {
            executeSql(sandbox.folder() / "made.db", sql);
        }
        const std::string before = readBytes(sandbox.folder() / "made.db");
        // Taken after the SQL has run, so that files the change itself may leave are not held
        // against --check. The empty braces stand for a default directory_iterator, which is the
        // end; subfolders count as one entry and are not looked into.
        const auto files = std::distance(fs::directory_iterator(sandbox.folder()), {});
        RunResult result = makedb({"--check", "made.db"});
        EXPECT_EQ(readBytes(sandbox.folder() / "made.db"), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.folder()), {}), files);
        // Findings belong to the answer and go to standard output, errors among them, so standard
        // error has to stay empty even for a database that fails the check.
        EXPECT_EQ(result.err, "");
        return result;
    }
};

// The lines of a check's findings of one severity ("Warning: ", "Error: ").
std::vector<std::string> findingsOf(const std::string& out, const std::string& severity) {
    // Matches at the start of the line only, so the closing line that counts errors and warnings
    // is not taken for a finding. The order of the findings is kept.
    std::vector<std::string> found;
    for (const std::string& line : linesOf(out)) {
        if (line.starts_with(severity)) {
            found.push_back(line);
        }
    }
    return found;
}

// The unchanged database is expected to pass every rule, which makes this the list of what --check
// looks at: one sentence per rule, then the verdict. A new rule or a changed order shows up here.
TEST_F(Check, TheDatabaseTheToolMadeHasEverythingVexoReliesOn) {
    const RunResult result = check("");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out,
              "The tables player, Match and Score are there.\n"
              "The first five columns of player are id, last_name, first_name, gender and "
              "country_code, in that order.\n"
              "Match and Score share no column name but match_id.\n"
              "Every match_type is Preliminary, Semifinal or Final.\n"
              "Every rank in Score is an integer.\n"
              "Every score_text in Score is text.\n"
              "Every name in Score is a player's \"last first\".\n"
              "No two match names are equal once folded to lower case.\n"
              "No two players' names differ only in the case of letters or in spaces.\n"
              "Every id is an integer.\n"
              "The index player_by_country serves the players order.\n"
              "The index match_by_name serves finding a match by its folded name.\n"
              "The index score_by_match serves finding the results of a stage.\n"
              "vexo can answer every command from made.db (0 warnings).\n");
}

// The rules themselves are tried in-process (check_test.cpp); through the process, a database
// vexo cannot answer from is said so on standard output, with exit status 1.
TEST_F(Check, ADatabaseVexoCannotAnswerFromEndsTheCheckWithStatusOne) {
    // Renaming keeps the rows and leaves Score alone, so exactly two errors are due, each naming
    // the table under its new name as a hint.
    const RunResult result =
        check("ALTER TABLE player RENAME TO players; ALTER TABLE Match RENAME TO Matches;");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(findingsOf(result.out, "Error: "),
              (std::vector<std::string>{
                  "Error: There is no table player, which the players command reads (there is a "
                  "table players).",
                  "Error: There is no table Match, which the result commands read (there is a "
                  "table Matches)."}))
        << result.out;
    // The line break in front makes sure the verdict is a line of its own at the end, and not the
    // tail of a finding.
    EXPECT_TRUE(result.out.ends_with(
        "\nvexo cannot answer every command from made.db (2 errors, 0 warnings).\n"))
        << result.out;
}

TEST_F(Check, AFileThatIsNoDatabaseOrIsMissingCannotAnswer) {
    sandbox.writeFile("text.db", "player,Match,Score\n");
    const RunResult text = makedb({"--check", "text.db"});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.out,
              "Error: SQLite cannot read text.db: file is not a database.\n"
              "vexo cannot answer every command from text.db (1 error, 0 warnings).\n");
    // A file that SQLite cannot read must come out of the check unchanged too; check() covers this
    // only for real databases.
    EXPECT_EQ(sandbox.readFile("text.db"), "player,Match,Score\n");

    const RunResult missing = makedb({"--check", "missing.db"});
    EXPECT_EQ(missing.exitCode, 1);
    // Only the start is compared, leaving open the wording of the reason that follows it.
    EXPECT_TRUE(missing.out.starts_with("Error: SQLite cannot read missing.db: ")) << missing.out;
    // SQLite creates a missing database by default when it opens one for writing, so a check of a
    // mistyped name could leave a file behind. This makes sure that it does not.
    EXPECT_FALSE(fs::exists(sandbox.folder() / "missing.db"));
}

}  // namespace
}  // namespace Vexo::testing
