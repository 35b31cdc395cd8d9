// vexo-makedb: builds vexo's database from results CSV files and SQL scripts, and checks a
// database made elsewhere.
//
//   vexo-makedb OUTPUT FILE...     every FILE in order: a results CSV (.csv) or an SQL script
//   vexo-makedb --check DATABASE   what vexo relies on in DATABASE, read-only
//
// Every results file is read and checked before anything is written, so a bad file is refused
// with all of its faults at once. The database is built in a fresh file next to OUTPUT, which
// replaces OUTPUT only when every input went in, so a failed build never leaves half a
// database behind.

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "results.h"
#include "schema_sql.h"
#include "sql.h"
#include "text.h"

namespace Vexo::makedb {

namespace {

constexpr const char usage[] =
    "Usage: vexo-makedb OUTPUT FILE...\n"
    "       vexo-makedb --check DATABASE\n"
    "       vexo-makedb --help | --version\n"
    "\n"
    "Builds the database OUTPUT for vexo from FILE..., taken in order: a results CSV (a name\n"
    "ending in .csv) is checked row by row and written into vexo's tables, which are made\n"
    "first when the database has none of them; any other FILE is an SQL script. A file with\n"
    "faults is refused whole, with one message per fault, and OUTPUT is left as it was.\n"
    "\n"
    "A results CSV has a header naming its columns, in any order: match_name, stage\n"
    "(Preliminary, Semifinal or Final), rank, score, last_name, first_name, gender and\n"
    "country_code; other columns are ignored.\n"
    "\n"
    "--check opens DATABASE read-only and says whether vexo can answer every command from it,\n"
    "and what to change where it cannot. Exit status 0 when it can, 1 when it cannot.\n";

struct Input {
    std::string name;
    std::string text;
    // The file's rows, for a results file: its place in Results::files.
    std::optional<std::size_t> results;
};

bool isResultsFile(std::string_view name) {
    if (name.size() < 4) {
        return false;
    }
    return foldAsciiCase(name.substr(name.size() - 4)) == ".csv";
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return content.str();
}

// Writes the rows of results files into the database, each competitor and each stage once,
// in order of first appearance, so that ids follow the files.
class ResultsWriter {
public:
    ResultsWriter(sqlite3* connection, const Results& results)
        : database(connection), gathered(results) {}

    void write(const std::vector<Result>& rows) {
        createTablesIfNone();
        execute(database, "BEGIN");
        const Statement addScore = prepare(
            database,
            "INSERT INTO Score (match_id, player_name, rank, score_text) VALUES (?, ?, ?, ?)");
        for (const Result& row : rows) {
            const sqlite3_int64 stage = stageId(row.stage);
            addCompetitor(row.competitor);
            bind(database, addScore.get(), 1, stage);
            bind(database, addScore.get(), 2, gathered.competitors[row.competitor].fullName());
            bind(database, addScore.get(), 3, static_cast<sqlite3_int64>(row.rank));
            bind(database, addScore.get(), 4, row.score);
            run(database, addScore.get());
        }
        execute(database, "COMMIT");
    }

private:
    // A script before the results may have made the tables its own way (more columns, say).
    void createTablesIfNone() {
        const auto tables = queryRows(database,
                                      "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"
                                      " AND lower(name) IN ('player', 'match', 'score')");
        if (tables.at(0).at(0) == "0") {
            execute(database, schemaSql);
        }
    }

    sqlite3_int64 stageId(std::size_t stage) {
        if (const auto known = stageIds.find(stage); known != stageIds.end()) {
            return known->second;
        }
        const Statement add =
            prepare(database, "INSERT INTO Match (match_name, match_type) VALUES (?, ?)");
        bind(database, add.get(), 1, gathered.stages[stage].matchName);
        bind(database, add.get(), 2, gathered.stages[stage].matchType);
        run(database, add.get());
        return stageIds[stage] = sqlite3_last_insert_rowid(database);
    }

    void addCompetitor(std::size_t competitor) {
        if (!writtenCompetitors.emplace(competitor, true).second) {
            return;
        }
        const Competitor& who = gathered.competitors[competitor];
        const Statement add = prepare(database,
                                      "INSERT INTO player (last_name, first_name, gender,"
                                      " country_code) VALUES (?, ?, ?, ?)");
        bind(database, add.get(), 1, who.lastName);
        bind(database, add.get(), 2, who.firstName);
        bind(database, add.get(), 3, who.gender);
        bind(database, add.get(), 4, who.countryCode);
        run(database, add.get());
    }

    sqlite3* database;
    const Results& gathered;
    std::map<std::size_t, sqlite3_int64> stageIds;
    std::map<std::size_t, bool> writtenCompetitors;
};

// Reads every input, and checks the results files. False, with the faults on standard error,
// when any file cannot be read or holds a fault.
bool readInputs(int count, char* names[], std::vector<Input>& inputs, ResultsReader& reader) {
    std::size_t faults = 0;
    for (int i = 0; i < count; ++i) {
        Input input{names[i], {}, std::nullopt};
        const std::optional<std::string> text = readFile(input.name);
        if (!text) {
            std::cerr << "vexo-makedb: cannot read " << input.name << '\n';
            ++faults;
            continue;
        }
        input.text = *text;
        if (isResultsFile(input.name)) {
            const std::vector<std::string> found = reader.read(input.name, input.text);
            for (const std::string& fault : found) {
                std::cerr << fault << '\n';
            }
            faults += found.size();
            if (found.empty()) {
                input.results = reader.results().files.size() - 1;
            }
            for (const std::string& remark : reader.takeRemarks()) {
                std::cerr << remark << '\n';
            }
        }
        inputs.push_back(std::move(input));
    }
    return faults == 0;
}

bool buildDatabase(const std::string& file, const std::vector<Input>& inputs,
                   const Results& results) {
    const Input* current = nullptr;
    try {
        const Connection connection =
            openDatabase(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ResultsWriter writer(connection.get(), results);
        for (const Input& input : inputs) {
            current = &input;
            if (input.results) {
                writer.write(results.files[*input.results]);
            } else {
                execute(connection.get(), input.text);
            }
        }
    } catch (const SqlError& error) {
        std::cerr << "vexo-makedb: " << (current != nullptr ? current->name : file) << ": "
                  << printable(error.what()) << '\n';
        return false;
    }
    return true;
}

int build(const std::string& output, int count, char* names[]) {
    std::vector<Input> inputs;
    ResultsReader reader;
    if (!readInputs(count, names, inputs, reader)) {
        std::cerr << "vexo-makedb: nothing written; " << output << " is as it was\n";
        return 1;
    }
    const std::string building = output + ".building";
    std::remove(building.c_str());
    if (!buildDatabase(building, inputs, reader.results())) {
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

}  // namespace

}  // namespace Vexo::makedb

int main(int argc, char* argv[]) {
    using namespace Vexo::makedb;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << usage;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "vexo-makedb " VEXO_VERSION "\n";
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
        return checkDatabase(argv[2], std::cout) ? 0 : 1;
    }
    if (argc < 3) {
        std::cerr << usage;
        return 2;
    }
    return build(argv[1], argc - 2, argv + 2);
}
