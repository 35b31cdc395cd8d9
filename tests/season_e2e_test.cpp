// A season kept as its results clerk keeps it, with vexo-makedb alone: events added one by
// one, the matches listed, one event corrected or removed, and vexo answering after each.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/sandbox.h"

namespace Vexo::testing {
namespace {

namespace fs = std::filesystem;

// Base of the season tests. Every test starts with the two result files written and the database's
// folder made, but with no database: the test's own first makedb call, or startSeason, creates it.
// GoogleTest builds a new fixture for each test, so no test sees another's database.
class Season : public ::testing::Test {
protected:
    // The file names matter beyond finding the files: vexo-makedb quotes them in its messages, so
    // expected texts such as "cup.csv:2:" depend on them.
    Season() {
        fs::create_directories(sandbox.databaseFile().parent_path());
        sandbox.writeFile("cup.csv", seasonCup);
        sandbox.writeFile("bowl.csv", seasonBowl);
    }

    // Runs in the sandbox's folder, so the relative names given here resolve there and come back
    // unchanged in the messages. The exit code is not checked, because several tests expect a
    // refusal: the caller has to look at it.
    RunResult makedb(const std::vector<std::string>& arguments) const {
        return runProcess(VEXO_MAKEDB, arguments, "", sandbox.folder());
    }
    // The database where vexo reads it, as the clerk names it from the sandbox's folder.
    static std::string database() { return (fs::path("src") / "data" / "diving.db").string(); }

    // The Cup, then the Bowl added to it.
    void startSeason() const {
        // The Cup has to come first: it makes Zeta Ann player 1 and Roe Ann player 2, ids that
        // later messages quote, and it fixes the spelling "Zeta Ann" before the Bowl writes "ZETA
        // Ann".
        const RunResult made = makedb({database(), "cup.csv"});
        // A failed ASSERT leaves only this helper, not the test that called it, so after a failure
        // here the test goes on without its season and reports further failures. The first one is
        // the cause.
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const RunResult added = makedb({"--add", database(), "bowl.csv"});
        ASSERT_EQ(added.exitCode, 0) << added.err;
    }

    Sandbox sandbox;
};

TEST_F(Season, AnEventAddedNamesADiverAsTheSeasonDoesAndEachWriteSaysWhatItDid) {
    const RunResult made = makedb({database(), "cup.csv"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.err, "");
    // With no database there before, the text ends at the totals: the ".previous" part appears
    // only when a database was replaced.
    EXPECT_EQ(made.out, database() +
                            ": added 1 match (2 stages) and 2 divers; it holds 1 match (2 stages) "
                            "and 2 divers\n");
    const RunResult added = makedb({"--add", database(), "bowl.csv"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    // The note goes to standard error although the run succeeds, so text there does not by itself
    // mean failure.
    EXPECT_EQ(added.err,
              "bowl.csv: note: 1 name is taken as a diver's written another way (in letter case "
              "or spaces, with the same gender and country), and the spelling read first is "
              "kept: \"ZETA Ann\" as \"Zeta Ann\"\n");
    // The Bowl names two divers but adds one, since ZETA Ann is already held as Zeta Ann: 2 + 1 =
    // 3 divers, and 2 + 1 = 3 stages.
    EXPECT_EQ(added.out, database() +
                             ": added 1 match (1 stage) and 1 diver; it holds 2 matches (3 "
                             "stages) and 3 divers; the database it replaced is kept as " +
                             database() + ".previous\n");
    // The Bowl's winner is answered under the spelling kept from the Cup, which shows that the
    // result was tied to the existing player.
    EXPECT_EQ(sandbox.answer("players\nresult bowl\n").out,
              "Full Name:Zeta Ann\nGender:F\nCountry:AAA\n-----\n"
              "Full Name:Roe Ann\nGender:F\nCountry:CAN\n-----\n"
              "Full Name:Doe Jane\nGender:F\nCountry:USA\n-----\n"
              "Full Name:Zeta Ann\nRank:1\nScore:18.00\n-----\n"
              "Full Name:Doe Jane\nRank:2\nScore:15.00\n-----\n");
}

TEST_F(Season, ListGivesEachMatchAsResultTakesItWithItsStagesAndDivers) {
    startSeason();
    // As a results program may have written them: a name that must be escaped to stay one
    // line, and a stage without results written after the others.
    executeSql(sandbox.databaseFile(),
               "INSERT INTO Match (match_name, match_type) VALUES ('Gala' || char(10) || 'Night',"
               " 'Final'), ('Cup', 'Preliminary')");
    const RunResult listed = makedb({"--list", database()});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // Neither matches nor stages come in the order they were written: Bowl precedes the older Cup,
    // and the Preliminary inserted last precedes the Semifinal. The number after a stage counts
    // its results, so the two stages inserted without scores show 0. The line feed in Gala's name
    // is printed as a backslash and an n.
    EXPECT_EQ(listed.out,
              "Bowl: Final 2\nCup: Preliminary 0, Semifinal 2, Final 1\nGala\\nNight: Final 0\n");
    EXPECT_EQ(listed.err, "");
}

TEST_F(Season, AddingAMatchTwiceIsOneLinePerStageAndWritesNothing) {
    startSeason();
    const std::string before = readBytes(sandbox.databaseFile());
    const RunResult again = makedb({"--add", database(), "cup.csv"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "cup.csv:2: the Semifinal of Cup is in " + database() +
                             " already: --update replaces it\ncup.csv:4: the Final of Cup is in " +
                             database() +
                             " already: --update replaces it\nvexo-makedb: nothing written; " +
                             database() + " is as it was\n");
    EXPECT_EQ(again.out, "");
    // Comparing bytes is stricter than comparing answers: even a rewrite with the same content
    // could show here.
    EXPECT_EQ(readBytes(sandbox.databaseFile()), before);
}

TEST_F(Season, StagesArriveOneAtATimeAndGoOneAtATime) {
    sandbox.writeFile("day1.csv", resultsHeader +
                                      "Cup,Semifinal,1,30.00,Zeta,Ann,F,AAA\n"
                                      "Cup,Semifinal,2,25.00,Roe,Ann,F,CAN\n");
    sandbox.writeFile("day2.csv", resultsHeader + "Cup,Final,1,20.00,ZETA,Ann,F,AAA\n");
    sandbox.writeFile("day2-corrected.csv", resultsHeader +
                                                "Cup,Final,1,21.00,Roe,Ann,F,CAN\n"
                                                "Cup,Final,2,20.00,Zeta,Ann,F,AAA\n");
    ASSERT_EQ(makedb({database(), "day1.csv"}).exitCode, 0);
    const std::string previous =
        "; the database it replaced is kept as " + database() + ".previous\n";
    // Each step runs on the database that the steps before it left, so their order is part of the
    // test and a new step changes what follows. For example, the Final goes from 1 diver to 2 by
    // the update, and that is why removing the Semifinal afterwards still leaves 2 divers: both
    // have a result in the Final.
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
        std::string err;
        std::string list;
    } steps[] = {
        {{"--add", database(), "day2.csv"},
         0,
         database() +
             ": added the Final of Cup (1 diver); kept its Semifinal; it holds 1 match (2 stages) "
             "and 2 divers" +
             previous,
         "day2.csv: note: 1 name is taken as a diver's written another way (in letter case or "
         "spaces, with the same gender and country), and the spelling read first is kept: "
         "\"ZETA Ann\" as \"Zeta Ann\"\n",
         "Cup: Semifinal 2, Final 1\n"},
        {{"--add", database(), "day2-corrected.csv"},
         1,
         "",
         "day2-corrected.csv:2: the Final of Cup is in " + database() +
             " already: --update replaces it\nvexo-makedb: nothing written; " + database() +
             " is as it was\n",
         "Cup: Semifinal 2, Final 1\n"},
        {{"--update", database(), "day2-corrected.csv"},
         0,
         database() +
             ": replaced the Final of Cup (2 divers); kept its Semifinal; it holds 1 match (2 "
             "stages) and 2 divers" +
             previous,
         "",
         "Cup: Semifinal 2, Final 2\n"},
        {{"--remove", database(), "cup", "--stage", "semi-final"},
         0,
         database() +
             ": removed the Semifinal of Cup (2 divers); kept its Final; it holds 1 match (1 "
             "stage) and 2 divers" +
             previous,
         "",
         "Cup: Final 2\n"},
        {{"--remove", database(), "Cup", "--stage", "Preliminary"},
         1,
         "",
         "vexo-makedb: Cup in " + database() +
             " has no Preliminary; its stages: Final; nothing written\n",
         "Cup: Final 2\n"},
        {{"--remove", database(), "Cup", "--stage", "Finale"},
         1,
         "",
         "vexo-makedb: --stage takes Preliminary, Semifinal or Final, not \"Finale\"; nothing "
         "written\n",
         "Cup: Final 2\n"},
        // An empty stage is no stage, and never the whole match.
        {{"--remove", database(), "Cup", "--stage", ""},
         1,
         "",
         "vexo-makedb: --stage takes Preliminary, Semifinal or Final, not \"\"; nothing "
         "written\n",
         "Cup: Final 2\n"},
        {{"--remove", database(), "cup 2026"},
         1,
         "",
         "vexo-makedb: no match in " + database() +
             " is named \"cup 2026\"; none holds every word of it, nor a name like it (--list "
             "shows the 1 match it holds); nothing written\n",
         "Cup: Final 2\n"},
    };
    for (const auto& step : steps) {
        // The last argument labels a failure. Two steps end in day2-corrected.csv; the exit code
        // tells them apart, 1 for --add and 0 for --update.
        SCOPED_TRACE(step.arguments.back());
        const RunResult run = makedb(step.arguments);
        EXPECT_EQ(run.exitCode, step.exitCode);
        EXPECT_EQ(run.out, step.out);
        EXPECT_EQ(run.err, step.err);
        // The list is taken after refused steps too, where it must equal the list of the step
        // before.
        EXPECT_EQ(makedb({"--list", database()}).out, step.list);
    }
    // The 21.00 comes from the corrected file, and Zeta Ann keeps the spelling of day1.csv
    // although day2.csv wrote ZETA.
    EXPECT_EQ(sandbox.answer("result cup\n").out,
              "Full Name:Roe Ann\nRank:1\nScore:21.00\n-----\n"
              "Full Name:Zeta Ann\nRank:2\nScore:20.00\n-----\n");
}

TEST_F(Season, ADiverCorrectedInEveryEventTakesTheFilesCountryAndThePreviousKeepsTheOld) {
    startSeason();
    // Roe Ann dived the Cup's Semifinal alone; Zeta Ann the Cup and the Bowl.
    sandbox.writeFile("cup-corrected.csv", resultsHeader +
                                               "Cup,Semifinal,1,30.00,Zeta,Ann,F,AUT\n"
                                               "Cup,Semifinal,2,25.00,Roe,Ann,F,AUT\n"
                                               "Cup,Final,1,20.00,Zeta,Ann,F,AUT\n");
    sandbox.writeFile("bowl-corrected.csv", resultsHeader +
                                                "Bowl,Final,1,18.00,Zeta,Ann,F,AUT\n"
                                                "Bowl,Final,2,15.00,Doe,Jane,F,USA\n");
    const std::string before = readBytes(sandbox.databaseFile());
    // Only Zeta Ann blocks this run: her Bowl result would stay, under a player whose country had
    // changed. Roe Ann's country changes as well, but all her results are in the Cup, which is
    // being replaced, so she is not mentioned.
    const RunResult refused = makedb({"--update", database(), "cup-corrected.csv"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "cup-corrected.csv:2: country_code \"AUT\" for Zeta Ann, who has "
              "\"AAA\" in " +
                  database() +
                  " as player id 1 and keeps results in the Final of Bowl, which "
                  "this run does not replace: give their corrected files too\n"
                  "vexo-makedb: nothing written; " +
                  database() + " is as it was\n");
    EXPECT_EQ(readBytes(sandbox.databaseFile()), before);

    // Both files go into one run, because the check looks at what the run as a whole replaces.
    // Given one after the other, the first would be refused as above.
    const RunResult updated =
        makedb({"--update", database(), "cup-corrected.csv", "bowl-corrected.csv"});
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    // One note per diver whose country changes, at the diver's first row in the files. Doe Jane
    // stays USA and gets none.
    EXPECT_EQ(updated.err,
              "cup-corrected.csv:2: note: Zeta Ann in " + database() +
                  " as player id 1 takes the files' country_code \"AUT\" for \"AAA\": this run "
                  "replaces every result the diver had\n"
                  "cup-corrected.csv:3: note: Roe Ann in " +
                  database() +
                  " as player id 2 takes the files' country_code \"AUT\" for \"CAN\": this run "
                  "replaces every result the diver had\n");
    EXPECT_EQ(updated.out, database() +
                               ": replaced 2 matches (3 stages); it holds 2 matches (3 stages) "
                               "and 3 divers; the database it replaced is kept as " +
                               database() + ".previous\n");
    // The report does not follow player ids: now that both are AUT, Roe Ann, id 2, comes before
    // Zeta Ann, id 1.
    EXPECT_EQ(sandbox.answer("players\n").out,
              "Full Name:Roe Ann\nGender:F\nCountry:AUT\n-----\n"
              "Full Name:Zeta Ann\nGender:F\nCountry:AUT\n-----\n"
              "Full Name:Doe Jane\nGender:F\nCountry:USA\n-----\n");
    // One write, so one step back undoes the whole correction.
    EXPECT_EQ(readBytes(sandbox.databaseFile().string() + ".previous"), before);
}

TEST_F(Season, UpdateReplacesEveryStageOfTheMatchAndTheDiverWhoseNameWasWrongGoes) {
    startSeason();
    sandbox.writeFile("cup-corrected.csv", resultsHeader +
                                               "Cup,Semifinal,1,30.00,Zeta,Ann,F,AAA\n"
                                               "Cup,Semifinal,2,25.00,Roe,Anna,F,CAN\n"
                                               "Cup,Final,1,20.50,Zeta,Ann,F,AAA\n");
    const RunResult updated = makedb({"--update", database(), "cup-corrected.csv"});
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    // "Roe Anna" differs from "Roe Ann" in more than case or spaces, so it is a new diver and not
    // another spelling, and no note is given.
    EXPECT_EQ(updated.err, "");
    // Roe Anna is added, and Roe Ann, left without a result, is removed: 3 + 1 - 1 = 3 divers.
    EXPECT_EQ(updated.out, database() +
                               ": added 1 diver; replaced 1 match (2 stages); removed 1 diver; it "
                               "holds 2 matches (3 stages) and 3 divers; the database it replaced "
                               "is kept as " +
                               database() + ".previous\n");
    EXPECT_EQ(sandbox.answer("players\nresult cup\n").out,
              "Full Name:Zeta Ann\nGender:F\nCountry:AAA\n-----\n"
              "Full Name:Roe Anna\nGender:F\nCountry:CAN\n-----\n"
              "Full Name:Doe Jane\nGender:F\nCountry:USA\n-----\n"
              "Full Name:Zeta Ann\nRank:1\nScore:20.50\n-----\n");
    EXPECT_EQ(makedb({"--list", database()}).out, "Bowl: Final 2\nCup: Semifinal 2, Final 1\n");
}

TEST_F(Season, RemoveTakesTheMatchAndOnlyTheDiversWithNoOtherResult) {
    startSeason();
    // The match is found whatever the letter case of its name.
    const RunResult removed = makedb({"--remove", database(), "BOWL"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.err, "");
    // Doe Jane dived only in the Bowl and goes with it, while Zeta Ann stays for her Cup results:
    // 3 - 1 = 2 divers.
    EXPECT_EQ(removed.out, database() +
                               ": removed 1 match (1 stage) and 1 diver; it holds 1 match (2 "
                               "stages) and 2 divers; the database it replaced is kept as " +
                               database() + ".previous\n");
    EXPECT_EQ(sandbox.answer("players\nresult bowl\n").out,
              "Full Name:Zeta Ann\nGender:F\nCountry:AAA\n-----\n"
              "Full Name:Roe Ann\nGender:F\nCountry:CAN\n-----\n" +
                  notAvailable);
    // The clerk's way back: the database the removal replaced, put back.
    fs::rename(sandbox.databaseFile().string() + ".previous", sandbox.databaseFile());
    // The Bowl is listed again with both its results, so the kept file is a complete database and
    // not just a record of the change.
    EXPECT_EQ(makedb({"--list", database()}).out, "Bowl: Final 2\nCup: Semifinal 2, Final 1\n");
}

TEST_F(Season, ListOfADatabaseVexoCannotAnswerFromGivesTheCheckAndFails) {
    // A valid database file, but its only table is a player table with nothing but an id.
    executeSql(sandbox.folder() / "other.db", "CREATE TABLE player (id INTEGER);");
    const RunResult listed = makedb({"--list", "other.db"});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.out, "");
    // Only the "Error: " mark is looked for, so the wording of the check can change without
    // breaking this test.
    EXPECT_NE(listed.err.find("Error: "), std::string::npos) << listed.err;
}

}  // namespace
}  // namespace Vexo::testing
