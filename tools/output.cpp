/*
 * Gets a database path ready for a new file and manages the file that will go there. SQLite finds
 * a journal or write-ahead log by the database's name, so one left over could be applied to a
 * different file put at that path. Recovery therefore lets SQLite settle the old companions, and a
 * file being built starts with none. A building file is deleted with its companions on destruction
 * unless its replacement succeeded.
 */
#include "output.h"

#include <sqlite3.h>

#include <cstdio>

#include "platform/files.h"
#include "platform/platform.h"
#include "text.h"

namespace Vexo::makedb {

std::vector<std::string> companionsOf(const std::string& database) {
    return {database + "-journal", database + "-wal"};
}

std::optional<std::string> companionLeft(const std::string& database) {
    for (const std::string& companion : companionsOf(database)) {
        if (platform::fileKind(companion) != platform::FileKind::missing) {
            return companion;
        }
    }
    return std::nullopt;
}

// Gives nothing when no companion remains, otherwise the sentence that says why the output cannot
// be replaced.
std::optional<std::string> recoverOldDatabase(const std::string& output) {
    for (const std::string& companion : companionsOf(output)) {
        if (platform::fileKind(companion) == platform::FileKind::other) {
            return escaped(companion) + " is not a regular file";
        }
    }
    if (!companionLeft(output)) {
        return std::nullopt;
    }
    std::string failure;
    try {
        const Connection old = openDatabase(output, SQLITE_OPEN_READWRITE);
        // Opening alone reads nothing; this first read makes SQLite roll back a hot journal or
        // recover the log. The connection closes with the try block, before the companions are
        // looked for again.
        queryRows(old.get(), "SELECT count(*) FROM sqlite_schema");
        const std::string journal = output + "-journal";
        if (platform::fileKind(journal) == platform::FileKind::regular) {
            // A journal that is left after the read is no hot one: its writer died before its
            // header was written, and SQLite never plays it back. Holding the write lock shows
            // that no writer is at work on it now, and then it can go, as SQLite's own next
            // commit would remove it.
            execute(old.get(), "BEGIN IMMEDIATE");
            platform::removeFile(journal);
            execute(old.get(), "ROLLBACK");
        }
    } catch (const SqlError& error) {
        failure = error.what();
    }
    if (const std::optional<std::string> left = companionLeft(output)) {
        return escaped(*left) + " is still beside " + escaped(output) +
               " after SQLite's recovery (" +
               (failure.empty() ? "another program has the database open"
                                : "SQLite: " + escaped(failure)) +
               "), and would be applied to the new database";
    }
    return std::nullopt;
}

// False only when BEGIN IMMEDIATE finds the database busy. Any other failure gives true with no
// new lock held, so true does not prove that there is one.
bool WriteLock::take(const std::string& database) {
    try {
        Connection opened = openDatabase(database, SQLITE_OPEN_READWRITE);
        const int status =
            sqlite3_exec(opened.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (status == SQLITE_BUSY) {
            return false;
        }
        if (status == SQLITE_OK) {
            held = std::move(opened);
        }
    } catch (const SqlError&) {
    }
    return true;
}

// Does nothing when no lock is held, so a repeated call is harmless.
void WriteLock::release() {
    if (held) {
        sqlite3_exec(held.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        held.reset();
    }
}

BuildingFile::~BuildingFile() {
    if (!placed) {
        removeAll();
    }
}

// Leftovers of the same name go first; a companion that could not be removed makes this fail.
bool BuildingFile::create() {
    removeAll();
    return !companionLeft(name) && platform::createNewFile(name);
}

bool BuildingFile::replace(const std::string& output) {
    // Flushed before the rename, so the output never names unwritten data. If either step fails,
    // placed stays false and the destructor cleans up.
    placed = platform::flushFile(name) && platform::replaceFile(name, output);
    return placed;
}

void BuildingFile::removeAll() const {
    platform::removeFile(name);
    for (const std::string& companion : companionsOf(name)) {
        platform::removeFile(companion);
    }
}

}  // namespace Vexo::makedb
