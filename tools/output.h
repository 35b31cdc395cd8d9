#pragma once

// The place of the database that vexo-makedb writes: what another program's writer may have
// left beside an old database there, the old database's write lock while the new one is
// built, and the new file beside it until it takes the old one's place.

#include <optional>
#include <string>
#include <vector>

#include "sql.h"

namespace Vexo::makedb {

// The journal and the write-ahead log: the companions SQLite would apply to whatever file is
// at the database's name when it next opens it.
std::vector<std::string> companionsOf(const std::string& database);

// The first companion of the database that is there, if any.
std::optional<std::string> companionLeft(const std::string& database);

// A journal or WAL beside an old database would be rolled back or replayed onto the new file
// put in its place. SQLite itself finishes what a writer that died left: opening the database
// and reading rolls a hot journal back into it, and closing it checkpoints the WAL and removes
// it. Gives why the new file cannot go in when a companion is still there afterwards.
std::optional<std::string> recoverOldDatabase(const std::string& output);

// The old database's write lock, held while the new one is built so that no other program's
// commit to it goes missing when the new file takes its place (readers go on reading). Let go
// just before that, when closing the connection lets SQLite tidy its WAL away.
class WriteLock {
public:
    // Nothing is held where the old file is no database at all; false when another program
    // holds the lock for longer than the wait for it.
    bool take(const std::string& database);
    void release();

private:
    Connection held;
};

// The new database while it is built: OUTPUT.building, made afresh (never a file or link that
// was there), and removed with its companions unless it took OUTPUT's place.
class BuildingFile {
public:
    explicit BuildingFile(const std::string& output) : name(output + ".building") {}
    ~BuildingFile();
    BuildingFile(const BuildingFile&) = delete;
    BuildingFile& operator=(const BuildingFile&) = delete;

    const std::string& path() const { return name; }

    // False when what an earlier run left there cannot be cleared away.
    bool create();
    // Puts the file, synced, in the place of `output` in one step.
    bool replace(const std::string& output);

private:
    void removeAll() const;

    std::string name;
    bool placed = false;
};

}  // namespace Vexo::makedb
