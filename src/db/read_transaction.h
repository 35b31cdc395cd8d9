#pragma once

// The run's one read transaction: every query of a run reads the committed state of the first.

namespace Vexo {

struct Database;

// Whether this build's SQLite can keep a read transaction's state to begin again in it
// (sqlite3_snapshot_get and sqlite3_snapshot_open, which only a build with
// SQLITE_ENABLE_SNAPSHOT has).
extern const bool keepsSnapshots;

// Said by every query of a run after a failure ended the run's read transaction and another
// program committed since: its answer would come from a newer state than the run's earlier
// answers.
inline constexpr const char* databaseChangedMessage =
    "the database changed after the failure above, so this query was not run";

// Makes sure that the run's read transaction is open, so that all the queries of a run read one
// committed state of the database, however a results system writes to it meanwhile. A failed
// statement may end the transaction (SQLite rolls back on running out of memory, an I/O error, a
// full disk), and the next query then begins again here: in the same state where the snapshot
// of it can be opened again, otherwise only when PRAGMA data_version says that nothing was
// committed since the run's first read. Where it was, the database's refusal says so to every
// later query. The transaction takes its lock at its first read: a run that asks nothing of the
// database never begins one and locks nothing.
void beginReading(Database& database);

// A query answered from the transaction that is open: its state is the run's from now on.
void keepAnsweredState(Database& database);

// The process-wide database, opened from databasePath on the first call and never again, with
// the run's read transaction begun (beginReading) on every call.
Database* getDatabase();

// Ends the run's read transaction, where a query began one; the connection stays open. Until
// then a writer in rollback-journal mode waits for this run to commit, so the run calls it
// once its last query is done, before it writes the answer.
void finishReading();

}  // namespace Vexo
