#pragma once

// vexo-makedb --check: whether vexo can answer every command from a database made elsewhere.

#include <ostream>
#include <string>

namespace Vexo::makedb {

// Opens the file read-only and writes to `out`, one plain sentence a line, what it finds of
// everything vexo relies on: the tables, the columns read by position or by name, the values
// the queries compare, and the indexes. True when vexo can answer every command from the file,
// warnings or not.
bool checkDatabase(const std::string& path, std::ostream& out);

}  // namespace Vexo::makedb
