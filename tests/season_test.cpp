// The rules that keep a season: which spellings of a name are one diver and which spelling is
// kept, which stages --add adds and --update replaces, which diver the files correct, which
// divers go with a match, and the line that says so. Read through the results
// reader into the store vexo-makedb writes, over a database in memory.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "read/results.h"
#include "read/results_text.h"
#include "read/value_rules.h"
#include "schema_sql.h"
#include "sqlite/makedb_sqlite.h"
#include "write/closest_names.h"
#include "write/season.h"
#include "write/store.h"
#include "write/write_summary.h"

namespace Vexo::makedb {
namespace {

// Runs small results files through the import and compares the messages, rows and closing line
// with expected text. The main table test puts a ResultsReader over a DatabaseStore on one SQLite
// handle: the reader gets the file texts, its rows reach the tables through the store, and
// corrections are settled and emptied divers removed once the last file is in. The removal test
// drives the store directly, without a reader. The remaining tests check plain functions and the
// schema text: the stage list, the answer to a name that matches nothing, and the folding that
// decides when two names are one.
const std::string header = "match_name,stage,rank,score,last_name,first_name,gender,country_code\n";

// The season the database holds before the files: two matches, the first with two stages, and
// two divers with no result at all, as a database made elsewhere may hold, one of them with a
// run of spaces in a name.
const std::string season =
    "INSERT INTO player (last_name, first_name, gender, country_code) VALUES"
    " ('Si', 'Yajie', 'F', 'CHN'), ('Abel', 'Jennifer', 'F', 'CAN'),"
    " ('Wu', 'Minxia', 'F', 'CHN'), ('Pending', 'Polly', 'F', 'GBR'),"
    " ('Yeoh', 'Ken  Nee', 'M', 'MAS');"
    "INSERT INTO Match (match_name, match_type) VALUES"
    " ('Cup', 'Semifinal'), ('Cup', 'Final'), ('Bowl', 'Final');"
    "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES"
    " (1, 'Si Yajie', 1, '9.00'), (1, 'Abel Jennifer', 2, '8.00'),"
    " (2, 'Si Yajie', 1, '9.50'), (3, 'Wu Minxia', 1, '7.00');";

// The rows of the table below fill this aggregate by position, so a new field belongs at the end
// with a default, as before has; put elsewhere, it would shift the values of every row.
struct Case {
    const char* what;
    bool existing;  // the files read into the season above, else into a new database
    // Read only where existing is true: with a new database there is nothing to replace, and the
    // flag has no effect.
    bool update;
    std::vector<std::string> files;
    // The players by id, then the results by match, stage and rank.
    std::string players;
    // Rows are joined by "; ". Stages come in the order Preliminary, Semifinal, Final, not in the
    // order of the alphabet or of insertion.
    std::string results;
    // The messages of the files, then those of the divers the files write otherwise.
    std::vector<std::string> messages;
    // The line the write ends with, for a write into the season without a fault.
    std::string line;
    // Run on the season before the files, as a database made elsewhere may hold it.
    std::string before{};
};

// Flattens a query to one string, so that a whole table is compared, and printed on failure, in
// one piece. Only the first column is read, so a query has to join its fields itself. A query
// without rows gives "".
std::string joinedRows(sqlite3* connection, const std::string& sql) {
    std::string lines;
    for (const Row& row : queryRows(connection, sql)) {
        // In SQL, joining text with a NULL gives NULL, so a row with one NULL field shows up here
        // as the word NULL instead of passing unnoticed.
        lines += (lines.empty() ? "" : "; ") + row.at(0).value_or("NULL");
    }
    return lines;
}

const Case cases[] = {
    {"capitals and spaces are one diver, written as first read",
     false,
     false,
     {header + "Cup,Final,1,9.50,SI,Yajie,F,CHN\nCup,Final,2,9.00,Yeoh,Ken Nee,M,MAS\n",
      header + "Bowl,Final,1,9.00,Si,Yajie,F,CHN\nBowl,Final,2,8.00,YEOH,Ken Nee,M,MAS\n"
               "Bowl,Final,3,7.00,SI,YAJIE,F,CHN\n"},
     "SI Yajie F CHN; Yeoh Ken Nee M MAS",
     "Bowl Final 1 SI Yajie; Bowl Final 2 Yeoh Ken Nee; Cup Final 1 SI Yajie; "
     "Cup Final 2 Yeoh Ken Nee",
     {"second.csv:4: last_name and first_name: SI Yajie has a result in the Final of Bowl "
      "already, on line 2"},
     ""},
    {"letters outside ASCII fold fully, runs of spaces are one, and the database's spelling is "
     "kept",
     true,
     false,
     {header +
      "Trophy,Final,1,9.00,SI,YAJIE,F,CHN\nTrophy,Final,2,8.00,STRASSE,Öle,M,GER\n"
      "Trophy,Semifinal,1,7.00,Strasse,ÖLE,M,GER\nTrophy,Final,3,6.00,YEOH,Ken Nee,M,MAS\n"},
     "Si Yajie F CHN; Abel Jennifer F CAN; Wu Minxia F CHN; Pending Polly F GBR; "
     "Yeoh Ken  Nee M MAS; STRASSE Öle M GER",
     "Bowl Final 1 Wu Minxia; Cup Semifinal 1 Si Yajie; Cup Semifinal 2 Abel Jennifer; "
     "Cup Final 1 Si Yajie; Trophy Semifinal 1 STRASSE Öle; Trophy Final 1 Si Yajie; "
     "Trophy Final 2 STRASSE Öle; Trophy Final 3 Yeoh Ken  Nee",
     {"first.csv: note: 3 names are taken as a diver's written another way (in letter case or "
      "spaces, with the same gender and country), and the spelling read first is kept: "
      "\"SI YAJIE\" as \"Si Yajie\", \"Strasse ÖLE\" as \"STRASSE Öle\", \"YEOH Ken Nee\" as "
      "\"Yeoh Ken  Nee\""},
     "season.db: added 1 match (2 stages) and 1 diver; it holds 3 matches (5 stages) and 6 "
     "divers"},
    {"another country, or a name split otherwise, is another diver with a warning",
     false,
     false,
     {header + "Cup,Final,1,9.00,Si,Yajie,F,CHN\nCup,Final,2,8.00,SI,Yajie,F,HKG\n"
               "Cup,Final,3,7.00,Si Ya,jie,F,CHN\n"},
     "Si Yajie F CHN; SI Yajie F HKG; Si Ya jie F CHN",
     "Cup Final 1 Si Yajie; Cup Final 2 SI Yajie; Cup Final 3 Si Ya jie",
     {"first.csv:3: warning: \"SI Yajie\" and \"Si Yajie\" on line 2 differ only in the case of "
      "letters or in spaces, and are two competitors to vexo; if they are one, write the name "
      "one way",
      "first.csv:4: warning: \"Si Ya jie\" and \"Si Yajie\" on line 2 differ only in the case of "
      "letters or in spaces, and are two competitors to vexo; if they are one, write the name "
      "one way"},
     ""},
    // The rows of other matches reach the store; the tool drops them with the refused file.
    {"--add of a stage there is one line per stage, however many rows and whatever letter case",
     true,
     false,
     {header + "CUP,Final,1,9.50,Si,Yajie,F,CHN\nCup,Semifinal,1,9.00,Abel,Jennifer,F,CAN\n"
               "Cup,Final,2,9.00,Abel,Jennifer,F,CAN\nTrophy,Final,1,9.00,Wu,Minxia,F,CHN\n"},
     "Si Yajie F CHN; Abel Jennifer F CAN; Wu Minxia F CHN; Pending Polly F GBR; "
     "Yeoh Ken  Nee M MAS",
     "Bowl Final 1 Wu Minxia; Cup Semifinal 1 Si Yajie; Cup Semifinal 2 Abel Jennifer; "
     "Cup Final 1 Si Yajie; Trophy Final 1 Wu Minxia",
     {"first.csv:2: the Final of Cup is in season.db already: --update replaces it",
      "first.csv:3: the Semifinal of Cup is in season.db already: --update replaces it"},
     ""},
    {"--add of a stage a match lacks goes in beside the others",
     true,
     false,
     {header + "Cup,Preliminary,1,8.00,SI,Yajie,F,CHN\nCup,Preliminary,2,7.00,Wu,Minxia,F,CHN\n"},
     "Si Yajie F CHN; Abel Jennifer F CAN; Wu Minxia F CHN; Pending Polly F GBR; "
     "Yeoh Ken  Nee M MAS",
     "Bowl Final 1 Wu Minxia; Cup Preliminary 1 Si Yajie; Cup Preliminary 2 Wu Minxia; "
     "Cup Semifinal 1 Si Yajie; Cup Semifinal 2 Abel Jennifer; Cup Final 1 Si Yajie",
     {"first.csv: note: 1 name is taken as a diver's written another way (in letter case or "
      "spaces, with the same gender and country), and the spelling read first is kept: "
      "\"SI Yajie\" as \"Si Yajie\""},
     "season.db: added the Preliminary of Cup (2 divers); kept its Semifinal and Final; it "
     "holds 2 matches (4 stages) and 5 divers"},
    {"--add of a stage a match lacks is checked with the rest of the match",
     true,
     false,
     {header + "Cup,Preliminary,1,8.00,Si,Yajie,F,CHN\nCup,Preliminary,2,7.00,Si,Yajie,F,CHN\n"
               "cup,Preliminary,3,6.00,Wu,Minxia,F,CHN\nCup,Preliminary,4,5.00,Abel,Jennifer,F,"
               "USA\n"},
     "Si Yajie F CHN; Abel Jennifer F CAN; Wu Minxia F CHN; Pending Polly F GBR; "
     "Yeoh Ken  Nee M MAS",
     "Bowl Final 1 Wu Minxia; Cup Preliminary 1 Si Yajie; Cup Semifinal 1 Si Yajie; "
     "Cup Semifinal 2 Abel Jennifer; Cup Final 1 Si Yajie",
     {"first.csv:3: last_name and first_name: Si Yajie has a result in the Preliminary of Cup "
      "already, on line 2",
      "first.csv:4: match_name \"cup\" differs from \"Cup\" in season.db only in the case of "
      "letters, and vexo would answer both as one match",
      "first.csv:5: country_code \"USA\" for Abel Jennifer, who has \"CAN\" in season.db as "
      "player id 2"},
     ""},
    {"--update replaces the stages the files hold and keeps the match's others",
     true,
     true,
     {header + "Cup,Final,1,9.60,Abel,Jennifer,F,CAN\nCup,Final,2,9.50,Si,Yajie,F,CHN\n"},
     "Si Yajie F CHN; Abel Jennifer F CAN; Wu Minxia F CHN; Pending Polly F GBR; "
     "Yeoh Ken  Nee M MAS",
     "Bowl Final 1 Wu Minxia; Cup Semifinal 1 Si Yajie; Cup Semifinal 2 Abel Jennifer; "
     "Cup Final 1 Abel Jennifer; Cup Final 2 Si Yajie",
     {},
     "season.db: replaced the Final of Cup (2 divers); kept its Semifinal; it holds 2 matches "
     "(3 stages) and 5 divers"},
    {"--update of every stage of a match, and the divers left without a result go",
     true,
     true,
     {header + "Cup,Semifinal,1,9.00,Si,Yajie,F,CHN\nCup,Semifinal,2,8.00,Abell,Jennifer,F,CAN\n"
               "Cup,Final,1,9.50,Si,Yajie,F,CHN\n"},
     "Si Yajie F CHN; Wu Minxia F CHN; Pending Polly F GBR; Yeoh Ken  Nee M MAS; "
     "Abell Jennifer F CAN",
     "Bowl Final 1 Wu Minxia; Cup Semifinal 1 Si Yajie; Cup Semifinal 2 Abell Jennifer; "
     "Cup Final 1 Si Yajie",
     {},
     "season.db: added 1 diver; replaced 1 match (2 stages); removed 1 diver; it holds 2 "
     "matches (3 stages) and 5 divers"},
    {"--update takes a match's new spelling for its kept stages too, and adds a match that is "
     "not there, with a note naming the closest",
     true,
     true,
     {header + "CUP,Final,1,9.50,Wu,Minxia,F,CHN\n",
      header + "Trophy,Final,1,8.00,Wu,Minxia,F,CHN\nBowls,Final,1,8.00,Wu,Minxia,F,CHN\n"},
     "Si Yajie F CHN; Abel Jennifer F CAN; Wu Minxia F CHN; Pending Polly F GBR; "
     "Yeoh Ken  Nee M MAS",
     "Bowl Final 1 Wu Minxia; Bowls Final 1 Wu Minxia; CUP Semifinal 1 Si Yajie; "
     "CUP Semifinal 2 Abel Jennifer; CUP Final 1 Wu Minxia; Trophy Final 1 Wu Minxia",
     {"second.csv: note: Trophy is not in season.db yet, and is added to it",
      "second.csv: note: Bowls is not in season.db yet, and is added to it (the closest it "
      "holds: \"Bowl\")"},
     "season.db: replaced the Final of CUP (1 diver); kept its Semifinal; added 2 matches (2 "
     "stages); it holds 4 matches (5 stages) and 5 divers"},
    {"--update takes the files' spelling for every stage of a match the database spells two "
     "ways",
     true,
     true,
     {header + "Cup,Final,1,9.50,Si,Yajie,F,CHN\n"},
     "Si Yajie F CHN; Abel Jennifer F CAN; Wu Minxia F CHN; Pending Polly F GBR; "
     "Yeoh Ken  Nee M MAS",
     "Bowl Final 1 Wu Minxia; Cup Semifinal 1 Si Yajie; Cup Semifinal 2 Abel Jennifer; "
     "Cup Final 1 Si Yajie",
     {},
     "season.db: replaced the Final of Cup (1 diver); kept its Semifinal; it holds 2 matches (3 "
     "stages) and 5 divers",
     "UPDATE Match SET match_name = 'CUP' WHERE match_type = 'Final' AND match_name = 'Cup'"},
    {"--update: a diver whose every result the files replace takes their gender and country, "
     "however many files it takes, and keeps the id",
     true,
     true,
     {header + "Cup,Semifinal,1,9.00,Si,Yajie,F,HKG\nCup,Semifinal,2,8.00,Abel,Jennifer,M,USA\n",
      header + "Cup,Final,1,9.50,Si,Yajie,F,HKG\n"},
     "Si Yajie F HKG; Abel Jennifer M USA; Wu Minxia F CHN; Pending Polly F GBR; "
     "Yeoh Ken  Nee M MAS",
     "Bowl Final 1 Wu Minxia; Cup Semifinal 1 Si Yajie; Cup Semifinal 2 Abel Jennifer; "
     "Cup Final 1 Si Yajie",
     {"first.csv:2: note: Si Yajie in season.db as player id 1 takes the files' country_code "
      "\"HKG\" for \"CHN\": this run replaces every result the diver had",
      "first.csv:3: note: Abel Jennifer in season.db as player id 2 takes the files' gender "
      "\"M\" for \"F\" and country_code \"USA\" for \"CAN\": this run replaces every result "
      "the diver had"},
     "season.db: replaced 1 match (2 stages); it holds 2 matches (3 stages) and 5 divers"},
    {"--update: a diver who takes another country is found by it however the files write the "
     "name, and by the old one no more",
     true,
     true,
     {header + "Cup,Semifinal,1,9.00,Si,Yajie,F,HKG\nCup,Final,1,9.50,SI,Yajie,F,HKG\n"
               "Bowl,Final,1,7.00,SI,YAJIE,F,CHN\n"},
     "Si Yajie F HKG; Pending Polly F GBR; Yeoh Ken  Nee M MAS; SI YAJIE F CHN",
     "Bowl Final 1 SI YAJIE; Cup Semifinal 1 Si Yajie; Cup Final 1 Si Yajie",
     {"first.csv:4: warning: \"SI YAJIE\" and \"Si Yajie\" on line 2 differ only in the case of "
      "letters or in spaces, and are two competitors to vexo; if they are one, write the name "
      "one way",
      "first.csv: note: 1 name is taken as a diver's written another way (in letter case or "
      "spaces, with the same gender and country), and the spelling read first is kept: \"SI "
      "Yajie\" as \"Si Yajie\"",
      "first.csv:2: note: Si Yajie in season.db as player id 1 takes the files' country_code "
      "\"HKG\" for \"CHN\": this run replaces every result the diver had"},
     "season.db: added 1 diver; replaced 2 matches (3 stages); removed 2 divers; it holds 2 "
     "matches (3 stages) and 4 divers"},
    {"--update: a diver who keeps a result the files do not replace keeps the gender and "
     "country, and the run is refused naming the stage",
     true,
     true,
     {header + "Cup,Final,1,9.50,Si,Yajie,F,HKG\nBowl,Final,1,7.00,Wu,Minxia,F,CHN\n"},
     "Si Yajie F CHN; Abel Jennifer F CAN; Wu Minxia F CHN; Pending Polly F GBR; "
     "Yeoh Ken  Nee M MAS",
     "Bowl Final 1 Wu Minxia; Cup Semifinal 1 Si Yajie; Cup Semifinal 2 Abel Jennifer; "
     "Cup Final 1 Si Yajie",
     {"first.csv:2: country_code \"HKG\" for Si Yajie, who has \"CHN\" in season.db as player "
      "id 1 and keeps results in the Semifinal of Cup, which this run does not replace: "
      "give their corrected files too"},
     ""},
    {"--update: a diver whose every result the files replace takes their spelling; one who "
     "keeps results elsewhere keeps the database's",
     true,
     true,
     {header + "Bowl,Final,1,7.00,WU,MINXIA,F,CHN\nBowl,Final,2,6.00,SI,Yajie,F,CHN\n"
               "Bowl,Final,3,5.00,Yeoh,Ken Nee,M,MAS\n"},
     "Si Yajie F CHN; Abel Jennifer F CAN; WU MINXIA F CHN; Pending Polly F GBR; "
     "Yeoh Ken Nee M MAS",
     "Bowl Final 1 WU MINXIA; Bowl Final 2 Si Yajie; Bowl Final 3 Yeoh Ken Nee; "
     "Cup Semifinal 1 Si Yajie; Cup Semifinal 2 Abel Jennifer; Cup Final 1 Si Yajie",
     {"first.csv:2: note: Wu Minxia in season.db as player id 3 takes the files' spelling "
      "\"WU MINXIA\" for \"Wu Minxia\": this run replaces every result the diver had",
      "first.csv:3: note: \"SI Yajie\" is taken as \"Si Yajie\" in season.db as player id 1, "
      "whose spelling stays: the diver keeps results in the Semifinal and Final of Cup, which "
      "this run does not replace",
      "first.csv:4: note: Yeoh Ken  Nee in season.db as player id 5 takes the files' spelling "
      "\"Yeoh Ken Nee\" for \"Yeoh Ken  Nee\": this run replaces every result the diver had"},
     "season.db: replaced 1 match (1 stage); it holds 2 matches (3 stages) and 5 divers"},
};

// The database refuses a stage the import would not write, and holds every one it would.
TEST(SeasonRules, SchemaChecksTheStagesTheImportWrites) {
    // Builds the constraint from the stage list of the import, each stage in single quotes and
    // separated by a comma and a space. The search is for exact text, so a change to the order or
    // spacing in the schema fails this test just as a changed stage does.
    const std::string check = "CHECK (match_type IN (" + listedStages("'", ", ") + "))";
    EXPECT_NE(std::string_view(schemaSql).find(check), std::string_view::npos) << check;
}

// Takes each case through the steps of a write in a fixed order: load the season, read the files,
// settle the corrections, remove divers, then compare. The tables are compared for refused runs
// too, which shows what the store holds when a fault is found.
TEST(SeasonRules, SpellingsMatchesAndDiversAsTheFilesLeaveThem) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each open of ":memory:" makes a separate, empty database, so no case sees the rows of
        // the one before.
        sqlite3* opened = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &opened), SQLITE_OK);
        // Locals are destroyed in reverse order, so connection, declared before the store and the
        // reader, outlives both of them. They work on the same handle.
        const Connection connection(opened);
        execute(opened, schemaSql);
        DatabaseStore store(opened);
        ResultsReader reader(store);
        // For a new database the reader is told of no existing season, so a name's first spelling
        // comes from the files alone.
        if (c.existing) {
            execute(opened, season);
            // Runs after the season is in, since it alters the season's rows, and before
            // loadExisting, so that the reader learns the altered state: here a match whose Final
            // is spelled "CUP" and whose Semifinal is spelled "Cup".
            if (!c.before.empty()) {
                execute(opened, c.before);
            }
            // The name is a label for the messages, as in "is in season.db already"; the database
            // itself is in memory.
            reader.knowExisting("season.db");
            // This is the difference between --add and --update. Without the call, a file holding
            // the Final of Cup is refused because the season has that stage; with it, the file's
            // rows take the place of the stored ones.
            if (c.update) {
                reader.replaceKnownMatches();
            }
            // Has to come before the first read: the stored spellings, stages and divers are what
            // the files are measured against. It is how "SI YAJIE" in a file ends up under "Si
            // Yajie", the spelling in the database.
            store.loadExisting(reader);
        }
        // Taken before any file is read, because the closing line is worked out from the
        // difference between this state and the one after the write.
        const SeasonContents before = contentsOf(opened, false);
        std::vector<std::string> messages;
        // These names appear in the messages; the texts come from the case, and no file is opened.
        const char* names[] = {"first.csv", "second.csv"};
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            // One reader takes all the files of a case, so what it learned from first.csv, such as
            // a diver's first spelling, holds for second.csv.
            for (const std::string& message : reader.read(names[i], c.files[i])) {
                messages.push_back(message);
            }
            // Taken after each file, so a file's remarks stand behind its own messages and ahead
            // of those of the next file. The expected lists rely on that order.
            for (const std::string& remark : reader.takeRemarks()) {
                messages.push_back(remark);
            }
        }
        std::vector<std::string> faults;
        // Waits for the last file, since whether a diver may be corrected depends on all of them.
        // Si Yajie has results in the Semifinal and the Final of Cup: first.csv replaces one and
        // second.csv the other, and only both together let "HKG" replace "CHN". With the Final
        // alone, the Semifinal result remains and the change becomes a fault.
        store.settleCorrections(reader.corrections(), faults, messages);
        // Faults are collected apart and put last, behind the notes that settling adds to
        // messages.
        messages.insert(messages.end(), faults.begin(), faults.end());
        // Comes after all results are written, so that a diver dropped from one stage and placed
        // in another is not taken for one without results. Pending Polly and Yeoh had none to
        // begin with and stay; Abel Jennifer goes when her one stage is replaced without her.
        const std::int64_t removed = store.removeDiversLeftWithoutResults();
        // Compares the complete list, so an extra message or a different order fails as well.
        EXPECT_EQ(messages, c.messages);
        // Cases with a new database and cases that end in a fault leave the line empty; for them
        // the messages and the tables are the whole check.
        if (!c.line.empty()) {
            SeasonContents after = contentsOf(opened, false, &before);
            // Has to run before describeWrite, which is given the same after.
            countChangedDivers(opened, before, after, reader.replacedStages());
            // A trace of one case: the season has 2 matches, 3 stages and 5 divers. Trophy brings
            // 1 match with 2 stages, and "STRASSE Öle" is 1 new diver, so the line ends with 3
            // matches, 5 stages and 6 divers. The other names in that file fold to divers already
            // there.
            EXPECT_EQ(describeWrite("season.db", before, after, reader.replacedStages(), removed),
                      c.line);
        }
        // Ordering by id shows whether a diver kept the row. A corrected Si Yajie stays first,
        // while "Abell Jennifer", a new diver, comes after Yeoh and the old Abel is gone.
        EXPECT_EQ(joinedRows(opened,
                             "SELECT last_name || ' ' || first_name || ' ' || gender ||"
                             " ' ' || country_code FROM player ORDER BY id"),
                  c.players);
        // A comparison gives 0 or 1 in SQLite, so the two stage terms sort Preliminary (0, 0)
        // before Semifinal (0, 1) before Final (1, 0). Lowering the name keeps "CUP" and "Cup"
        // side by side.
        EXPECT_EQ(joinedRows(opened,
                             "SELECT m.match_name || ' ' || m.match_type || ' ' || s.rank || ' ' ||"
                             " s.player_name FROM Score s JOIN Match m USING (match_id)"
                             " ORDER BY lower(m.match_name), m.match_type = 'Final',"
                             " m.match_type = 'Semifinal', s.rank, s.score_text"),
                  c.results);
    }
}

// Removes from the season by the store alone and checks who goes along. A diver goes for having
// lost the last result in this removal, not merely for having none, which is why Pending and Yeoh
// remain in each case.
TEST(SeasonRules, RemovingTakesOnlyTheDiversWithNoOtherResultByTheirIds) {
    struct Removal {
        const char* what;
        // Also decides the query for the players: with an extra diver of the same name, the
        // country has to be shown to tell the two apart.
        std::string more;   // run on the season first
        std::string stage;  // "" for every stage of Cup
        std::int64_t removed;
        std::string players;
        std::string stages;
    };
    const Removal removals[] = {
        {"the match, and the divers it leaves without a result", "", "", 2, "Wu; Pending; Yeoh",
         "Bowl Final"},
        {"one stage: a diver with a result in another stays", "", "Semifinal", 1,
         "Si; Wu; Pending; Yeoh", "Cup Final; Bowl Final"},
        // Score names a diver by "last first" alone: no telling which of the two had it.
        {"a diver of another country with the name of one removed, and no result, stays",
         "INSERT INTO player (last_name, first_name, gender, country_code) VALUES"
         " ('Abel', 'Jennifer', 'F', 'USA')",
         "", 1, "Abel CAN; Wu CHN; Pending GBR; Yeoh MAS; Abel USA", "Bowl Final"},
    };
    for (const Removal& removal : removals) {
        SCOPED_TRACE(removal.what);
        sqlite3* opened = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &opened), SQLITE_OK);
        const Connection connection(opened);
        execute(opened, schemaSql);
        // Stages get their ids in the order the season inserts them: 1 is the Semifinal of Cup, 2
        // its Final and 3 the Final of Bowl. The extra result below goes to stage 2.
        execute(opened, season);
        // Wu Minxia dives in the Cup's final too, and keeps her result in the Bowl.
        execute(opened,
                "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES"
                " (2, 'Wu Minxia', 2, '8.50');");
        if (!removal.more.empty()) {
            execute(opened, removal.more);
        }
        DatabaseStore store(opened);
        // Named as vexo's result command takes it: ASCII letters folded.
        if (removal.stage.empty()) {
            // Folding turns "cUP" into "cup", which must still find the stored "Cup". The stage in
            // the other branch is passed just as the table spells it.
            store.removeMatch(foldAsciiCase("cUP"));
        } else {
            store.removeStage(foldAsciiCase("cUP"), removal.stage);
        }
        // With all of Cup gone, Si and Abel have nothing left, which makes 2, and Wu still has the
        // Bowl. With the Semifinal alone gone, Si still has the Final, so Abel is the 1. In the
        // last case the two Abels share a name and both stay, so Si is the 1.
        EXPECT_EQ(store.removeDiversLeftWithoutResults(), removal.removed);
        EXPECT_EQ(joinedRows(opened, removal.more.empty()
                                         ? "SELECT last_name FROM player ORDER BY id"
                                         : "SELECT last_name || ' ' || country_code FROM player"
                                           " ORDER BY id"),
                  removal.players);
        // Match has one row per stage, so taking the Semifinal leaves "Cup Final" in place.
        EXPECT_EQ(joinedRows(opened, "SELECT match_name || ' ' || match_type FROM Match"),
                  removal.stages);
    }
}

// What --remove says of a name that matches no match: the matches that hold every word typed
// before any name that is merely alike, which may be another event.
TEST(SeasonRules, ARemovalThatMatchesNoneOffersTheMatchesHoldingEveryWord) {
    const std::vector<std::string> olympics = {
        "Men's 10m Platform Rio 2016", "Women's 10m Platform Rio 2016",
        "Men's 10m Platform Paris 2024", "Women's 3m Springboard London 2012"};
    // Makes 199 meets in Oslo and one in Bergen, enough to exceed the ten names a message lists.
    std::vector<std::string> meets;
    for (int meet = 1; meet <= 200; ++meet) {
        // Number 100 is left out so that "Meet 100 Oslo" names no match, although each of its
        // words occurs somewhere in the list. The words have to be found together in one name to
        // count.
        if (meet != 100) {
            meets.push_back("Meet " + std::to_string(meet) + " Oslo");
        }
    }
    meets.emplace_back("Meet 100 Bergen");
    const std::string refused = "no match in s.db is named ";
    const struct {
        // A reference, so the long lists are not copied into each row. The last row binds it to a
        // temporary empty vector, which brace initialisation keeps alive as long as the array.
        const std::vector<std::string>& names;
        std::string typed;
        std::string message;
    } refusals[] = {
        {olympics, "rio 2016",
         refused + "\"rio 2016\"; 2 hold every word of it: \"Men's 10m Platform Rio 2016\" and "
                   "\"Women's 10m Platform Rio 2016\""},
        {olympics, "PARIS",
         refused + "\"PARIS\"; 1 holds every word of it: \"Men's 10m Platform Paris 2024\""},
        {olympics, "Women's 10m Platform Rio 2061",
         refused + "\"Women's 10m Platform Rio 2061\"; none holds every word of it; the "
                   "closest: \"Women's 10m Platform Rio 2016\", \"Men's 10m Platform Rio 2016\" "
                   "and \"Men's 10m Platform Paris 2024\""},
        {olympics, "Tokyo",
         refused + "\"Tokyo\"; none holds every word of it, nor a name like it (--list shows "
                   "the 4 matches it holds)"},
        {meets, "Meet 100 Oslo",
         refused + "\"Meet 100 Oslo\"; none holds every word of it; the closest: \"Meet 10 "
                   "Oslo\", \"Meet 101 Oslo\" and \"Meet 102 Oslo\""},
        {meets, "meet 100",
         refused + "\"meet 100\"; 1 holds every word of it: \"Meet 100 Bergen\""},
        {meets, "Oslo",
         refused + "\"Oslo\"; 199 hold every word of it, the first ten: \"Meet 1 Oslo\", "
                   "\"Meet 2 Oslo\", \"Meet 3 Oslo\", \"Meet 4 Oslo\", \"Meet 5 Oslo\", "
                   "\"Meet 6 Oslo\", \"Meet 7 Oslo\", \"Meet 8 Oslo\", \"Meet 9 Oslo\" and "
                   "\"Meet 10 Oslo\" (--list shows the other 189)"},
        {{}, "Cup", refused + "\"Cup\"; it holds none"},
    };
    // The cases cover each form of the answer. "Oslo" is held by 199 names: ten are listed and 199
    // - 10 = 189 are left to --list. "Meet 100 Oslo" is held by none, so three names one character
    // away are offered: "Meet 10 Oslo" lacks a 0, and 101 and 102 differ in the last digit. With
    // no matches at all, the message says just that.
    for (const auto& c : refusals) {
        EXPECT_EQ(describeNoSuchMatch("s.db", c.names, c.typed), c.message) << c.typed;
    }
}

// Checks two levels of likeness: foldName decides whether two spellings are one diver, and
// withoutAccents, applied on top, is wider and also brings together names that remain two divers.
TEST(SeasonRules, NamesFoldAsUnicodeFoldsThemAndSpacesRunAsOne) {
    struct Pair {
        std::string one;
        std::string other;
        // The expected answer for foldName alone; without accents, every pair here has to come out
        // equal.
        bool same;
    };
    for (const auto& [one, other, same] :
         std::vector<Pair>{{"SI  Yajie", "si yajie", true},
                           {"ÖZTÜRK", "öztürk", true},
                           {"ΣΊΣΥΦΟΣ", "σίσυφος", true},
                           {"ǅokić", "ǆokić", true},
                           {"ＡＢＣ", "ａｂｃ", true},
                           {"\U00010400", "\U00010428", true},
                           // Composed or decomposed (as macOS writes names), marks in either order.
                           {"Sánchez", "Sa\u0301nchez", true},
                           {"ÁNGEL", "a\u0301ngel", true},
                           {"Nguy\u1EC7t", "Nguye\u0302\u0323t", true},
                           {"q\u0323\u0307", "q\u0307\u0323", true},
                           {"한국", "\u1112\u1161\u11AB\u1100\u116E\u11A8", true},
                           // The Turkic i, dotted and dotless, in either case and either form.
                           {"ÇELİK AYŞE", "Çelik Ayşe", true},
                           {"IŞIK", "Işık", true},
                           {"I\u0307nci", "İnci", true},
                           {"ınci", "İNCİ", true},
                           // Told apart, with a warning where the reader meets them.
                           {"WEISS", "Weiß", false},
                           {"Weiß", "WEIẞ", true},
                           {"Sanchez", "Sánchez", false},
                           {"Öle", "Ole", false}}) {
        // Compares the outcome with the expected flag, so a pair that folds together when it
        // should not fails too.
        EXPECT_EQ(foldName(one) == foldName(other), same) << one << " and " << other;
        // Checked for the pairs marked false as well: "Sanchez" and "Sánchez" differ after folding
        // but meet here, and so do "WEISS" and "Weiß", which means ß has to count as ss at this
        // level.
        EXPECT_EQ(withoutAccents(foldName(one)), withoutAccents(foldName(other)))
            << one << " and " << other;
    }
}

}  // namespace
}  // namespace Vexo::makedb
