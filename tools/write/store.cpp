#include "write/store.h"

#include <limits>

#include "schema_sql.h"

namespace Vexo::makedb {

namespace {

// Who has a result in which stage, and where it was read. A temporary table: it goes with the
// connection, and never into the database. `file` is -1 for a result the database held already.
constexpr const char trackingTable[] =
    "PRAGMA temp_store = FILE;"
    "CREATE TEMP TABLE IF NOT EXISTS makedb_results_seen ("
    " match_id INTEGER, player_name TEXT, file INTEGER, line INTEGER,"
    " PRIMARY KEY (match_id, player_name)) WITHOUT ROWID;"
    "CREATE TEMP TABLE IF NOT EXISTS makedb_divers_left ("
    " player_name TEXT PRIMARY KEY) WITHOUT ROWID";

// The Match rows of the match vexo answers by a folded name: SQLite's lower() folds ASCII
// letters alone, as vexo's own query does.
constexpr const char stagesNamed[] = "SELECT match_id FROM main.Match WHERE lower(match_name) = ?1";

sqlite3_int64 toInteger(const std::optional<std::string>& text) {
    return text ? std::stoll(*text) : 0;
}

}  // namespace

// Given by the tool rather than left to SQLite, which gives one only to a column declared
// INTEGER PRIMARY KEY (an INT PRIMARY KEY stays NULL); values that are no integers are no ids
// to count from.
void IdSequence::restart(sqlite3* database) {
    const auto rows =
        queryRows(database, "SELECT max(CASE WHEN typeof(" + std::string(column) +
                                ") = 'integer' THEN " + column + " END) FROM " + table);
    largest = toInteger(rows.at(0).at(0));
}

sqlite3_int64 IdSequence::take() {
    if (largest == std::numeric_limits<sqlite3_int64>::max()) {
        throw SqlError("no id is left after the largest in " + std::string(table) + '.' + column +
                       ", " + std::to_string(largest) + ", to number a new row");
    }
    return ++largest;
}

void DatabaseStore::loadExisting(ResultsReader& reader) {
    for (const Row& row : queryRows(database,
                                    "SELECT match_id, match_name, match_type FROM Match"
                                    " ORDER BY match_id")) {
        reader.knowStage(toInteger(row[0]), row[1].value_or(""), row[2].value_or(""));
    }
    for (const Row& row :
         queryRows(database,
                   "SELECT id, last_name, first_name, gender, country_code FROM player"
                   " ORDER BY id")) {
        reader.knowCompetitor(toInteger(row[0]), {row[1].value_or(""), row[2].value_or(""),
                                                  row[3].value_or(""), row[4].value_or("")});
    }
    startTracking();
    execute(database,
            "INSERT OR IGNORE INTO temp.makedb_results_seen"
            " SELECT match_id, player_name, -1, 0 FROM main.Score");
}

void DatabaseStore::startTracking() {
    if (!tracking) {
        execute(database, trackingTable);
        tracking = true;
    }
}

void DatabaseStore::removeMatch(const std::string& foldedName) {
    startTracking();
    const std::string stages(stagesNamed);
    for (const std::string& statement :
         {"INSERT OR IGNORE INTO temp.makedb_divers_left SELECT player_name FROM main.Score"
          " WHERE player_name IS NOT NULL AND match_id IN (" +
              stages + ")",
          "DELETE FROM temp.makedb_results_seen WHERE match_id IN (" + stages + ")",
          "DELETE FROM main.Score WHERE match_id IN (" + stages + ")",
          // By the name itself: a Match row without an id is of the match too.
          std::string("DELETE FROM main.Match WHERE lower(match_name) = ?1")}) {
        const Statement removing = prepare(database, statement);
        bindParameter(database, removing.get(), 1, foldedName);
        run(database, removing.get());
    }
}

std::int64_t DatabaseStore::removeDiversLeftWithoutResults() {
    // Most writes remove no match, and the question below reads every result once.
    if (!tracking ||
        queryRows(database, "SELECT EXISTS (SELECT 1 FROM temp.makedb_divers_left)").at(0).at(0) ==
            "0") {
        return 0;
    }
    execute(database,
            "DELETE FROM main.player WHERE last_name || ' ' || first_name IN"
            " (SELECT player_name FROM temp.makedb_divers_left EXCEPT"
            "  SELECT player_name FROM main.Score)");
    const std::int64_t removed = sqlite3_changes64(database);
    execute(database, "DELETE FROM temp.makedb_divers_left");
    return removed;
}

void DatabaseStore::beginFile() {
    // A script before the results may have made the tables its own way (more columns, say).
    const auto tables = queryRows(database,
                                  "SELECT count(*) FROM main.sqlite_schema WHERE type = 'table'"
                                  " AND lower(name) IN ('player', 'match', 'score')");
    if (tables.at(0).at(0) == "0") {
        execute(database, schemaSql);
    }
    startTracking();
    execute(database, "BEGIN");
    // Prepared again for each file: a script between two files may have changed the tables.
    prepareStatements();
}

void DatabaseStore::endFile() {
    insertMatch.reset();
    insertPlayer.reset();
    insertScore.reset();
    insertSeen.reset();
    selectSeen.reset();
    execute(database, "COMMIT");
}

void DatabaseStore::prepareStatements() {
    nextMatch.restart(database);
    nextPlayer.restart(database);
    // score_id is no column vexo reads, and a table made elsewhere may have none.
    scoreIds = !queryRows(database,
                          "SELECT 1 FROM pragma_table_info('Score') WHERE lower(name) = 'score_id'")
                    .empty();
    if (scoreIds) {
        nextScore.restart(database);
    }
    insertMatch =
        prepare(database, "INSERT INTO Match (match_id, match_name, match_type) VALUES (?, ?, ?)");
    insertPlayer = prepare(database,
                           "INSERT INTO player (id, last_name, first_name, gender, country_code)"
                           " VALUES (?, ?, ?, ?, ?)");
    insertScore = prepare(database, scoreIds ? "INSERT INTO Score (match_id, player_name, rank,"
                                               " score_text, score_id) VALUES (?, ?, ?, ?, ?)"
                                             : "INSERT INTO Score (match_id, player_name, rank,"
                                               " score_text) VALUES (?, ?, ?, ?)");
    insertSeen = prepare(database,
                         "INSERT INTO temp.makedb_results_seen VALUES (?, ?, ?, ?)"
                         " ON CONFLICT DO NOTHING");
    selectSeen = prepare(database,
                         "SELECT file, line FROM temp.makedb_results_seen"
                         " WHERE match_id = ? AND player_name = ?");
}

std::int64_t DatabaseStore::addStage(const std::string& matchName, const std::string& matchType) {
    const sqlite3_int64 id = nextMatch.take();
    bindParameter(database, insertMatch.get(), 1, id);
    bindParameter(database, insertMatch.get(), 2, matchName);
    bindParameter(database, insertMatch.get(), 3, matchType);
    run(database, insertMatch.get());
    return id;
}

std::int64_t DatabaseStore::addCompetitor(const Competitor& competitor) {
    const sqlite3_int64 id = nextPlayer.take();
    bindParameter(database, insertPlayer.get(), 1, id);
    bindParameter(database, insertPlayer.get(), 2, competitor.lastName);
    bindParameter(database, insertPlayer.get(), 3, competitor.firstName);
    bindParameter(database, insertPlayer.get(), 4, competitor.gender);
    bindParameter(database, insertPlayer.get(), 5, competitor.countryCode);
    run(database, insertPlayer.get());
    return id;
}

std::optional<Place> DatabaseStore::addResult(std::int64_t stage, const std::string& fullName,
                                              std::int32_t rank, const std::string& score,
                                              const Place& place) {
    bindParameter(database, insertSeen.get(), 1, stage);
    bindParameter(database, insertSeen.get(), 2, fullName);
    bindParameter(
        database, insertSeen.get(), 3,
        place.file == Place::existing ? sqlite3_int64{-1} : static_cast<sqlite3_int64>(place.file));
    bindParameter(database, insertSeen.get(), 4, static_cast<sqlite3_int64>(place.line));
    run(database, insertSeen.get());
    if (sqlite3_changes(database) == 0) {
        return findResult(stage, fullName);
    }
    bindParameter(database, insertScore.get(), 1, stage);
    bindParameter(database, insertScore.get(), 2, fullName);
    bindParameter(database, insertScore.get(), 3, sqlite3_int64{rank});
    bindParameter(database, insertScore.get(), 4, score);
    if (scoreIds) {
        bindParameter(database, insertScore.get(), 5, nextScore.take());
    }
    run(database, insertScore.get());
    return std::nullopt;
}

std::optional<Place> DatabaseStore::findResult(std::int64_t stage, const std::string& fullName) {
    bindParameter(database, selectSeen.get(), 1, stage);
    bindParameter(database, selectSeen.get(), 2, fullName);
    std::optional<Place> found;
    const int status = sqlite3_step(selectSeen.get());
    if (status == SQLITE_ROW) {
        const sqlite3_int64 file = sqlite3_column_int64(selectSeen.get(), 0);
        found = Place{file < 0 ? Place::existing : static_cast<std::size_t>(file),
                      static_cast<std::size_t>(sqlite3_column_int64(selectSeen.get(), 1))};
    }
    sqlite3_reset(selectSeen.get());
    if (status != SQLITE_ROW && status != SQLITE_DONE) {
        throw SqlError(sqlite3_errmsg(database));
    }
    return found;
}

}  // namespace Vexo::makedb
