#pragma once

// The database being built, as the place where the rows of results files go: vexo's tables,
// made when the database has none of them, and beside them a temporary table of who has a
// result in which stage, which keeps that rule's memory on disk however long the files are,
// and one of the divers whose results a removed match took with it.

#include <sqlite3.h>

#include <map>
#include <optional>
#include <string>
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

    // Tells the reader what the database holds already, for --add: its stages, its competitors,
    // and (here) its results.
    void loadExisting(ResultsReader& reader);

    void beginFile() override;
    void endFile() override;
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
    void prepareStatements();
    void startTracking();
    // For each diver of the corrections who keeps results the database had, the stages that
    // hold them ("the Semifinal and Final of Cup").
    std::map<std::string, std::string> stagesKept(const std::vector<Correction>& corrections);
    // The stage of the match, or with none every stage of it, out of the database.
    void removeStages(const std::string& foldedName, const std::optional<std::string>& stage);

    sqlite3* database;
    bool tracking = false;
    Statement insertMatch;
    Statement insertPlayer;
    Statement insertScore;
    Statement insertSeen;
    Statement selectSeen;
    // The ids the next new rows get.
    IdSequence nextMatch{"Match", "match_id"};
    IdSequence nextPlayer{"player", "id"};
    IdSequence nextScore{"Score", "score_id"};
    bool scoreIds = false;
};

}  // namespace Vexo::makedb
