#pragma once

// The databases and answers that the end-to-end tests share, so that every file builds its
// fixtures from the same tables and the same names, spelled as the program's data spells them
// (the Score table names a competitor by last name, then first name).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace Vexo::testing {

// The three tables as the program reads them. Without NOT NULL and without a key on player, so
// that a fixture can hold the NULLs and the repeated ids that real data may carry.
inline const std::string playerTable =
    "CREATE TABLE player (id INTEGER, last_name TEXT, first_name TEXT, gender TEXT,"
    " country_code TEXT);";
inline const std::string matchTables =
    "CREATE TABLE Match (match_id INTEGER PRIMARY KEY, match_name TEXT, match_type TEXT);"
    "CREATE TABLE Score (score_id INTEGER PRIMARY KEY, match_id INTEGER, player_name TEXT,"
    " rank INTEGER, score_text TEXT);";

// The smallest database with one of everything: one competitor, and one match, "Cup", whose
// final she won; with the answers to "players" and to "result Cup".
inline const std::string oneCompetitorSql =
    playerTable + matchTables +
    "INSERT INTO player (id, last_name, first_name, gender, country_code)"
    " VALUES (1, 'Zeta', 'Ann', 'F', 'AAA');"
    "INSERT INTO Match (match_id, match_name, match_type) VALUES (1, 'Cup', 'Final');"
    "INSERT INTO Score (score_id, match_id, player_name, rank, score_text)"
    " VALUES (1, 1, 'Zeta Ann', 1, '20.00');";
inline const std::string oneCompetitorPlayers =
    "Full Name:Zeta Ann\nGender:F\nCountry:AAA\n-----\n";
inline const std::string oneCompetitorCup = "Full Name:Zeta Ann\nRank:1\nScore:20.00\n-----\n";

// A small season kept in results files, as a results office adds its events one by one: the
// competitor above in the Cup (two stages) and in the Bowl, whose file writes her surname in
// capitals as the international federation does.
inline const std::string resultsHeader =
    "match_name,stage,rank,score,last_name,first_name,gender,country_code\n";
inline const std::string seasonCup = resultsHeader +
                                     "Cup,Semifinal,1,30.00,Zeta,Ann,F,AAA\n"
                                     "Cup,Semifinal,2,25.00,Roe,Ann,F,CAN\n"
                                     "Cup,Final,1,20.00,Zeta,Ann,F,AAA\n";
inline const std::string seasonBowl = resultsHeader +
                                      "Bowl,Final,1,18.00,ZETA,Ann,F,AAA\n"
                                      "Bowl,Final,2,15.00,Doe,Jane,F,USA\n";

// The two fixed answers.
inline const std::string errorBlock = "Error\n-----\n";
inline const std::string notAvailable = "N/A\n-----\n";

// What a write of `database` may have left beside it besides the copy it keeps of the old one:
// building files and their journals, the lock file.
inline std::vector<std::string> leftBeside(const std::filesystem::path& database) {
    const std::string name = database.filename().string();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(database.parent_path())) {
        const std::string found = entry.path().filename().string();
        if (found.starts_with(name + ".") && found != name + ".previous") {
            left.push_back(found);
        }
    }
    std::sort(left.begin(), left.end());
    return left;
}

}  // namespace Vexo::testing
