#include "write/store.h"

#include <limits>
#include <map>
#include <tuple>

#include "read/results_text.h"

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

// What the files change of a diver: each field as they write it ("country_code \"AUT\""),
// with the database's value ("\"AUS\"").
std::vector<std::pair<std::string, std::string>> changesOf(const Competitor& before,
                                                           const Competitor& after) {
    std::vector<std::pair<std::string, std::string>> changes;
    if (after.fullName() != before.fullName()) {
        changes.emplace_back("spelling " + quoteValue(after.fullName()),
                             quoteValue(before.fullName()));
    }
    for (const auto& [column, value, was] :
         {std::tuple{"gender", after.gender, before.gender},
          std::tuple{"country_code", after.countryCode, before.countryCode}}) {
        if (value != was) {
            changes.emplace_back(std::string(column) + ' ' + quoteValue(value), quoteValue(was));
        }
    }
    return changes;
}

// A diver of the corrections who keeps results in `stages`, which the run does not replace: a
// spelling of the diver is the database's, and another gender or country a fault.
void keepDiver(const Correction& correction,
               const std::vector<std::pair<std::string, std::string>>& changes,
               const std::string& stages, std::vector<std::string>& faults,
               std::vector<std::string>& notes) {
    const std::string wasNamed = correction.before.fullName();
    const std::string named = correction.after.fullName();
    const std::string where = " in " + stages + ", which this run does not replace";
    if (named != wasNamed) {
        notes.push_back(correction.where + ": note: " + quoteValue(named) + " is taken as " +
                        quoteValue(wasNamed) + ' ' + correction.there +
                        ", whose spelling stays: the diver keeps results" + where);
        return;
    }
    std::vector<std::string> fields;
    std::vector<std::string> held;
    fields.reserve(changes.size());
    held.reserve(changes.size());
    for (const auto& [field, was] : changes) {
        fields.push_back(field);
        held.push_back(was);
    }
    faults.push_back(correction.where + ": " + joined(fields, " and ") + " for " +
                     escaped(wasNamed) + ", who has " + joined(held, " and ") + ' ' +
                     correction.there + " and keeps results" + where +
                     ": give their corrected files too");
}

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

void DatabaseStore::removeStages(const std::string& foldedName,
                                 const std::optional<std::string>& stage) {
    startTracking();
    // ?2 is NULL for every stage of the match.
    const std::string stages = std::string(stagesNamed) + " AND (?2 IS NULL OR match_type = ?2)";
    for (const std::string& statement :
         {"INSERT OR IGNORE INTO temp.makedb_divers_left SELECT player_name FROM main.Score"
          " WHERE player_name IS NOT NULL AND match_id IN (" +
              stages + ")",
          "DELETE FROM temp.makedb_results_seen WHERE match_id IN (" + stages + ")",
          "DELETE FROM main.Score WHERE match_id IN (" + stages + ")",
          // By the name itself: a Match row without an id is of the match too.
          std::string("DELETE FROM main.Match WHERE lower(match_name) = ?1"
                      " AND (?2 IS NULL OR match_type = ?2)")}) {
        const Statement removing = prepare(database, statement);
        bindParameter(database, removing.get(), 1, foldedName);
        if (stage) {
            bindParameter(database, removing.get(), 2, *stage);
        }
        run(database, removing.get());
    }
}

void DatabaseStore::removeStage(const std::string& foldedName, const std::string& stage) {
    removeStages(foldedName, stage);
}

void DatabaseStore::removeMatch(const std::string& foldedName) {
    removeStages(foldedName, std::nullopt);
}

void DatabaseStore::renameMatch(const std::string& foldedName, const std::string& name) {
    const Statement renaming = prepare(database,
                                       "UPDATE main.Match SET match_name = ?2"
                                       " WHERE lower(match_name) = ?1 AND match_name IS NOT ?2");
    bindParameter(database, renaming.get(), 1, foldedName);
    bindParameter(database, renaming.get(), 2, name);
    run(database, renaming.get());
}

std::map<std::string, std::string> DatabaseStore::stagesKept(
    const std::vector<Correction>& corrections) {
    // One reading of the results for all of the divers.
    execute(database,
            "CREATE TEMP TABLE IF NOT EXISTS makedb_corrected (player_name TEXT PRIMARY KEY)"
            " WITHOUT ROWID;"
            "DELETE FROM temp.makedb_corrected");
    const Statement naming =
        prepare(database, "INSERT OR IGNORE INTO temp.makedb_corrected VALUES (?)");
    for (const Correction& correction : corrections) {
        // Bound, not copied: the name lives until the statement is stepped.
        const std::string name = correction.before.fullName();
        bindParameter(database, naming.get(), 1, name);
        run(database, naming.get());
    }
    // Each diver's matches, each with its stages in the order of a competition.
    std::map<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>> kept;
    for (const Row& row :
         queryRows(database,
                   "SELECT DISTINCT seen.player_name, m.match_name, m.match_type"
                   " FROM temp.makedb_results_seen seen JOIN main.Match m USING (match_id)"
                   " WHERE seen.file = -1 AND seen.player_name IN"
                   " (SELECT player_name FROM temp.makedb_corrected)"
                   " ORDER BY lower(m.match_name), m.match_name, m.match_type = 'Final',"
                   " m.match_type = 'Semifinal'")) {
        auto& matches = kept[row[0].value_or("")];
        if (matches.empty() || matches.back().first != row[1].value_or("")) {
            matches.emplace_back(row[1].value_or(""), std::vector<std::string>());
        }
        matches.back().second.push_back(row[2].value_or(""));
    }
    std::map<std::string, std::string> described;
    for (const auto& [name, matches] : kept) {
        std::vector<std::string> stages;
        stages.reserve(matches.size());
        for (const auto& [match, types] : matches) {
            stages.push_back("the " + joined(types, " and ") + " of " + escaped(match));
        }
        described[name] = joined(stages, " and ");
    }
    return described;
}

void DatabaseStore::settleCorrections(const std::vector<Correction>& corrections,
                                      std::vector<std::string>& faults,
                                      std::vector<std::string>& notes) {
    if (corrections.empty()) {
        return;
    }
    // One transaction, as a file's rows are: a season's worth of corrections is one write.
    execute(database, "BEGIN");
    const std::map<std::string, std::string> kept = stagesKept(corrections);
    const Statement updating = prepare(database,
                                       "UPDATE main.player SET last_name = ?, first_name = ?,"
                                       " gender = ?, country_code = ? WHERE id = ?");
    // The results take the new spellings in one reading of them, however many there are.
    execute(database,
            "CREATE TEMP TABLE IF NOT EXISTS makedb_respelt (was TEXT PRIMARY KEY, now TEXT)"
            " WITHOUT ROWID;"
            "DELETE FROM temp.makedb_respelt");
    const Statement respelling =
        prepare(database, "INSERT OR IGNORE INTO temp.makedb_respelt VALUES (?, ?)");
    for (const Correction& correction : corrections) {
        const Competitor& after = correction.after;
        const std::string wasNamed = correction.before.fullName();
        const std::string named = after.fullName();
        const std::vector<std::pair<std::string, std::string>> changes =
            changesOf(correction.before, after);
        if (const auto keeping = kept.find(wasNamed); keeping != kept.end()) {
            keepDiver(correction, changes, keeping->second, faults, notes);
            continue;
        }
        bindParameter(database, updating.get(), 1, after.lastName);
        bindParameter(database, updating.get(), 2, after.firstName);
        bindParameter(database, updating.get(), 3, after.gender);
        bindParameter(database, updating.get(), 4, after.countryCode);
        bindParameter(database, updating.get(), 5, sqlite3_int64{correction.id});
        run(database, updating.get());
        if (named != wasNamed) {
            bindParameter(database, respelling.get(), 1, wasNamed);
            bindParameter(database, respelling.get(), 2, named);
            run(database, respelling.get());
        }
        std::vector<std::string> changed;
        changed.reserve(changes.size());
        for (const auto& [field, was] : changes) {
            changed.push_back(field + " for " + was);
        }
        notes.push_back(correction.where + ": note: " + escaped(wasNamed) + ' ' + correction.there +
                        " takes the files' " + joined(changed, " and ") +
                        ": this run replaces every result the diver had");
    }
    execute(database,
            "UPDATE main.Score SET player_name ="
            " (SELECT now FROM temp.makedb_respelt WHERE was = player_name)"
            " WHERE player_name IN (SELECT was FROM temp.makedb_respelt)");
    execute(database, "COMMIT");
}

std::int64_t DatabaseStore::removeDiversLeftWithoutResults() {
    // Most writes remove no stage, and the question below reads every result once.
    if (!tracking ||
        queryRows(database, "SELECT EXISTS (SELECT 1 FROM temp.makedb_divers_left)").at(0).at(0) ==
            "0") {
        return 0;
    }
    // Score names a diver by "last first" alone: a name only one diver writes is that diver's.
    execute(database,
            "DELETE FROM main.player WHERE id IN"
            " (SELECT min(p.id) FROM main.player p JOIN"
            "  (SELECT player_name FROM temp.makedb_divers_left EXCEPT"
            "   SELECT player_name FROM main.Score) gone"
            "  ON p.last_name || ' ' || p.first_name = gone.player_name"
            "  GROUP BY gone.player_name HAVING count(*) = 1)");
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
