#pragma once

// vexo-makedb --check: whether vexo can answer every command from a database made elsewhere.

#include <ostream>
#include <string>
#include <vector>

struct sqlite3;

namespace Vexo::makedb {

// Opens the file read-only and writes to `out`, one plain sentence a line, what it finds of
// everything vexo relies on: the tables, the columns read by position or by name, the values
// the queries compare, and the indexes. True when vexo can answer every command from the file,
// warnings or not.
bool checkDatabase(const std::string& path, std::ostream& out);

// The same for a database open already (in a read transaction, say, so that what is checked is
// what is read next), named `name` in the sentences.
bool checkDatabase(sqlite3* connection, const std::string& name, std::ostream& out);

// What --check finds of the ids vexo-makedb gives new rows (player.id, Match.match_id,
// Score.score_id): one sentence for each column that holds a value that is no integer, saying
// what vexo makes of it and what to change. --add adds to no such table.
std::vector<std::string> idsThatAreNoIntegers(sqlite3* connection);

}  // namespace Vexo::makedb
