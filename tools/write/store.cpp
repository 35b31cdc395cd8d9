#include "write/store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <tuple>

#include "read/results_text.h"

#include "schema_sql.h"

namespace Vexo::makedb {

namespace {

// The divers whose results a removed match took, and the results of the stages put aside. Both
// temporary: they go with the connection, and never into the database. The stages go in at the
// table's end and are seldom read back, so that a small cache serves; it is set after
// temp_store, which opens the temporary database afresh with SQLite's own cache size.
constexpr const char trackingTable[] =
    "PRAGMA temp_store = FILE; PRAGMA temp.cache_size = -1024;"
    "CREATE TEMP TABLE IF NOT EXISTS makedb_divers_left ("
    " player_name TEXT PRIMARY KEY) WITHOUT ROWID;"
    "CREATE TEMP TABLE IF NOT EXISTS makedb_stages_put_aside ("
    " match_id INTEGER PRIMARY KEY, results BLOB NOT NULL)";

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

// A stage's results put aside as one blob: per diver the name's length, the name, and the
// place's file and line, each number in 7-bit groups, the last with its high bit clear (the
// blob never leaves the run, and most numbers take one byte or two).
void appendNumber(std::string& to, std::uint64_t value) {
    for (; value >= 0x80; value >>= 7) {
        to += static_cast<char>((value & 0x7F) | 0x80);
    }
    to += static_cast<char>(value);
}

std::uint64_t takeNumber(std::string_view& from) {
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(from.front());
        from.remove_prefix(1);
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (byte < 0x80) {
            return value;
        }
    }
}

std::string scoreValues(std::size_t rows, bool scoreIds) {
    std::string sql = scoreIds ? "INSERT INTO Score (match_id, player_name, rank, score_text,"
                                 " score_id) VALUES "
                               : "INSERT INTO Score (match_id, player_name, rank, score_text)"
                                 " VALUES ";
    for (std::size_t row = 0; row < rows; ++row) {
        sql += row == 0 ? "" : ", ";
        sql += scoreIds ? "(?, ?, ?, ?, ?)" : "(?, ?, ?, ?)";
    }
    return sql;
}

}  // namespace

// Given by the tool rather than left to SQLite, which gives one only to a column declared
// INTEGER PRIMARY KEY (an INT PRIMARY KEY stays NULL); values that are no integers are no ids
// to count from.
void IdSequence::restart(sqlite3* database) {
    // Ordered rather than max(): on an INTEGER PRIMARY KEY, or an indexed column, SQLite reads
    // the largest from the end of the b-tree instead of every row, which a build of many files
    // asks once a file.
    const std::string id(column);
    const auto rows =
        queryRows(database, "SELECT " + id + " FROM " + table + " WHERE typeof(" + id +
                                ") = 'integer' ORDER BY " + id + " DESC LIMIT 1");
    largest = rows.empty() ? 0 : toInteger(rows.front().at(0));
}

sqlite3_int64 IdSequence::take() {
    if (largest == std::numeric_limits<sqlite3_int64>::max()) {
        throw SqlError("no id is left after the largest in " + std::string(table) + '.' + column +
                       ", " + std::to_string(largest) + ", to number a new row");
    }
    return ++largest;
}

void DatabaseStore::loadExisting(ResultsReader& reader) {
    writePendingScores();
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
    // A script since the stages were first held may have given them results: those are the
    // database's now, as a stage read back from it has.
    for (auto& [stage, results] : held) {
        for (const Row& row : queryRows(database,
                                        "SELECT player_name FROM main.Score WHERE match_id = ?"
                                        " AND player_name IS NOT NULL",
                                        {std::to_string(stage)})) {
            results.try_emplace(*row[0], Place{Place::existing, 0});
        }
    }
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
    writePendingScores();
    // ?2 is NULL for every stage of the match.
    const std::string named = std::string(stagesNamed) + " AND (?2 IS NULL OR match_type = ?2)";
    const auto bound = [&](const std::string& sql) {
        Statement statement = prepare(database, sql);
        bindParameter(database, statement.get(), 1, foldedName);
        if (stage) {
            bindParameter(database, statement.get(), 2, *stage);
        }
        return statement;
    };
    const Statement selecting = bound(named);
    std::vector<std::int64_t> stages;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(selecting.get())) == SQLITE_ROW) {
        if (sqlite3_column_type(selecting.get(), 0) != SQLITE_NULL) {
            stages.push_back(sqlite3_column_int64(selecting.get(), 0));
        }
    }
    if (status != SQLITE_DONE) {
        throw SqlError(sqlite3_errmsg(database));
    }
    forgetStages(stages);
    for (const std::string& statement :
         {"INSERT OR IGNORE INTO temp.makedb_divers_left SELECT player_name FROM main.Score"
          " WHERE player_name IS NOT NULL AND match_id IN (" +
              named + ")",
          "DELETE FROM main.Score WHERE match_id IN (" + named + ")",
          // By the name itself: a Match row without an id is of the match too.
          std::string("DELETE FROM main.Match WHERE lower(match_name) = ?1"
                      " AND (?2 IS NULL OR match_type = ?2)")}) {
        run(database, bound(statement).get());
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
    writePendingScores();
    // Each diver's matches, each with its stages in the order of a competition. The stages the
    // run added hold the files' results; those of every other stage are the database's.
    std::map<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>> kept;
    std::sort(stagesAdded.begin(), stagesAdded.end());
    for (const Row& row :
         queryRows(database,
                   "SELECT DISTINCT s.player_name, m.match_name, m.match_type, m.match_id"
                   " FROM main.Score s JOIN main.Match m USING (match_id)"
                   " WHERE s.player_name IN (SELECT player_name FROM temp.makedb_corrected)"
                   " ORDER BY lower(m.match_name), m.match_name, m.match_type = 'Final',"
                   " m.match_type = 'Semifinal', m.match_type")) {
        if (std::binary_search(stagesAdded.begin(), stagesAdded.end(), toInteger(row[3]))) {
            continue;
        }
        const std::string match = row[1].value_or("");
        const std::string type = row[2].value_or("");
        auto& matches = kept[row[0].value_or("")];
        if (matches.empty() || matches.back().first != match) {
            matches.emplace_back(match, std::vector<std::string>());
        }
        // Two Match rows of one stage, as a database made elsewhere may hold, name it once.
        if (std::vector<std::string>& types = matches.back().second;
            types.empty() || types.back() != type) {
            types.push_back(type);
        }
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
    // The files' rows first, in their own transaction; then one for the corrections, as for
    // the rows of many files: a season's worth of corrections is one write.
    commit();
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
    writePendingScores();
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
    if (inTransaction) {
        return;
    }
    // A script before the results may have made the tables its own way (more columns, say).
    const auto tables = queryRows(database,
                                  "SELECT count(*) FROM main.sqlite_schema WHERE type = 'table'"
                                  " AND lower(name) IN ('player', 'match', 'score')");
    if (tables.at(0).at(0) == "0") {
        execute(database, schemaSql);
    }
    startTracking();
    execute(database, "BEGIN");
    inTransaction = true;
    // Prepared again after each commit: a script after it may have changed the tables.
    prepareStatements();
}

void DatabaseStore::endFile() {
    writePendingScores();
}

void DatabaseStore::commit() {
    writePendingScores();
    if (!inTransaction) {
        return;
    }
    for (Statement* statement :
         {&insertMatch, &insertPlayer, &selectStageResults, &selectPutAside, &insertPutAside}) {
        statement->reset();
    }
    for (Statement& statement : insertScores) {
        statement.reset();
    }
    execute(database, "COMMIT");
    inTransaction = false;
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
    for (std::size_t size = 0; size < insertScores.size(); ++size) {
        insertScores[size] = prepare(database, scoreValues(std::size_t{1} << size, scoreIds));
    }
    selectStageResults = prepare(database,
                                 "SELECT player_name FROM main.Score"
                                 " WHERE match_id = ? AND player_name IS NOT NULL");
    selectPutAside =
        prepare(database, "SELECT results FROM temp.makedb_stages_put_aside WHERE match_id = ?");
    insertPutAside =
        prepare(database, "INSERT OR REPLACE INTO temp.makedb_stages_put_aside VALUES (?, ?)");
}

std::int64_t DatabaseStore::addStage(const std::string& matchName, const std::string& matchType) {
    const sqlite3_int64 id = nextMatch.take();
    bindParameter(database, insertMatch.get(), 1, id);
    bindParameter(database, insertMatch.get(), 2, matchName);
    bindParameter(database, insertMatch.get(), 3, matchType);
    run(database, insertMatch.get());
    hold(id);
    stagesAdded.push_back(id);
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
    const auto [entry, added] = resultsOf(stage).try_emplace(fullName, place);
    if (!added) {
        return entry->second;
    }
    pending.push_back({stage, fullName, rank, score, scoreIds ? nextScore.take() : 0});
    if (pending.size() == scoresPerStatement) {
        writePendingScores();
    }
    return std::nullopt;
}

std::optional<Place> DatabaseStore::findResult(std::int64_t stage, const std::string& fullName) {
    const StageResults& results = resultsOf(stage);
    if (const auto found = results.find(fullName); found != results.end()) {
        return found->second;
    }
    return std::nullopt;
}

DatabaseStore::StageResults& DatabaseStore::hold(std::int64_t stage) {
    if (held.size() == stagesHeld) {
        const std::int64_t oldest = heldOrder.front();
        putAside(oldest, held.at(oldest));
        held.erase(oldest);
        heldOrder.pop_front();
    }
    heldOrder.push_back(stage);
    return held[stage];
}

DatabaseStore::StageResults& DatabaseStore::resultsOf(std::int64_t stage) {
    if (const auto found = held.find(stage); found != held.end()) {
        return found->second;
    }
    writePendingScores();
    StageResults& results = hold(stage);
    readPutAside(stage, results);
    // What the database held of the stage before this run (or a script put there).
    bindParameter(database, selectStageResults.get(), 1, sqlite3_int64{stage});
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(selectStageResults.get())) == SQLITE_ROW) {
        const auto* const name =
            reinterpret_cast<const char*>(sqlite3_column_text(selectStageResults.get(), 0));
        results.try_emplace(std::string(name, static_cast<std::size_t>(sqlite3_column_bytes(
                                                  selectStageResults.get(), 0))),
                            Place{Place::existing, 0});
    }
    sqlite3_reset(selectStageResults.get());
    if (status != SQLITE_DONE) {
        throw SqlError(sqlite3_errmsg(database));
    }
    return results;
}

void DatabaseStore::readPutAside(std::int64_t stage, StageResults& results) {
    sqlite3_stmt* const select = selectPutAside.get();
    bindParameter(database, select, 1, sqlite3_int64{stage});
    if (sqlite3_step(select) == SQLITE_ROW) {
        std::string_view blob(static_cast<const char*>(sqlite3_column_blob(select, 0)),
                              static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
        while (!blob.empty()) {
            const auto size = static_cast<std::size_t>(takeNumber(blob));
            std::string name(blob.substr(0, size));
            blob.remove_prefix(size);
            const auto file = static_cast<std::size_t>(takeNumber(blob)) - 1;
            const auto line = static_cast<std::size_t>(takeNumber(blob));
            results.try_emplace(std::move(name), Place{file, line});
        }
    }
    if (sqlite3_reset(select) != SQLITE_OK) {
        throw SqlError(sqlite3_errmsg(database));
    }
}

void DatabaseStore::putAside(std::int64_t stage, const StageResults& results) {
    std::string blob;
    // Each name with three numbers of a byte or two.
    blob.reserve(results.size() * 16);
    for (const auto& [name, place] : results) {
        appendNumber(blob, name.size());
        blob += name;
        // The database's place, the largest number, as 0.
        appendNumber(blob, place.file + 1);
        appendNumber(blob, place.line);
    }
    bindParameter(database, insertPutAside.get(), 1, sqlite3_int64{stage});
    if (sqlite3_bind_blob64(insertPutAside.get(), 2, blob.data(), blob.size(), SQLITE_STATIC) !=
        SQLITE_OK) {
        throw SqlError(sqlite3_errmsg(database));
    }
    run(database, insertPutAside.get());
}

void DatabaseStore::forgetStages(const std::vector<std::int64_t>& stages) {
    for (const std::int64_t stage : stages) {
        held.erase(stage);
        std::erase(heldOrder, stage);
    }
    if (tracking && !stages.empty()) {
        std::string ids;
        for (const std::int64_t stage : stages) {
            ids += (ids.empty() ? "" : ", ") + std::to_string(stage);
        }
        execute(database,
                "DELETE FROM temp.makedb_stages_put_aside WHERE match_id IN (" + ids + ")");
    }
}

void DatabaseStore::writePendingScores() {
    static_assert(std::size_t{1} << (std::tuple_size_v<decltype(insertScores)> - 1) ==
                  scoresPerStatement);
    const int columns = scoreIds ? 5 : 4;
    for (std::size_t done = 0; done < pending.size();) {
        // The largest statement that the rows left fill.
        std::size_t size = insertScores.size() - 1;
        while ((std::size_t{1} << size) > pending.size() - done) {
            --size;
        }
        sqlite3_stmt* const statement = insertScores[size].get();
        for (std::size_t row = 0; row < (std::size_t{1} << size); ++row) {
            const PendingScore& score = pending[done + row];
            const int first = static_cast<int>(row) * columns;
            bindParameter(database, statement, first + 1, sqlite3_int64{score.stage});
            bindParameter(database, statement, first + 2, score.fullName);
            bindParameter(database, statement, first + 3, sqlite3_int64{score.rank});
            bindParameter(database, statement, first + 4, score.score);
            if (scoreIds) {
                bindParameter(database, statement, first + 5, score.id);
            }
        }
        run(database, statement);
        done += std::size_t{1} << size;
    }
    pending.clear();
}

}  // namespace Vexo::makedb
