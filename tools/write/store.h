#pragma once

// The database being built, as the place where the rows of results files go: vexo's tables,
// made when the database has none of them; in memory, who has a result in the stages read
// last, the stages read before them put aside in a temporary table so that the rule's memory
// stays small however long the files are; and a temporary table of the divers whose results a
// removed stage took with it.

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "read/results.h"
#include "sqlite/makedb_sqlite.h"

namespace Vexo::makedb {

// The ids a table's new rows get: one above the largest integer in its id column, and on from
// there. When the largest is the largest a 64-bit integer can be, no id is left, and taking one
// throws SqlError naming the column.
class IdSequence {
public:
    IdSequence(const char* tableName, const char* columnName)
        : table(tableName), column(columnName) {}

    // Counts on from the table as it is now.
    void restart(sqlite3* database);
    sqlite3_int64 take();

private:
    const char* table;
    const char* column;
    // The largest id in the column, or given since.
    sqlite3_int64 largest = 0;
};

class DatabaseStore final : public ResultsStore {
public:
    explicit DatabaseStore(sqlite3* connection) : database(connection) {}

    // Tells the reader what the database holds already, for --add: its stages and its
    // competitors. Its results are read here stage by stage, as the files come to them.
    void loadExisting(ResultsReader& reader);

    // The rows of every file from the first after a commit go in one transaction: a commit
    // writes out the pages the rows touched, which for many small files would cost more than
    // their rows.
    void beginFile() override;
    void endFile() override;
    // Commits the rows read since the last commit: before a script, which may begin a
    // transaction of its own, and after the last file.
    void commit();
    std::int64_t addStage(const std::string& matchName, const std::string& matchType) override;
    std::int64_t addCompetitor(const Competitor& competitor) override;
    std::optional<Place> addResult(std::int64_t stage, const std::string& fullName,
                                   std::int32_t rank, const std::string& score,
                                   const Place& place) override;
    std::optional<Place> findResult(std::int64_t stage, const std::string& fullName) override;
    void removeStage(const std::string& foldedName, const std::string& stage) override;
    void renameMatch(const std::string& foldedName, const std::string& name) override;
    // Every stage of the match, as removeStage takes one; for --remove.
    void removeMatch(const std::string& foldedName);

    // For --update, once every file is read: each diver the files write otherwise takes the
    // files' spelling, gender and country where the run replaced every result the diver had
    // (a note each). Where the diver keeps results in matches the run did not touch, another
    // spelling is a note and the database's stays, and another gender or country is a fault
    // naming those matches.
    void settleCorrections(const std::vector<Correction>& corrections,
                           std::vector<std::string>& faults, std::vector<std::string>& notes);

    // The divers who had a result in a stage removed and have none now go too, by id; how many
    // went. Divers who had no result before stay: the database is theirs to keep as it was. A
    // name that two divers share stays with both, since the results do not say whose they were.
    std::int64_t removeDiversLeftWithoutResults();

private:
    // Who has a result in one stage, and where it was read.
    using StageResults = std::unordered_map<std::string, Place>;
    // A Score row not yet written.
    struct PendingScore {
        std::int64_t stage = 0;
        std::string fullName;
        std::int32_t rank = 0;
        std::string score;
        sqlite3_int64 id = 0;
    };

    void prepareStatements();
    void startTracking();
    // For each diver of the corrections who keeps results the database had, the stages that
    // hold them ("the Semifinal and Final of Cup").
    std::map<std::string, std::string> stagesKept(const std::vector<Correction>& corrections);
    // The stage of the match, or with none every stage of it, out of the database.
    void removeStages(const std::string& foldedName, const std::optional<std::string>& stage);
    // The stage's results, held from here on: put aside before, or in the database, or none.
    StageResults& resultsOf(std::int64_t stage);
    // A new entry for the stage's results, the stage held longest put aside to make room.
    StageResults& hold(std::int64_t stage);
    void putAside(std::int64_t stage, const StageResults& results);
    void readPutAside(std::int64_t stage, StageResults& results);
    // What is held of the stages is dropped, as their rows are deleted.
    void forgetStages(const std::vector<std::int64_t>& stages);
    // The pending Score rows written, before anything reads Score or ends the transaction.
    void writePendingScores();

    sqlite3* database;
    bool tracking = false;
    bool inTransaction = false;
    Statement insertMatch;
    Statement insertPlayer;
    // Several Score rows to a statement: a statement's run costs about as much as its rows.
    // One statement for each power of two up to the most, so that a file's last rows too go
    // in a few statements.
    static constexpr std::size_t scoresPerStatement = 64;
    std::array<Statement, 7> insertScores;
    Statement selectStageResults;
    Statement selectPutAside;
    Statement insertPutAside;
    // The stages whose results are held, in the order they were first held; a stage's rows come
    // together in a file, so a few hundred held answer nearly every row.
    static constexpr std::size_t stagesHeld = 256;
    std::unordered_map<std::int64_t, StageResults> held;
    std::deque<std::int64_t> heldOrder;
    std::vector<PendingScore> pending;
    // The stages this run added: the results of any other stage are the database's.
    std::vector<std::int64_t> stagesAdded;
    // The ids the next new rows get.
    IdSequence nextMatch{"Match", "match_id"};
    IdSequence nextPlayer{"player", "id"};
    IdSequence nextScore{"Score", "score_id"};
    bool scoreIds = false;
};

}  // namespace Vexo::makedb
