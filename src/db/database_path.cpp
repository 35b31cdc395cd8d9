/*
 * Derives the database's location from the executable's and lists the files that belong to a
 * database. The path is worked out once per process and kept in a static string; the file lists
 * are built anew on each call.
 */
#include "db/database_path.h"

#include "platform/files.h"
#include "platform/platform.h"

namespace Vexo {

std::string databasePathFor(std::string_view executablePath, char separator) {
    // Cuts the executable's name off at the last separator: with '/', "/opt/app/vexo" gives
    // "/opt/app/src/data/diving.db".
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
    // Static, so that the returned pointer stays valid after the call.
    static const std::string path = buildDatabasePath(platform::executablePath);
    return path.c_str();
}

// Filled during static initialization: an initializer in another source file may still read null
// here.
const char* const databasePath = buildDatabasePath();

std::vector<std::string> companionFiles(const std::string& file) {
    std::vector<std::string> files;
    files.reserve(companionSuffixes.size());
    for (const std::string_view suffix : companionSuffixes) {
        files.push_back(file + std::string(suffix));
    }
    return files;
}

std::vector<std::string> databaseFiles(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    const std::string file = platform::databaseFileName(path);
    // The order matters: openDatabase takes the database from index 0 and its -wal from index 2,
    // so the -wal suffix must stay second in companionSuffixes.
    std::vector<std::string> files{file};
    for (std::string& companion : companionFiles(file)) {
        files.push_back(std::move(companion));
    }
    return files;
}

}  // namespace Vexo
