// Makes the inputs of the benchmarks: large databases with the sample schema, command files, and
// the sqlite3-shell scripts that produce the same answers as a command file.
//
//   vexo-bench-generate database OUT.db SCHEMA.sql PLAYERS MATCHES COMPETITORS
//       PLAYERS competitors in `player`; MATCHES named matches of three stages each, every stage
//       with the same COMPETITORS competitors (drawn from the players), ranked 1..COMPETITORS.
//   vexo-bench-generate match-commands OUT.txt MATCHES COUNT
//       COUNT distinct match names of such a database, spread evenly over it, each asked plain
//       and then in detail.
//   vexo-bench-generate repeat-commands OUT.txt LINES DISTINCT NAME...
//       LINES lines cycling through DISTINCT distinct commands: "players", then plain and
//       detailed results of the given match names, each name also in other letter cases.
//   vexo-bench-generate results-csv OUT.csv MATCHES COMPETITORS
//       A results file for vexo-makedb: MATCHES named matches of three stages of 20 competitors
//       each (60 rows a match), drawn from COMPETITORS competitors with accented names, each
//       with one gender and country, scores with two decimals.
//   vexo-bench-generate peer-script COMMANDS.txt OUT.sql
//       One SELECT per command line for the sqlite3 shell, in list mode, that prints exactly what
//       vexo answers to that line (for matches that have rows: the shell has no "N/A").
//
// Everything is deterministic: the same arguments give the same bytes.

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: tiny, fast and the same on every platform, unlike the standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

private:
    std::uint64_t state;
};

constexpr const char* syllables[] = {"ka",  "lo", "mi",  "ra",  "sen", "tor", "vi",  "dan",
                                     "bel", "qu", "zha", "har", "wen", "ost", "rin", "mar",
                                     "che", "gu", "pel", "sta", "ni",  "do",  "lev", "ash"};
constexpr const char* firstNames[] = {
    "Ilya",     "Kai",      "Chong",   "Patrick", "Troy",   "Yahel", "Ethan", "Illia",
    "Chris",    "Ken",      "Javi",    "Yevgeny", "Minxia", "Zi",    "Laura", "Tania",
    "Sharleen", "Jennifer", "Cassidy", "Anna",    "Tom",    "Maria", "Jun",   "Oleg",
    "Sofia",    "Pedro",    "Hana",    "Lars",    "Mei",    "Noah"};
constexpr const char* countries[] = {
    "AUS", "AUT", "BRA", "CAN", "CHN", "COL", "CUB", "CZE", "ESP", "FIN", "FRA", "GBR", "GER",
    "GRE", "HUN", "IND", "ITA", "JPN", "KOR", "MAS", "MEX", "NED", "NOR", "NZL", "POL", "PRK",
    "RSA", "RUS", "SWE", "SUI", "UKR", "USA", "VEN", "EGY", "ARG", "BEL", "DEN", "IRL", "ISR"};
constexpr const char* stages[] = {"Preliminary", "Semifinal", "Final"};

template <typename T, std::size_t n>
const char* pick(Random& random, T (&list)[n]) {
    return list[random.below(n)];
}

std::string lastName(Random& random) {
    std::string name;
    const std::size_t parts = 2 + random.below(2);
    for (std::size_t i = 0; i < parts; ++i) {
        name += pick(random, syllables);
    }
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

// The names of a generated database's matches, shared by the database and its command files.
std::string matchName(std::size_t index) {
    char text[64];
    std::snprintf(text, sizeof text, "%s 3m Springboard Meet %06zu",
                  index % 2 == 0 ? "Men's" : "Women's", index + 1);
    return text;
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

struct Statement {
    sqlite3_stmt* handle = nullptr;
    Statement(sqlite3* database, const char* sql) {
        if (sqlite3_prepare_v2(database, sql, -1, &handle, nullptr) != SQLITE_OK) {
            std::cerr << "vexo-bench-generate: " << sqlite3_errmsg(database) << '\n';
            std::exit(1);
        }
    }
    ~Statement() { sqlite3_finalize(handle); }
    void run(sqlite3* database) {
        if (sqlite3_step(handle) != SQLITE_DONE) {
            std::cerr << "vexo-bench-generate: " << sqlite3_errmsg(database) << '\n';
            std::exit(1);
        }
        sqlite3_reset(handle);
    }
};

void exec(sqlite3* database, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::cerr << "vexo-bench-generate: " << (message ? message : "?") << '\n';
        std::exit(1);
    }
}

struct Person {
    std::string last;
    std::string first;
};

int makeDatabase(const std::string& out, const std::string& schemaPath, std::size_t playerCount,
                 std::size_t matchCount, std::size_t competitors) {
    std::string schema;
    if (!readFile(schemaPath, schema)) {
        std::cerr << "vexo-bench-generate: cannot read " << schemaPath << '\n';
        return 1;
    }
    if (competitors > playerCount) {
        std::cerr << "vexo-bench-generate: more competitors per stage than players\n";
        return 1;
    }
    // Built beside the target and renamed at the end, so a half-made database never stays.
    const std::string building = out + ".building";
    std::filesystem::remove(building);
    sqlite3* database = nullptr;
    if (sqlite3_open(building.c_str(), &database) != SQLITE_OK) {
        std::cerr << "vexo-bench-generate: " << sqlite3_errmsg(database) << '\n';
        return 1;
    }
    exec(database, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
    exec(database, schema);
    exec(database, "BEGIN");

    Random random(20120731);
    std::vector<Person> people;
    people.reserve(playerCount);
    {
        Statement insert(database,
                         "INSERT INTO player (id, last_name, first_name, gender, country_code)"
                         " VALUES (?, ?, ?, ?, ?)");
        for (std::size_t id = 1; id <= playerCount; ++id) {
            Person person{lastName(random), pick(random, firstNames)};
            sqlite3_bind_int64(insert.handle, 1, static_cast<sqlite3_int64>(id));
            sqlite3_bind_text(insert.handle, 2, person.last.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert.handle, 3, person.first.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert.handle, 4, random.below(2) == 0 ? "M" : "F", -1,
                              SQLITE_STATIC);
            sqlite3_bind_text(insert.handle, 5, pick(random, countries), -1, SQLITE_STATIC);
            insert.run(database);
            people.push_back(std::move(person));
        }
    }
    {
        Statement insertMatch(
            database, "INSERT INTO Match (match_id, match_name, match_type) VALUES (?, ?, ?)");
        Statement insertScore(database,
                              "INSERT INTO Score (match_id, player_name, rank, score_text)"
                              " VALUES (?, ?, ?, ?)");
        std::vector<std::string> field;
        std::vector<int> ranks(competitors);
        for (std::size_t match = 0; match < matchCount; ++match) {
            // The same competitors in every stage, as the detailed report pairs them by name;
            // full names are distinct within a match.
            field.clear();
            std::set<std::string> taken;
            while (field.size() < competitors) {
                const Person& person = people[random.below(people.size())];
                std::string full = person.last + " " + person.first;
                if (taken.insert(full).second) {
                    field.push_back(std::move(full));
                }
            }
            const std::string name = matchName(match);
            for (std::size_t stage = 0; stage < 3; ++stage) {
                const auto matchId = static_cast<sqlite3_int64>(match * 3 + stage + 1);
                sqlite3_bind_int64(insertMatch.handle, 1, matchId);
                sqlite3_bind_text(insertMatch.handle, 2, name.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(insertMatch.handle, 3, stages[stage], -1, SQLITE_STATIC);
                insertMatch.run(database);
                std::iota(ranks.begin(), ranks.end(), 1);
                for (std::size_t i = ranks.size(); i > 1; --i) {
                    std::swap(ranks[i - 1], ranks[random.below(i)]);
                }
                for (std::size_t i = 0; i < competitors; ++i) {
                    char score[16];
                    std::snprintf(
                        score, sizeof score, "%.2f",
                        560.0 - ranks[i] * 4.5 - static_cast<double>(random.below(400)) / 100);
                    sqlite3_bind_int64(insertScore.handle, 1, matchId);
                    sqlite3_bind_text(insertScore.handle, 2, field[i].c_str(), -1, SQLITE_STATIC);
                    sqlite3_bind_int(insertScore.handle, 3, ranks[i]);
                    sqlite3_bind_text(insertScore.handle, 4, score, -1, SQLITE_TRANSIENT);
                    insertScore.run(database);
                }
            }
        }
    }
    // No ANALYZE: the planner then sees what it sees in a database made from the schema alone.
    exec(database, "COMMIT");
    if (sqlite3_close(database) != SQLITE_OK) {
        std::cerr << "vexo-bench-generate: cannot close " << building << '\n';
        return 1;
    }
    std::filesystem::rename(building, out);
    return 0;
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

int makeMatchCommands(const std::string& out, std::size_t matchCount, std::size_t count) {
    if (count == 0 || count > matchCount) {
        std::cerr << "vexo-bench-generate: COUNT must be between 1 and MATCHES\n";
        return 1;
    }
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = matchName(i * matchCount / count);
        text += "result " + name + "\n";
        text += "result " + name + " detail\n";
    }
    return writeText(out, text) ? 0 : 1;
}

// The name with the case of its letters flipped where `variant` has a one bit: distinct
// variants are distinct texts (so distinct cache entries) that find the same match.
std::string caseVariant(const std::string& name, std::size_t variant) {
    std::string text = name;
    std::size_t bit = 0;
    for (char& c : text) {
        if (std::isalpha(static_cast<unsigned char>(c)) == 0) {
            continue;
        }
        if (((variant >> bit++) & 1U) != 0) {
            c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) != 0
                                      ? std::toupper(static_cast<unsigned char>(c))
                                      : std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return text;
}

int makeRepeatCommands(const std::string& out, std::size_t lines, std::size_t distinct,
                       const std::vector<std::string>& names) {
    if (names.empty() || distinct == 0) {
        std::cerr << "vexo-bench-generate: need at least one match name and one command\n";
        return 1;
    }
    std::vector<std::string> commands{"players"};
    for (std::size_t variant = 0; commands.size() < distinct; ++variant) {
        for (const std::string& name : names) {
            for (const char* suffix : {"", " detail"}) {
                if (commands.size() < distinct) {
                    commands.push_back("result " + caseVariant(name, variant) + suffix);
                }
            }
        }
    }
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += commands[i % commands.size()];
        text += '\n';
    }
    return writeText(out, text) ? 0 : 1;
}

std::string sqlLiteral(std::string_view text) {
    std::string literal = "'";
    for (const char c : text) {
        literal += c;
        if (c == '\'') {
            literal += '\'';
        }
    }
    return literal + "'";
}

// Each SELECT yields one row per report block; list mode ends every row with a line feed, so
// each row is its block without the last line feed. Kept on one line each: the shell then
// never has to re-scan a long multi-line statement for its end.
std::string peerStatement(std::string_view line) {
    constexpr std::string_view prefix = "result ";
    constexpr std::string_view suffix = " detail";
    if (line == "players") {
        return "SELECT 'Full Name:' || last_name || ' ' || first_name || char(10) || 'Gender:' ||"
               " gender || char(10) || 'Country:' || country_code || char(10) || '-----'"
               " FROM player ORDER BY country_code ASC, last_name ASC;";
    }
    if (!line.starts_with(prefix) || line.size() == prefix.size() ||
        (line.size() == prefix.size() + suffix.size() && line.ends_with(suffix))) {
        return "SELECT 'Error' || char(10) || '-----';";
    }
    const bool detailed = line.size() >= prefix.size() + suffix.size() && line.ends_with(suffix);
    std::string_view name = line.substr(prefix.size());
    if (detailed) {
        name.remove_suffix(suffix.size());
    }
    const std::string match = sqlLiteral(name);
    if (!detailed) {
        return "SELECT 'Full Name:' || player_name || char(10) || 'Rank:' || rank || char(10) ||"
               " 'Score:' || score_text || char(10) || '-----'"
               " FROM Match LEFT JOIN Score ON Match.match_id = Score.match_id"
               " WHERE lower(match_name) = lower(" +
               match + ") AND match_type = 'Final';";
    }
    return "WITH"
           " Final AS (SELECT player_name, rank AS final_rank, score_text AS Final_Score"
           " FROM Match LEFT JOIN Score ON Match.match_id = Score.match_id"
           " WHERE lower(match_name) = lower(" +
           match +
           ") AND match_type = 'Final'),"
           " Preliminary AS (SELECT player_name, rank AS preliminary_rank,"
           " score_text AS Preliminary_Score"
           " FROM Match LEFT JOIN Score ON Match.match_id = Score.match_id"
           " WHERE lower(match_name) = lower(" +
           match +
           ") AND match_type = 'Preliminary'),"
           " SemiFinal AS (SELECT player_name, rank AS semifinal_rank, score_text AS "
           "SemiFinal_Score"
           " FROM Match LEFT JOIN Score ON Match.match_id = Score.match_id"
           " WHERE lower(match_name) = lower(" +
           match +
           ") AND match_type = 'Semifinal'),"
           " AllPlayers AS (SELECT player_name FROM Final UNION SELECT player_name FROM Preliminary"
           " UNION SELECT player_name FROM SemiFinal)"
           " SELECT 'Full Name:' || COALESCE(F.player_name, P.player_name, S.player_name) ||"
           " char(10) || 'Rank:' || COALESCE(P.preliminary_rank, '*') || ' | ' ||"
           " COALESCE(S.semifinal_rank, '*') || ' | ' || COALESCE(F.final_rank, '*') ||"
           " char(10) || 'Preliminary Score:' || COALESCE(P.Preliminary_Score, '*') ||"
           " char(10) || 'Semifinal Score:' || COALESCE(S.SemiFinal_Score, '*') ||"
           " char(10) || 'Final Score:' || COALESCE(F.Final_Score, '*') || char(10) || '-----'"
           " FROM AllPlayers A"
           " LEFT JOIN Final F ON F.player_name = A.player_name"
           " LEFT JOIN Preliminary P ON P.player_name = A.player_name"
           " LEFT JOIN SemiFinal S ON S.player_name = A.player_name"
           " ORDER BY COALESCE(P.preliminary_rank, S.semifinal_rank, F.final_rank) ASC;";
}

int makePeerScript(const std::string& commandsPath, const std::string& out) {
    std::ifstream commands(commandsPath, std::ios::binary);
    if (!commands) {
        std::cerr << "vexo-bench-generate: cannot read " << commandsPath << '\n';
        return 1;
    }
    std::string text;
    std::string line;
    while (std::getline(commands, line)) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        text += peerStatement(line);
        text += '\n';
    }
    return writeText(out, text) ? 0 : 1;
}

std::size_t number(const char* text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') {
        std::cerr << "vexo-bench-generate: not a number: " << text << '\n';
        std::exit(2);
    }
    return static_cast<std::size_t>(value);
}

// Syllables of the results file's names, some of them with the accents of real entry lists.
constexpr const char* accentedSyllables[] = {"sán", "chez", "mül", "ler", "ø",   "str", "çe",
                                             "lik", "dvo",  "řák", "ñe",  "ta",  "jö",  "rg",
                                             "ka",  "lo",   "mi",  "ra",  "sen", "tor"};

int makeResultsCsv(const std::string& out, std::size_t matchCount, std::size_t competitorCount) {
    constexpr std::size_t perStage = 20;
    if (competitorCount < perStage) {
        std::cerr << "vexo-bench-generate: fewer competitors than a stage holds\n";
        return 1;
    }
    Random random(20260714);
    struct Entrant {
        std::string last;
        std::string first;
        const char* country;
    };
    // Two pools, men and women, each name "last first" once over both, so that no two
    // competitors write one name.
    std::vector<Entrant> pools[2];
    std::set<std::string> names;
    for (std::size_t i = 0; names.size() < competitorCount; ++i) {
        std::string last;
        const std::size_t parts = 2 + random.below(3);
        for (std::size_t part = 0; part < parts; ++part) {
            last += pick(random, accentedSyllables);
        }
        last[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(last[0])));
        Entrant entrant{last, pick(random, firstNames), pick(random, countries)};
        if (names.insert(entrant.last + " " + entrant.first).second) {
            pools[i % 2].push_back(std::move(entrant));
        }
    }
    std::ofstream file(out, std::ios::binary);
    file << "match_name,stage,rank,score,last_name,first_name,gender,country_code\n";
    std::vector<std::size_t> field;
    for (std::size_t match = 0; match < matchCount; ++match) {
        const std::vector<Entrant>& pool = pools[match % 2];
        const char* gender = match % 2 == 0 ? "M" : "F";
        field.clear();
        std::set<std::size_t> taken;
        while (field.size() < perStage && field.size() < pool.size()) {
            const std::size_t who = random.below(pool.size());
            if (taken.insert(who).second) {
                field.push_back(who);
            }
        }
        const std::string name = matchName(match);
        for (std::size_t stage = 0; stage < 3; ++stage) {
            for (std::size_t rank = 1; rank <= field.size(); ++rank) {
                const Entrant& entrant = pool[field[rank - 1]];
                const std::size_t hundredths = 60000 - rank * 1500 + random.below(1000);
                char score[32];
                std::snprintf(score, sizeof score, "%zu.%02zu", hundredths / 100, hundredths % 100);
                file << name << ',' << stages[stage] << ',' << rank << ',' << score << ','
                     << entrant.last << ',' << entrant.first << ',' << gender << ','
                     << entrant.country << '\n';
            }
        }
    }
    return file ? 0 : 1;
}

int usage() {
    std::cerr
        << "usage: vexo-bench-generate database OUT.db SCHEMA.sql PLAYERS MATCHES COMPETITORS\n"
           "       vexo-bench-generate match-commands OUT.txt MATCHES COUNT\n"
           "       vexo-bench-generate repeat-commands OUT.txt LINES DISTINCT NAME...\n"
           "       vexo-bench-generate results-csv OUT.csv MATCHES COMPETITORS\n"
           "       vexo-bench-generate peer-script COMMANDS.txt OUT.sql\n";
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 6 && args[0] == "database") {
        return makeDatabase(args[1], args[2], number(argv[4]), number(argv[5]), number(argv[6]));
    }
    if (args.size() == 4 && args[0] == "match-commands") {
        return makeMatchCommands(args[1], number(argv[3]), number(argv[4]));
    }
    if (args.size() >= 5 && args[0] == "repeat-commands") {
        return makeRepeatCommands(args[1], number(argv[3]), number(argv[4]),
                                  {args.begin() + 4, args.end()});
    }
    if (args.size() == 4 && args[0] == "results-csv") {
        return makeResultsCsv(args[1], number(argv[3]), number(argv[4]));
    }
    if (args.size() == 3 && args[0] == "peer-script") {
        return makePeerScript(args[1], args[2]);
    }
    return usage();
}
