// The rules that keep a season: which spellings of a name are one diver and which spelling is
// kept, what --update replaces, and which divers go with a match. Read through the results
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
#include "write/store.h"

namespace Vexo::makedb {
namespace {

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

struct Case {
    const char* what;
    bool existing;  // the files read into the season above, else into a new database
    bool update;
    std::vector<std::string> files;
    // The players by id, then the results by match, stage and rank.
    std::string players;
    std::string results;
    std::vector<std::string> messages;
};

std::string joinedRows(sqlite3* connection, const std::string& sql) {
    std::string lines;
    for (const Row& row : queryRows(connection, sql)) {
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
      "already, on line 2"}},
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
      "\"Yeoh Ken  Nee\""}},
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
      "one way"}},
    // The rows of other matches reach the store; the tool drops them with the refused file.
    {"--add of a match there is one line, however many rows and whatever letter case",
     true,
     false,
     {header + "CUP,Final,1,9.50,Si,Yajie,F,CHN\nCup,Semifinal,1,9.00,Abel,Jennifer,F,CAN\n"
               "Trophy,Final,1,9.00,Wu,Minxia,F,CHN\n"},
     "Si Yajie F CHN; Abel Jennifer F CAN; Wu Minxia F CHN; Pending Polly F GBR; "
     "Yeoh Ken  Nee M MAS",
     "Bowl Final 1 Wu Minxia; Cup Semifinal 1 Si Yajie; Cup Semifinal 2 Abel Jennifer; "
     "Cup Final 1 Si Yajie; Trophy Final 1 Wu Minxia",
     {"first.csv:2: Cup is in season.db already: --update replaces it"}},
    {"--update replaces every stage of the matches named, and the divers left without a "
     "result go",
     true,
     true,
     {header + "Cup,Final,1,9.50,Si,Yajie,F,CHN\nCup,Final,2,9.00,Abell,Jennifer,F,CAN\n"},
     "Si Yajie F CHN; Wu Minxia F CHN; Pending Polly F GBR; Yeoh Ken  Nee M MAS; "
     "Abell Jennifer F CAN",
     "Bowl Final 1 Wu Minxia; Cup Final 1 Si Yajie; Cup Final 2 Abell Jennifer",
     {}},
    {"--update takes a match's new spelling and adds a match that is not there, with a note",
     true,
     true,
     {header + "CUP,Final,1,9.50,Wu,Minxia,F,CHN\n",
      header + "Trophy,Final,1,8.00,Wu,Minxia,F,CHN\nCUP,Semifinal,1,9.00,Wu,Minxia,F,CHN\n"},
     "Wu Minxia F CHN; Pending Polly F GBR; Yeoh Ken  Nee M MAS",
     "Bowl Final 1 Wu Minxia; CUP Semifinal 1 Wu Minxia; CUP Final 1 Wu Minxia; "
     "Trophy Final 1 Wu Minxia",
     {"second.csv: note: Trophy is not in season.db yet, and is added to it"}},
};

// The database refuses a stage the import would not write, and holds every one it would.
TEST(SeasonRules, SchemaChecksTheStagesTheImportWrites) {
    const std::string check = "CHECK (match_type IN (" + listedStages("'", ", ") + "))";
    EXPECT_NE(std::string_view(schemaSql).find(check), std::string_view::npos) << check;
}

TEST(SeasonRules, SpellingsMatchesAndDiversAsTheFilesLeaveThem) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sqlite3* opened = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &opened), SQLITE_OK);
        const Connection connection(opened);
        execute(opened, schemaSql);
        DatabaseStore store(opened);
        ResultsReader reader(store);
        if (c.existing) {
            execute(opened, season);
            reader.knowExisting("season.db");
            if (c.update) {
                reader.replaceKnownMatches();
            }
            store.loadExisting(reader);
        }
        std::vector<std::string> messages;
        const char* names[] = {"first.csv", "second.csv"};
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            for (const std::string& message : reader.read(names[i], c.files[i])) {
                messages.push_back(message);
            }
            for (const std::string& remark : reader.takeRemarks()) {
                messages.push_back(remark);
            }
        }
        store.removeDiversLeftWithoutResults();
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(joinedRows(opened,
                             "SELECT last_name || ' ' || first_name || ' ' || gender ||"
                             " ' ' || country_code FROM player ORDER BY id"),
                  c.players);
        EXPECT_EQ(joinedRows(opened,
                             "SELECT m.match_name || ' ' || m.match_type || ' ' || s.rank || ' ' ||"
                             " s.player_name FROM Score s JOIN Match m USING (match_id)"
                             " ORDER BY lower(m.match_name), m.match_type = 'Final', s.rank"),
                  c.results);
    }
}

TEST(SeasonRules, RemovingAMatchTakesOnlyTheDiversWithNoOtherResult) {
    sqlite3* opened = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &opened), SQLITE_OK);
    const Connection connection(opened);
    execute(opened, schemaSql);
    execute(opened, season);
    // Wu Minxia dives in the Cup's final too, and keeps her result in the Bowl.
    execute(opened,
            "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES"
            " (2, 'Wu Minxia', 2, '8.50');");
    DatabaseStore store(opened);
    // Named as vexo's result command takes it: ASCII letters folded.
    store.removeMatch(foldAsciiCase("cUP"));
    EXPECT_EQ(store.removeDiversLeftWithoutResults(), 2);
    EXPECT_EQ(joinedRows(opened, "SELECT last_name FROM player ORDER BY id"), "Wu; Pending; Yeoh");
    EXPECT_EQ(joinedRows(opened, "SELECT match_name || ' ' || match_type FROM Match"),
              "Bowl Final");
    EXPECT_EQ(joinedRows(opened, "SELECT player_name FROM Score"), "Wu Minxia");
}

TEST(SeasonRules, NamesFoldAsUnicodeFoldsThemAndSpacesRunAsOne) {
    struct Pair {
        std::string one;
        std::string other;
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
        EXPECT_EQ(foldName(one) == foldName(other), same) << one << " and " << other;
        EXPECT_EQ(withoutAccents(foldName(one)), withoutAccents(foldName(other)))
            << one << " and " << other;
    }
}

}  // namespace
}  // namespace Vexo::makedb
