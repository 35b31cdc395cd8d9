// vexo-makedb's rules for a results file, read in-process from memory: what each kind of file
// a clerk hands over gives, the messages and notes it draws, and what the store takes.

#include "read/results.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "read/csv.h"
#include "support/memory_store.h"

namespace Vexo::makedb {
namespace {

using testing::MemoryStore;

// Holds eight columns under the names the messages use, ending in a line feed so that rows can be
// appended directly. Cases put a ninth column in front by prefixing text such as "Country,", and
// the one for CR line ends cuts the last character off, so the line feed must stay last.
const std::string header = "match_name,stage,rank,score,last_name,first_name,gender,country_code\n";
// A row expected to draw no note: two decimals in the score, capitals for gender and code, single
// spaces. With its line end it is 32 bytes long, and the cases about size limits depend on that
// length.
const std::string jane = "Cup,Final,1,9.50,Doe,Jane,F,USA\n";
// The store's description lists players first, then stages, then results. The number after
// "result" is the place of the stage in the stage list, so "result 2" belongs to the second stage
// line, and the name that follows is the last name, then the first name.
const std::string janeStored = "player Doe|Jane|F|USA\nstage Cup|Final\nresult 1|Doe Jane|1|9.50\n";

// One file and what reading it should give. The loop below tells a refused file from a taken one
// by the faults that come back together with an empty stored text, so a case for a refused file
// must leave stored empty. A taken file may leave it empty too, as the two cases on ranks and
// scores do, and then only its warnings are compared.
struct Case {
    // Shown by SCOPED_TRACE when an expectation fails, so it should tell the case apart from its
    // neighbours.
    const char* what;
    std::string csv;
    // The faults of a refused file, or the notes and warnings of one taken.
    std::vector<std::string> messages;
    // What the store took, for a file taken; empty for one refused.
    std::string stored;
};

// Builds input long enough to cross a limit. 200 copies of the 32-byte row make 6400 bytes, past
// the 4 KiB at which an open quote is given up. 2100 copies of the row with a comma at its end
// make 67200 bytes, past 64 KiB: the first 2048 copies fill exactly 65536 bytes with 16384 fields,
// which is why that case names column 16385.
std::string repeated(const std::string& text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

// Runs a table of small files, each through a reader of its own, and compares the messages word
// for word. A change to the wording of a message therefore has to be made here as well.
TEST(ResultsReader, EachRuleGivesItsMessageAndStoresTheValuesAsVexoShowsThem) {
    // The fields up to the score, for cases where only the diver's own fields matter. It ends in a
    // comma, so the last name follows directly.
    const std::string row = "Cup,Final,1,9.50,";
    const Case cases[] = {
        // The header.
        {"the other common spellings of the columns",
         "Event,Round,Rank,Score,Surname,Forename,Sex,NOC\n" + jane,
         {},
         janeStored},
        {"more other spellings",
         "match,phase,rank,score,family_name,given_name,gender,nation\n" + jane,
         {},
         janeStored},
        {"a header with a no-break space after a column's name",
         "match_name,stage,rank,score,last_name\xC2\xA0,first_name,gender,country\n" + jane,
         {},
         janeStored},
        {"a header lacking two columns",
         "match_name,stage,rank,score,last_name,first_name\nCup,Final,1,9.50,Doe,Jane\n",
         {"r.csv:1: the header \"match_name,stage,rank,score,last_name,first_name\" does not "
          "name every column of a results file: it lacks gender and country_code"},
         ""},
        // The columns real exports carry: a column's own name beside another spelling of it,
        // other spellings alone, told apart by their first row.
        {"another spelling beside a column's own name is no column, said once",
         "Country," + header + "Atlantis," + jane +
             "Atlantis,Cup,Semifinal,1,9.50,Doe,Jane,F,USA\n",
         {"r.csv: note: Country (field 1) is read as no column, beside country_code (field 9)"},
         "player Doe|Jane|F|USA\nstage Cup|Final\nstage Cup|Semifinal\nresult 1|Doe Jane|1|9.50\n"
         "result 2|Doe Jane|1|9.50\n"},
        {"a column named twice by its own name",
         "rank," + header + "1," + jane,
         {"r.csv:1: the header names rank twice, as rank (field 1) and rank (field 4): rename "
          "the one that does not hold the ranks"},
         ""},
        {"two other spellings, one whose values fit",
         "Event,Round,Rank,Score,Surname,Forename,Sex,Country,NOC\n"
         "Cup,Final,1,9.50,Doe,Jane,F,United States,USA\n",
         {"r.csv: note: NOC (field 9) is read as country_code, as its values are three-letter "
          "codes, and Country (field 8) as no column"},
         janeStored},
        {"two other spellings that both fit, or neither: one message each",
         "Event,Match,Round,Rank,Score,Surname,Forename,Sex,Gender,NOC,Nation\n"
         "Cup,1,Final,1,9.50,Doe,Jane,F,F,United States,US\n",
         {"r.csv:1: Event (field 1) and Match (field 2) may each be match_name, and on line 2 "
          "both hold match names: rename the one that holds the match names to match_name",
          "r.csv:1: NOC (field 10) and Nation (field 11) may each be country_code, and on line 2 "
          "neither holds three-letter codes: add a country_code column"},
         ""},
        {"another spelling alone whose values do not fit: said, not read as the column",
         "match_name,stage,rank,score,last_name,first_name,Sex,Nation\n"
         "Cup,Final,1,9.50,Doe,Jane,Female,China\n" +
             jane,
         {"r.csv:2: Sex holds \"Female\", not M or F: add a gender column",
          "r.csv:2: Nation holds \"China\", not three-letter codes: add a country_code column"},
         ""},
        // The stage, the gender and the country code.
        {"stages in any case, with a hyphen or a space",
         header + "Cup,Semi-final,1,9.50,Doe,Jane,F,USA\nCup,PRELIMINARY,1,9.50,Doe,Jane,F,USA\n"
                  "Cup,semi final,1,9.50,Roe,Ann,F,USA\n",
         {},
         "player Doe|Jane|F|USA\nplayer Roe|Ann|F|USA\nstage Cup|Semifinal\n"
         "stage Cup|Preliminary\nresult 1|Doe Jane|1|9.50\nresult 2|Doe Jane|1|9.50\n"
         "result 1|Roe Ann|1|9.50\n"},
        {"a gender other than M or F",
         header + row + "Doe,Jane,W,USA\n" + row + "Roe,Ann,Women,USA\n",
         {"r.csv:2: gender \"W\" is not M or F (in either case)",
          "r.csv:3: gender \"Women\" is not M or F (in either case)"},
         ""},
        {"gender and country code in lower case, stored in capitals",
         header + row + "Doe,Jane,f,usa\nCup,Semifinal,1,9.50,Doe,Jane,F,USA\n",
         {"r.csv: note: 1 country_code was written in lower case and is stored in capitals "
          "(\"usa\" as \"USA\")"},
         "player Doe|Jane|F|USA\nstage Cup|Final\nstage Cup|Semifinal\n"
         "result 1|Doe Jane|1|9.50\nresult 2|Doe Jane|1|9.50\n"},
        {"a country code that is not three letters",
         header + row + "Doe,Jane,F,US\n" + row + "Roe,Ann,F,U5A\n",
         {"r.csv:2: country_code \"US\" is not three letters (the country's code, as CHN or USA)",
          "r.csv:3: country_code \"U5A\" is not three letters (the country's code, as CHN or "
          "USA)"},
         ""},
        // The rank and the score.
        {"ranks 0 and -1, as exports write a diver who did not start",
         header + "Cup,Final,0,9.50,Doe,Jane,F,USA\nCup,Final,-1,0.00,Roe,Ann,F,USA\n",
         {"r.csv:2: rank \"0\" is less than 1: ranks start at 1, and a diver who did not dive "
          "has no row",
          "r.csv:3: rank \"-1\" is less than 1: ranks start at 1, and a diver who did not dive "
          "has no row"},
         ""},
        {"a score with leading zeros",
         header + "Cup,Final,1,0414.00,Doe,Jane,F,USA\nCup,Final,2,00.5,Roe,Ann,F,USA\n",
         {"r.csv: note: 1 score had fewer than two decimals and is stored with two (\"00.5\" as "
          "\"0.50\")",
          "r.csv: note: 2 scores had leading zeros, which are left out (\"0414.00\" as "
          "\"414.00\")"},
         "player Doe|Jane|F|USA\nplayer Roe|Ann|F|USA\nstage Cup|Final\n"
         "result 1|Doe Jane|1|414.00\nresult 1|Roe Ann|2|0.50\n"},
        {"a better score with a worse rank, either way round, and a rank with two scores; "
         "ties of one score allowed",
         header + "Cup,Final,2,99.00,Doe,Jane,F,USA\nCup,Final,1,100.00,Roe,Ann,F,USA\n"
                  "Cup,Final,3,150.00,Poe,Al,M,USA\nCup,Final,3,10.00,Loe,Bo,M,USA\n"
                  "Cup,Final,1,5.00,Moe,Cy,M,USA\nBowl,Final,1,1.00,Doe,Jane,F,USA\n"
                  "Bowl,Final,1,1.00,Roe,Ann,F,USA\nBowl,Final,3,1.00,Poe,Al,M,USA\n",
         {"r.csv:4: warning: rank 3 and score 150.00 here, rank 2 and score 99.00 on line 2: in "
          "the Final of Cup the better score has the worse rank",
          "r.csv:5: warning: rank 3 and score 10.00 here, rank 3 and score 150.00 on line 4: in "
          "the Final of Cup one rank has two scores",
          "r.csv:6: warning: rank 1 and score 5.00 here, rank 2 and score 99.00 on line 2: in "
          "the Final of Cup the better score has the worse rank",
          "r.csv:6: warning: rank 1 and score 5.00 here, rank 1 and score 100.00 on line 3: in "
          "the Final of Cup one rank has two scores"},
         ""},
        {"two divers ranked 1 with different scores and no rank 2",
         header + "Cup,Final,1,585.30,Doe,Jane,F,USA\nCup,Final,1,532.70,Roe,Ann,F,USA\n"
                  "Cup,Final,3,500.00,Poe,Al,M,USA\n",
         {"r.csv:3: warning: rank 1 and score 532.70 here, rank 1 and score 585.30 on line 2: in "
          "the Final of Cup one rank has two scores"},
         ""},
        // A byte a no-break space starts with is no space.
        {"a curly apostrophe, a dash and a euro sign, and one no-break space",
         header + "Cup \xE2\x82\xAC,Final,1,9.50,O\xE2\x80\x99"
                  "Brien,X\xE2\x80\x93Y,F,IRL\n"
                  "Cup \xE2\x82\xAC,Final,2,9.00,Roe,Ann\xC2\xA0"
                  "Marie,F,IRL\n",
         {"r.csv: note: 1 field had a no-break space or a run of spaces, which is stored as one "
          "space, or left out at the ends (\"Ann\xC2\xA0Marie\" as \"Ann Marie\")"},
         "player O\xE2\x80\x99"
         "Brien|X\xE2\x80\x93Y|F|IRL\nplayer Roe|Ann Marie|F|IRL\n"
         "stage Cup \xE2\x82\xAC|Final\nresult 1|O\xE2\x80\x99"
         "Brien X\xE2\x80\x93Y|1|9.50\n"
         "result 1|Roe Ann Marie|2|9.00\n"},
        // One diver however the names are written.
        {"a name composed and decomposed, and the Turkic i in capitals and small letters",
         header + "Cup,Final,1,9.50,S\u00E1nchez,Mar\u00EDa,F,ESP\n"
                  "Cup,Semifinal,1,9.50,Sa\u0301nchez,Mari\u0301a,F,ESP\n"
                  "Cup,Final,2,9.00,\u00C7EL\u0130K,AY\u015EE,F,TUR\n"
                  "Cup,Semifinal,2,9.00,\u00C7elik,Ay\u015Fe,F,TUR\n"
                  "Cup,Final,3,8.00,I\u015EIK,Deniz,F,TUR\n"
                  "Cup,Semifinal,3,8.00,I\u015F\u0131k,Deniz,F,TUR\n",
         {"r.csv: note: 3 names are taken as a diver's written another way (in letter case or "
          "spaces, with the same gender and country), and the spelling read first is kept: "
          "\"Sa\u0301nchez Mari\u0301a\" as \"S\u00E1nchez "
          "Mar\u00EDa\", \"\u00C7elik Ay\u015Fe\" as \"\u00C7EL\u0130K AY\u015EE\", "
          "\"I\u015F\u0131k Deniz\" as \"I\u015EIK Deniz\""},
         "player S\u00E1nchez|Mar\u00EDa|F|ESP\nplayer \u00C7EL\u0130K|AY\u015EE|F|TUR\n"
         "player I\u015EIK|Deniz|F|TUR\nstage Cup|Final\nstage Cup|Semifinal\n"
         "result 1|S\u00E1nchez Mar\u00EDa|1|9.50\nresult 2|S\u00E1nchez Mar\u00EDa|1|9.50\n"
         "result 1|\u00C7EL\u0130K AY\u015EE|2|9.00\nresult 2|\u00C7EL\u0130K AY\u015EE|2|9.00\n"
         "result 1|I\u015EIK Deniz|3|8.00\nresult 2|I\u015EIK Deniz|3|8.00\n"},
        {"names equal only without their accents, or with ss for \u00DF: two divers, warned of",
         header + "Cup,Final,1,9.50,Weiß,Anna,F,GER\nCup,Final,2,9.00,WEISS,Anna,F,GER\n"
                  "Cup,Final,3,8.50,Sanchez,Maria,F,ESP\nCup,Final,4,8.00,S\u00E1nchez,Mar\u00EDa,"
                  "F,ESP\n",
         {"r.csv:3: warning: \"WEISS Anna\" and \"Weiß Anna\" on line 2 differ only in accents or "
          "in \u00DF written ss, and are two competitors to vexo; if they are one, write the name "
          "one way",
          "r.csv:5: warning: \"S\u00E1nchez Mar\u00EDa\" and \"Sanchez Maria\" on line 4 differ "
          "only in accents or in \u00DF written ss, and are two competitors to vexo; if they are "
          "one, write the name one way"},
         "player Weiß|Anna|F|GER\nplayer WEISS|Anna|F|GER\nplayer Sanchez|Maria|F|ESP\n"
         "player S\u00E1nchez|Mar\u00EDa|F|ESP\nstage Cup|Final\nresult 1|Weiß Anna|1|9.50\n"
         "result 1|WEISS Anna|2|9.00\nresult 1|Sanchez Maria|3|8.50\n"
         "result 1|S\u00E1nchez Mar\u00EDa|4|8.00\n"},
        // What a clerk's tools leave in the text.
        {"rows of separators alone below the data",
         header + jane + ",,,,,,,\n , ,,,,,,\xC2\xA0\n,,,,,,,\n",
         {"r.csv: note: 3 rows have every field empty and are skipped, as empty lines are"},
         janeStored},
        {"a header with rows of separators alone",
         header + ",,,,,,,\n",
         {"r.csv:1: the header is followed by no results"},
         ""},
        {"no-break spaces and runs of spaces in names",
         header + "Cup,Final,1,9.50,Wu,Minxia\xC2\xA0,F,CHN\n"
                  "Cup\xE2\x80\xAF\xE2\x80\x87"
                  "A,Final,1,9.50,Wu,Minxia,F,CHN\n"
                  "Cup  A,Semifinal,1,9.50,Wu,Minxia,F,CHN\n",
         {"r.csv: note: 3 fields had no-break spaces or runs of spaces, which are stored as one "
          "space, or left out at the ends (\"Minxia\xC2\xA0\" as \"Minxia\")"},
         "player Wu|Minxia|F|CHN\nstage Cup|Final\nstage Cup A|Final\nstage Cup A|Semifinal\n"
         "result 1|Wu Minxia|1|9.50\nresult 2|Wu Minxia|1|9.50\nresult 3|Wu Minxia|1|9.50\n"},
        {"a zero-width space at the end of a name",
         header + row + "Wu,Minxia\xE2\x80\x8B,F,CHN\n",
         {"r.csv:2: first_name \"Minxia\\xE2\\x80\\x8B\" holds a control character (a line "
          "break, TAB, escape, NUL, another C0 or C1 control, DEL, a bidirectional control or "
          "mark, or a character that shows nothing, as a zero-width space), which vexo would "
          "write into its answers as it is"},
         ""},
        {"names a code page without their letters spoiled: one message, nothing after it",
         header + row + "?,??,M,PRK\n" + row + "?,??,M,CHN\n" + row + "Doe,Jane,X,USA\n" +
             "Cup?,Final,1,9.50,Roe,Ann,F,USA\n" + row + "Poe,\xEF\xBF\xBD,M,USA\n",
         {"r.csv:2: last_name \"?\" holds '?' where letters were: the file was saved in a code "
          "page without them; save it as CSV UTF-8 (5 more names after it hold them too)"},
         ""},
        {"one such name",
         header + jane + row + "Li,?,M,CHN\n",
         {"r.csv:3: first_name \"?\" holds '?' where letters were: the file was saved in a code "
          "page without them; save it as CSV UTF-8"},
         ""},
        // Line ends and bounds.
        {"CR alone as the line end, in quotes too",
         "notes," + header.substr(0, header.size() - 1) + "\r\"a\rb\"," +
             jane.substr(0, jane.size() - 1) + "\r,Cup,Final,x,9.00,Roe,Ann,F,USA\r",
         {"r.csv:4: rank \"x\" is not an integer"},
         ""},
        {"a field over 4 KiB, and a line over 64 KiB, named by line and field",
         header + row + std::string(4097, 'a') + ",Jane,F,USA\n" +
             repeated("Cup,Final,1,9.50,Doe,Jane,F,USA,", 2100) + "\n" + jane,
         {"r.csv:2: last_name: the field is longer than 4 KiB, far longer than any value of a "
          "results file",
          "r.csv:3: column 16385: the line is longer than 64 KiB, far longer than any row of a "
          "results file"},
         ""},
        {"a quote left open ends the reading at 4 KiB",
         header + "Cup,Final,1,9.50,\"Doe,Jane,F,USA\n" + repeated(jane, 200),
         {"r.csv:2: last_name: a quoted field runs on past 4 KiB: its closing quote is missing, "
          "and what follows cannot be read as meant"},
         ""},
        {"a header line over 1 MiB that names every column",
         std::string(std::size_t{1024} * 1024, ' ') + header + jane,
         {"r.csv:1: the first line is longer than 1 MiB, far longer than the header of a "
          "results file"},
         ""},
    };
    // Uses expectations that do not stop the test, so one failing case leaves the rest of the
    // table to run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store and reader for each case, because a reader remembers the stages it took from
        // earlier files. Many cases hold the Final of Cup, and with a shared reader the later ones
        // would be refused as giving that stage again.
        MemoryStore store;
        ResultsReader reader(store);
        // The name passed here is the prefix of the expected messages; no file of that name is
        // opened, as the text is handed over beside it.
        const std::vector<std::string> faults = reader.read("r.csv", c.csv);
        // Taken before the branch because both outcomes check it: a taken file must give its notes
        // and warnings here, and a refused one must give none.
        const std::vector<std::string> remarks = reader.takeRemarks();
        // Both conditions are needed. If a file meant to be refused is taken, there are no faults,
        // and the case falls through to the comparison of remarks, which fails because the
        // expected fault is missing there. If a file with a stored text is refused, it also falls
        // through and fails on its faults.
        if (c.stored.empty() && !faults.empty()) {
            EXPECT_EQ(faults, c.messages);
            EXPECT_TRUE(remarks.empty());
            continue;
        }
        // Compared with an empty list instead of tested with empty(), so that a failure prints the
        // unexpected faults.
        EXPECT_EQ(faults, std::vector<std::string>{});
        EXPECT_EQ(remarks, c.messages);
        // An empty text means here that the case is about its warnings alone, and what the store
        // took is left out of the comparison.
        if (!c.stored.empty()) {
            EXPECT_EQ(store.describe(), c.stored);
        }
    }
}

// Reads a test file byte for byte; binary mode keeps its line ends as they are. A file that cannot
// be opened gives an empty string and no error, so a caller has to check for that. The directory
// is made a std::string first because adding '/' to a plain character pointer would move the
// pointer instead of joining text.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VEXO_TEST_DATA) + '/' + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Exports as results systems write them: a column of codes beside one of country names. Each is
// read as the published results' own columns are, with one note.
TEST(ResultsReader, RealExportsAreReadByTheColumnsThatFit) {
    // The expected contents are not written out here but come from reading the published results
    // with the same reader, so the exports are held to whatever the reader makes of that file.
    std::ifstream published(VEXO_RESULTS_CSV, std::ios::binary);
    std::string finals;
    // getline drops the line feed, so it is put back after each kept line.
    for (std::string line; std::getline(published, line);) {
        // The first line is kept while nothing has been gathered yet, which brings the header
        // along. The commas around Final keep out rows of other stages, such as ",Semifinal,".
        if (finals.empty() || line.find(",Final,") != std::string::npos) {
            finals += line + '\n';
        }
    }
    MemoryStore expected;
    // The reader is a temporary that is gone after this statement; the store outlives it and holds
    // what was read.
    ASSERT_EQ(ResultsReader(expected).read("published.csv", finals), std::vector<std::string>{});
    // Without this check, a store left empty here would match an export that also stored nothing,
    // and the comparisons below would pass without proving anything.
    ASSERT_NE(expected.describe(), "");
    // Pairs each file with the single note it should draw. The two cover both ways of finding the
    // codes: by the column's own name, and by values that fit when two other spellings compete.
    const std::pair<std::string, std::string> exports[] = {
        {"export-code-and-nation.csv",
         "export-code-and-nation.csv: note: Nation (field 9) is read as no column, beside "
         "country_code (field 8)"},
        {"export-noc-and-country.csv",
         "export-noc-and-country.csv: note: NOC (field 8) is read as country_code, as its values "
         "are three-letter codes, and Country (field 9) as no column"},
    };
    for (const auto& [name, note] : exports) {
        SCOPED_TRACE(name);
        const std::string text = fixture(name);
        // Catches a missing fixture, which would otherwise arrive as an empty text and fail later
        // with a less telling message.
        ASSERT_FALSE(text.empty());
        MemoryStore store;
        ResultsReader reader(store);
        EXPECT_EQ(reader.read(name, text), std::vector<std::string>{});
        // Comparing the whole list also proves that no second note or warning was given.
        EXPECT_EQ(reader.takeRemarks(), std::vector<std::string>{note});
        // The descriptions are compared as text, so the export must give the same players, stages
        // and results, listed in the same order, as the Finals of the published file.
        EXPECT_EQ(store.describe(), expected.describe());
    }
    // Without its code column, the export's country names are said once, not row by row.
    std::string namesOnly = fixture("export-code-and-nation.csv");
    // Renames the first occurrence, the one in the header, and 12 is the length of "country_code".
    // If the fixture lost that name, find would return npos and replace would throw
    // std::out_of_range.
    namesOnly.replace(namesOnly.find("country_code"), 12, "code_aside");
    MemoryStore store;
    EXPECT_EQ(ResultsReader(store).read("x.csv", namesOnly),
              std::vector<std::string>{"x.csv:2: Nation holds \"Russia\", not three-letter codes: "
                                       "add a country_code column"});
}

// Checks what a reader remembers from one file to the next: a stage already taken from one file
// may not come again from another, and the repeat is told in one message instead of one for each
// row.
TEST(ResultsReader, AnEventGivenTwiceInOneRunIsOneLineNamingBothFiles) {
    const std::string final =
        header + jane + "Cup,Final,2,9.00,Roe,Ann,F,USA\n" + "Cup,Final,3,8.50,Poe,Al,M,USA\n";
    const std::string semifinal = header + "Cup,Semifinal,1,9.50,Doe,Jane,F,USA\n";
    struct Files {
        const char* what;
        // The files as name and text, in the order one reader is given them.
        std::vector<std::pair<std::string, std::string>> files;
        // The faults of the last file.
        std::vector<std::string> faults;
    };
    const Files cases[] = {
        {"the same file twice",
         {{"a.csv", final}, {"a.csv", final}},
         {"a.csv:2: a.csv is given twice: the Final of Cup and the rows after it are read from it "
          "already; give each file once"}},
        {"two files holding one match and stage",
         {{"a.csv", final}, {"b.csv", semifinal + "Cup,Final,3,8.50,Poe,Al,M,USA\n" + jane}},
         {"b.csv:3: the Final of Cup is in a.csv too (Poe Al on line 4 of a.csv): a stage goes in "
          "from one file; leave one of the two out"}},
        {"the stage in a third file after another",
         {{"a.csv", final}, {"b.csv", semifinal}, {"c.csv", final}},
         {"c.csv:2: the Final of Cup is in a.csv too (Doe Jane on line 2 of a.csv): a stage goes "
          "in from one file; leave one of the two out"}},
        {"a row twice within one file stays a row's fault",
         {{"a.csv", final + jane}},
         {"a.csv:5: last_name and first_name: Doe Jane has a result in the Final of Cup already, "
          "on line 2"}},
    };
    for (const Files& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStore store;
        // One reader serves all files of a case, since the clash can only be seen by a reader that
        // took the earlier file. The next case starts with a new one.
        ResultsReader reader(store);
        std::vector<std::string> faults;
        for (const auto& [name, text] : c.files) {
            // Each read replaces the faults of the one before, so those of the last file are left
            // for the comparison.
            faults = reader.read(name, text);
        }
        EXPECT_EQ(faults, c.faults);
    }
}

// Reads three files with one reader to tell apart two figures: the number of remark lines, which
// is cut short for a long list, and the number of warnings, which runs on over the files.
TEST(ResultsReader, CountsTheWarningsOfEveryFileTakenAllTold) {
    MemoryStore store;
    ResultsReader reader(store);
    // Twelve ties of two scores: ten lines shown, and one for the two more.
    std::string ties = header;
    // Scores fall as ranks rise, so the ties are the only thing to warn of: rank 1 has 298.00 and
    // 297.00, rank 2 has 296.00 and 295.00, and so on down to 276.00 and 275.00 at rank 12. The
    // rank in the last name makes each row a different diver, as a diver repeated within a stage
    // would be a fault.
    for (int rank = 1; rank <= 12; ++rank) {
        const std::string at = "Cup,Final," + std::to_string(rank) + ',';
        ties +=
            at + std::to_string(300 - 2 * rank) + ".00,A" + std::to_string(rank) + ",Al,M,USA\n";
        ties +=
            at + std::to_string(299 - 2 * rank) + ".00,B" + std::to_string(rank) + ",Bo,M,USA\n";
    }
    // Warnings alone do not refuse a file, so the faults must be empty here even with twelve of
    // them.
    EXPECT_EQ(reader.read("a.csv", ties), std::vector<std::string>{});
    EXPECT_EQ(reader.takeRemarks().size(), 11U);
    // Rank 2 has 9.00 and rank 1 only 8.00, so this file adds one warning, for a better score with
    // a worse rank.
    EXPECT_EQ(reader.read("b.csv", header + "Bowl,Final,2,9.00,Doe,Jane,F,USA\n"
                                            "Bowl,Final,1,8.00,Roe,Ann,F,USA\n"),
              std::vector<std::string>{});
    // A refused file's warnings are not told.
    EXPECT_FALSE(reader
                     .read("c.csv", header + "Vase,Final,2,9.00,Doe,Jane,F,USA\n"
                                             "Vase,Final,1,8.00,Roe,Ann,F,USA\n"
                                             "Vase,Final,x,8.00,Poe,Al,M,USA\n")
                     .empty());
    // Twelve from a.csv and one from b.csv. The pair in c.csv has the same kind of clash, but its
    // rank "x" gets the file refused, so the count stays at 13 and not 14. Taking the remarks of
    // a.csv earlier did not reset the count, and the two warnings without a line of their own are
    // in it.
    EXPECT_EQ(reader.warningCount(), 13U);
}

}  // namespace
}  // namespace Vexo::makedb
