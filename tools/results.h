#pragma once

// The results files that vexo-makedb reads: one row per competitor and stage, under a header
// that names the columns. Every row is checked before anything is written, against each row
// before it in every file of the same build, so that a bad file is refused as a whole with
// every fault in it named at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vexo::makedb {

enum class Column : std::size_t {
    matchName,
    stage,
    rank,
    score,
    lastName,
    firstName,
    gender,
    countryCode,
};

// The columns a results file must have, in the order of Column; any order in the file serves.
inline constexpr std::array<std::string_view, 8> columnNames = {
    "match_name", "stage", "rank", "score", "last_name", "first_name", "gender", "country_code",
};

struct Competitor {
    std::string lastName;
    std::string firstName;
    std::string gender;
    std::string countryCode;

    // The name as the players report writes it, and as Score holds it: "last first".
    std::string fullName() const { return lastName + ' ' + firstName; }
};

// One stage of one match: a Match row.
struct Stage {
    std::string matchName;
    std::string matchType;
};

// One row of a results file: a Score row.
struct Result {
    std::size_t stage = 0;
    std::size_t competitor = 0;
    std::int32_t rank = 0;
    std::string score;
};

// What the files read so far hold. Competitors and stages are numbered in order of first
// appearance over all files, which is the order their rows are written in.
struct Results {
    std::vector<Competitor> competitors;
    std::vector<Stage> stages;
    // The results of each file read, in the order of the file's lines.
    std::vector<std::vector<Result>> files;
};

class CsvReader;

class ResultsReader {
public:
    // Reads one file, record by record. Gives one message per fault, each naming the file, the
    // line and the column ("results.csv:7: rank \"1st\" is not an integer"); none when every
    // row is good, and then the file's rows are part of results().
    std::vector<std::string> read(const std::string& file, CsvReader& csv);
    // The same for a file's text held in memory.
    std::vector<std::string> read(const std::string& file, std::string_view text);

    const Results& results() const { return gathered; }

    // The notes and warnings of the file last read, once it went in: values that were mended
    // ("note: 3 scores had fewer than two decimals ..."), and names that may be one competitor
    // written two ways. Each is one line naming the file; none of them refuses anything.
    std::vector<std::string> takeRemarks();

private:
    struct Place {
        std::string file;
        std::size_t line = 0;
        // A competitor that was in the database already is named by its id there.
        std::int64_t id = 0;
    };
    struct Seen {
        std::size_t index = 0;
        Place place;
    };
    struct Row;
    // A message with the rule it comes from, so that no rule fills the screen.
    struct Message {
        std::string_view rule;
        std::string text;
    };

    std::vector<Message> readRow(Row& row, std::vector<Result>& results);
    static std::string elsewhere(const Place& place, const std::string& file);

    Results gathered;
    // What the rows read so far hold, each entry with the place that made it.
    std::map<std::string, std::pair<std::string, Place>> matchNamesFolded;
    std::map<std::pair<std::string, std::string>, std::size_t> stagesByName;
    std::map<std::pair<std::string, std::string>, Seen> competitorsByName;
    std::map<std::string, Seen> competitorsByFullName;
    std::map<std::pair<std::size_t, std::size_t>, Place> resultsByStage;
    std::map<std::string, Seen> competitorsByLooseName;
    std::vector<Message> pendingWarnings;
    std::vector<std::string> remarks;
};

}  // namespace Vexo::makedb
