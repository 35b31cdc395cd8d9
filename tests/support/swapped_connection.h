#pragma once

// A connection of the test's own in place of the process-wide one, for the in-process tests of
// what the program does with its database.

#include <utility>

#include "db/database.h"

namespace Vexo::testing {

// Puts `replacement` in place of the process-wide connection while it lives.
class SwappedConnection {
public:
    explicit SwappedConnection(Connection replacement)
        : database(getDatabase()), saved(std::move(database->connection)) {
        database->connection = std::move(replacement);
    }
    ~SwappedConnection() { database->connection = std::move(saved); }
    SwappedConnection(const SwappedConnection&) = delete;
    SwappedConnection& operator=(const SwappedConnection&) = delete;

private:
    Database* database;
    Connection saved;
};

}  // namespace Vexo::testing
