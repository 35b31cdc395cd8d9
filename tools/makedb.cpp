// Builds a database from SQL scripts: vexo-makedb OUTPUT.db SCRIPT.sql...
//
// The scripts run in a fresh file next to OUTPUT, which replaces OUTPUT only when every
// script has run, so a failed build never leaves half a database behind.

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool readFile(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

bool runScripts(const std::string& databaseFile, int count, char* scripts[]) {
    sqlite3* database = nullptr;
    if (sqlite3_open(databaseFile.c_str(), &database) != SQLITE_OK) {
        std::cerr << "vexo-makedb: " << databaseFile << ": " << sqlite3_errmsg(database) << '\n';
        sqlite3_close(database);
        return false;
    }
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        std::string sql;
        if (!readFile(scripts[i], sql)) {
            std::cerr << "vexo-makedb: cannot read " << scripts[i] << '\n';
            ok = false;
        } else if (char* message = nullptr;
                   sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::cerr << "vexo-makedb: " << scripts[i] << ": " << message << '\n';
            sqlite3_free(message);
            ok = false;
        }
    }
    return sqlite3_close(database) == SQLITE_OK && ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::cerr << "usage: vexo-makedb OUTPUT.db SCRIPT.sql...\n";
        return 2;
    }
    const std::string output = argv[1];
    const std::string building = output + ".building";
    std::remove(building.c_str());
    if (!runScripts(building, argc - 2, argv + 2)) {
        std::remove(building.c_str());
        return 1;
    }
    std::remove(output.c_str());
    if (std::rename(building.c_str(), output.c_str()) != 0) {
        std::cerr << "vexo-makedb: cannot replace " << output << '\n';
        std::remove(building.c_str());
        return 1;
    }
    return 0;
}
