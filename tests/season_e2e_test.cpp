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

// Runs vexo-makedb as a process in a sandbox folder, asks vexo through the sandbox, and compares
// exit codes, both output streams and the database left on disk. GoogleTest builds a new fixture
// for each test, so each begins with the two CSV files and no database, and no test depends on
// another. The calls within a test do depend on their order, since each works on what the one
// before left. Apart from the last test, messages are compared whole, so a change of wording in
// the tool must be made here too.
class Season : public ::testing::Test {
protected:
    Season() {
        fs::create_directories(sandbox.databaseFile().parent_path());
        sandbox.writeFile("cup.csv", seasonCup);
        sandbox.writeFile("bowl.csv", seasonBowl);
    }

    // The process works in the sandbox's folder, so the tests can pass bare names such as cup.csv,
    // and the tool's messages repeat them without a temporary path in front.
    RunResult makedb(const std::vector<std::string>& arguments) const {
        return runProcess(VEXO_MAKEDB, arguments, "", sandbox.folder());
    }
    // The database where vexo reads it, as the clerk names it from the sandbox's folder.
    static std::string database() { return (fs::path("src") / "data" / "diving.db").string(); }

    // The Cup, then the Bowl added to it.
    void startSeason() const {
        // The Cup brings 2 stages and 2 divers, the Bowl 1 stage and 1 new diver: the 2 matches, 3
        // stages and 3 divers the later tests count from.
        const RunResult made = makedb({database(), "cup.csv"});
        // An ASSERT macro returns from the function it stands in, which therefore has to be void.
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
    // A first write replaces nothing, so this sentence lacks the .previous part that the Bowl's
    // has.
    EXPECT_EQ(made.out, database() +
                            ": added 1 match (2 stages) and 2 divers; it holds 1 match (2 stages) "
                            "and 2 divers\n");
    const RunResult added = makedb({"--add", database(), "bowl.csv"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    // Another spelling of a known diver is no error: the write goes through with exit code 0, and
    // the note stays apart from the summary on standard output.
    EXPECT_EQ(added.err,
              "bowl.csv: note: 1 name is taken as a diver's written another way (in letter case "
              "or spaces, with the same gender and country), and the spelling read first is "
              "kept: \"ZETA Ann\" as \"Zeta Ann\"\n");
    // The Bowl has two divers but adds one, as ZETA Ann is there already: 2 + 1 gives the 3 divers
    // held.
    EXPECT_EQ(added.out, database() +
                             ": added 1 match (1 stage) and 1 diver; it holds 2 matches (3 "
                             "stages) and 3 divers; the database it replaced is kept as " +
                             database() + ".previous\n");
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
    // Bowl was added after Cup, and Cup's Preliminary after its Final, yet both are listed first:
    // the order is by name and stage, not by row. The number is the stage's count of results.
    EXPECT_EQ(listed.out,
              "Bowl: Final 2\nCup: Preliminary 0, Semifinal 2, Final 1\nGala\\nNight: Final 0\n");
    EXPECT_EQ(listed.err, "");
}

TEST_F(Season, AddingAMatchTwiceIsOneLineAndWritesNothing) {
    startSeason();
    // Whole bytes are compared, so a change that leaves the rows alike would show too.
    const std::string before = readBytes(sandbox.databaseFile());
    const RunResult again = makedb({"--add", database(), "cup.csv"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "cup.csv:2: Cup is in " + database() +
                             " already: --update replaces it\nvexo-makedb: nothing written; " +
                             database() + " is as it was\n");
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(readBytes(sandbox.databaseFile()), before);
}

TEST_F(Season, UpdateReplacesEveryStageOfTheMatchAndTheDiverWhoseNameWasWrongGoes) {
    startSeason();
    sandbox.writeFile("cup-corrected.csv", resultsHeader +
                                               "Cup,Semifinal,1,30.00,Zeta,Ann,F,AAA\n"
                                               "Cup,Semifinal,2,25.00,Roe,Anna,F,CAN\n"
                                               "Cup,Final,1,20.50,Zeta,Ann,F,AAA\n");
    // Roe Anna does not fold to Roe Ann, so she is a new diver; Roe Ann, with results in the Cup
    // alone, goes, and the count stays 3.
    const RunResult updated = makedb({"--update", database(), "cup-corrected.csv"});
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    EXPECT_EQ(updated.err, "");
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
    // The counts are those from before the update. Had the old results stayed beside the new ones,
    // they would be Semifinal 4 and Final 2.
    EXPECT_EQ(makedb({"--list", database()}).out, "Bowl: Final 2\nCup: Semifinal 2, Final 1\n");
}

TEST_F(Season, RemoveTakesTheMatchAndOnlyTheDiversWithNoOtherResult) {
    startSeason();
    const RunResult removed = makedb({"--remove", database(), "BOWL"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.err, "");
    // Doe Jane has results in the Bowl alone and goes, while Zeta Ann keeps her Cup results: 3
    // divers become 2.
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
    // The earlier --add left a .previous too, holding the Cup alone. Seeing the Bowl here shows
    // that the removal replaced that copy with the state right before itself.
    EXPECT_EQ(makedb({"--list", database()}).out, "Bowl: Final 2\nCup: Semifinal 2, Final 1\n");
}

TEST_F(Season, ListOfADatabaseVexoCannotAnswerFromGivesTheCheckAndFails) {
    // This is a readable database with a player table, but the table has only an id and there are
    // no matches or scores.
    executeSql(sandbox.folder() / "other.db", "CREATE TABLE player (id INTEGER);");
    const RunResult listed = makedb({"--list", "other.db"});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_NE(listed.err.find("Error: "), std::string::npos) << listed.err;
}

}  // namespace
}  // namespace Vexo::testing
