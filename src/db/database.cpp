#include "db/database.h"

#include <sqlite3.h>

#include <optional>

#include "log/log.h"
#include "platform/platform.h"

namespace Vexo {

std::string databasePathFor(std::string_view executablePath, char separator) {
    std::string path(executablePath.substr(0, executablePath.rfind(separator)));
    for (const char* part : {"src", "data", "diving.db"}) {
        path += separator;
        path += part;
    }
    return path;
}

std::string buildDatabasePath(
    const std::function<std::optional<std::string>()>& executablePathLookup) {
    if (const std::optional<std::string> executable = executablePathLookup()) {
        return databasePathFor(*executable, platform::pathSeparator);
    }
    return {};
}

const char* buildDatabasePath() {
    static const std::string path = buildDatabasePath(platform::executablePath);
    return path.c_str();
}

const char* const databasePath = buildDatabasePath();

Database openDatabase(const char* path) {
    // Everything runs on the one main thread, so SQLite's locking around every call buys
    // nothing. The setting only takes before SQLite's first use; after that it is refused and
    // changes nothing.
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    Database database;
    if (sqlite3_open(path, &database.connection) != SQLITE_OK) {
        logError(std::string("Can't open database: ") + sqlite3_errmsg(database.connection));
        sqlite3_close(database.connection);
        database.connection = nullptr;
    }
    return database;
}

Database* getDatabase() {
    // Never destroyed: the connection stays open until the process ends.
    static auto* const database = new Database(openDatabase(databasePath));
    return database;
}

}  // namespace Vexo
