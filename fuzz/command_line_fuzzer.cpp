// The whole road of a command line on arbitrary bytes: the input is split into lines the way a
// command file is, every line goes through processCommandLine over a small fixture database,
// and the answer goes through the file sink into memory.
//
// Checked on every input:
// - every line adds exactly one element, and that element is the answer a small model of the
//   command language predicts for the fixture (byte for byte);
// - every element ends with the separator line;
// - the file sink writes exactly the elements, in order;
// - the same lines answered again (from the caches now) give the same bytes;
// - the database file is unchanged.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "command/parser.h"
#include "db/database.h"
#include "fuzz_support.h"
#include "report/output.h"

using namespace Vexo;

namespace {

// Three players, one match with two stages, one without a final, one whose name is not ASCII
// (only ASCII letters fold), and a final that has no scores at all.
constexpr const char* fixtureSql = R"sql(
CREATE TABLE player (id INTEGER PRIMARY KEY, last_name TEXT, first_name TEXT, gender TEXT,
                     country_code TEXT);
INSERT INTO player VALUES (1, 'Zeta', 'Ann', 'F', 'BBB'), (2, 'Alpha', 'Bo', 'M', 'BBB'),
                          (3, 'Mid', 'Cy', 'M', 'AAA');
CREATE TABLE Match (match_id INTEGER PRIMARY KEY, match_name TEXT, match_type TEXT);
INSERT INTO Match VALUES (1, 'Cup', 'Preliminary'), (2, 'Cup', 'Final'),
                         (3, 'Heats', 'Preliminary'), (4, 'Ünï Open', 'Final'),
                         (5, 'Empty', 'Final');
CREATE TABLE Score (score_id INTEGER PRIMARY KEY, match_id INTEGER, player_name TEXT,
                    rank INTEGER, score_text TEXT);
INSERT INTO Score VALUES (1, 1, 'Ann Zeta', 2, '10.50'), (2, 1, 'Bo Alpha', 1, '11.00'),
                         (3, 2, 'Ann Zeta', 1, '20.00'), (4, 2, 'Bo Alpha', 2, '19.00'),
                         (5, 3, 'Cy Mid', 1, '5.00'), (6, 4, 'Cy Mid', 3, '7.25');
)sql";

constexpr std::string_view playersAnswer =
    "Full Name:Mid Cy\nGender:M\nCountry:AAA\n-----\n"
    "Full Name:Alpha Bo\nGender:M\nCountry:BBB\n-----\n"
    "Full Name:Zeta Ann\nGender:F\nCountry:BBB\n-----\n";

struct MatchAnswers {
    std::string_view plain;
    std::string_view detail;
};

// Keyed by the stored name with its ASCII letters in lower case.
const std::map<std::string, MatchAnswers, std::less<>> matchAnswers = {
    {"cup",
     {"Full Name:Ann Zeta\nRank:1\nScore:20.00\n-----\n"
      "Full Name:Bo Alpha\nRank:2\nScore:19.00\n-----\n",
      "Full Name:Bo Alpha\nRank:1 | * | 2\nPreliminary Score:11.00\nSemifinal Score:*\n"
      "Final Score:19.00\n-----\n"
      "Full Name:Ann Zeta\nRank:2 | * | 1\nPreliminary Score:10.50\nSemifinal Score:*\n"
      "Final Score:20.00\n-----\n"}},
    {"heats",
     {"N/A\n-----\n",
      "Full Name:Cy Mid\nRank:1 | * | *\nPreliminary Score:5.00\nSemifinal Score:*\n"
      "Final Score:*\n-----\n"}},
    {"Ünï open",
     {"Full Name:Cy Mid\nRank:3\nScore:7.25\n-----\n",
      "Full Name:Cy Mid\nRank:* | * | 3\nPreliminary Score:*\nSemifinal Score:*\n"
      "Final Score:7.25\n-----\n"}},
    {"empty",
     {"Full Name:\nRank:0\nScore:\n-----\n",
      "Full Name:\nRank:* | * | *\nPreliminary Score:*\nSemifinal Score:*\nFinal Score:*\n"
      "-----\n"}},
};

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The command language, written out independently of the parser.
std::string_view expectedAnswer(std::string_view line) {
    if (line == "players") {
        return playersAnswer;
    }
    if (!line.starts_with("result ")) {
        return "Error\n-----\n";
    }
    std::string_view name = line.substr(7);
    const bool detail = line.size() >= 14 && line.ends_with(" detail");
    if (detail) {
        name.remove_suffix(7);
    }
    if (name.empty()) {
        return "Error\n-----\n";
    }
    const auto match = matchAnswers.find(asciiLower(name));
    if (match == matchAnswers.end()) {
        return "N/A\n-----\n";
    }
    return detail ? match->second.detail : match->second.plain;
}

std::string fixtureBytes;

void createFixture() {
    const std::filesystem::path path = databasePath;
    VEXO_FUZZ_CHECK(!path.empty());
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove(path);
    sqlite3* connection = nullptr;
    VEXO_FUZZ_CHECK(sqlite3_open(path.c_str(), &connection) == SQLITE_OK);
    VEXO_FUZZ_CHECK(sqlite3_exec(connection, fixtureSql, nullptr, nullptr, nullptr) == SQLITE_OK);
    VEXO_FUZZ_CHECK(sqlite3_close(connection) == SQLITE_OK);
    fixtureBytes = fuzzing::readBytes(path);
    VEXO_FUZZ_CHECK(!fixtureBytes.empty());
}

std::string answerLines(const std::vector<std::string>& lines) {
    OutputList& list = outputList();
    list.clear();
    for (const std::string& line : lines) {
        const std::size_t before = list.size();
        processCommandLine(line);
        VEXO_FUZZ_CHECK(list.size() == before + 1);
        VEXO_FUZZ_CHECK(list.back() == expectedAnswer(line));
        VEXO_FUZZ_CHECK(list.back().ends_with("-----\n"));
    }
    std::string concatenated;
    for (const TextView element : list) {
        concatenated.append(element);
    }
    VEXO_FUZZ_CHECK(outputSize(list) == concatenated.size());
    if (list.empty()) {
        // An empty answer is refused by the sink with a log line; nothing to compare.
        return concatenated;
    }
    fuzzing::MemoryAnswer answer;
    writeOutputToFile("answer", list, std::make_unique<fuzzing::MemoryOutputFile>(answer));
    VEXO_FUZZ_CHECK(answer.created);
    VEXO_FUZZ_CHECK(answer.contents == concatenated);
    return concatenated;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    createFixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines;
    forEachLine(std::string_view(reinterpret_cast<const char*>(data), size),
                [&lines](std::string_view line) { lines.emplace_back(line); });
    const std::string first = answerLines(lines);
    const std::string second = answerLines(lines);
    VEXO_FUZZ_CHECK(first == second);
    VEXO_FUZZ_CHECK(fuzzing::readBytes(databasePath) == fixtureBytes);
    outputList().clear();
    return 0;
}
