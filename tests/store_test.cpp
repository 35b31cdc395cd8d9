// The store vexo-makedb writes, read into through the results reader over a database in
// memory: every row in its place however many go in one statement, and the rule of one
// result per diver and stage for stages read long before, with the line of the first result.

#include "write/store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/results.h"
#include "sqlite/makedb_sqlite.h"

namespace Vexo::makedb {
namespace {

const std::string header = "match_name,stage,rank,score,last_name,first_name,gender,country_code\n";

std::string row(const std::string& match, int rank, const std::string& last) {
    std::string text = match;
    text += ",Final,";
    text += std::to_string(rank);
    text += ",9.50,";
    text += last;
    text += ",Jane,F,USA\n";
    return text;
}

// 300 stages of one row each, more than the store holds, as a file of many events lists them.
std::string otherStages(const std::string& named) {
    std::string rows;
    for (int stage = 0; stage < 300; ++stage) {
        rows += row(named + ' ' + std::to_string(stage), 1, "Zed");
    }
    return rows;
}

std::string joinedRows(sqlite3* connection, const std::string& sql) {
    std::string joined;
    for (const Row& found : queryRows(connection, sql)) {
        joined += (joined.empty() ? "" : "; ") + found.at(0).value_or("NULL");
    }
    return joined;
}

struct Read {
    std::vector<std::string> messages;
    std::string scores;
};

Read readFiles(const std::vector<std::string>& files) {
    const Connection connection = openForWriting(":memory:");
    DatabaseStore store(connection.get());
    ResultsReader reader(store);
    Read read;
    char name = 'a';
    for (const std::string& file : files) {
        for (const std::string& message : reader.read(std::string(1, name++) + ".csv", file)) {
            read.messages.push_back(message);
        }
    }
    store.commit();
    read.scores = joinedRows(connection.get(),
                             "SELECT count(*) || ' rows, ids ' || min(score_id) || '-' ||"
                             " max(score_id) || ', in order: ' || (SELECT count(*) FROM Score s"
                             " JOIN Score t ON t.score_id = s.score_id + 1"
                             " WHERE t.rank < s.rank AND t.match_id = s.match_id) FROM Score");
    return read;
}

TEST(DatabaseStore, EveryRowGoesInInOrderAndAStageReadLongBeforeKeepsItsPlaces) {
    // 64 + 64 + 1 rows of one stage: every size of statement the rows take.
    std::string stage129;
    for (int rank = 1; rank <= 129; ++rank) {
        stage129 += row("Cup", rank, "Diver" + std::to_string(rank));
    }
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> messages;
        std::string scores;
    };
    const Case cases[] = {
        {"a stage of 129 rows", {header + stage129}, {}, "129 rows, ids 1-129, in order: 0"},
        {"a stage's rows spread over the file, put aside and read back twice",
         {header + row("Cup", 1, "Doe") + otherStages("Meet") + row("Cup", 2, "Roe") +
          otherStages("Trophy") + row("Cup", 3, "Doe") + row("Cup", 4, "Roe")},
         {"a.csv:604: last_name and first_name: Doe Jane has a result in the Final of Cup "
          "already, on line 2",
          "a.csv:605: last_name and first_name: Roe Jane has a result in the Final of Cup "
          "already, on line 303"},
         ""},
        {"a stage of one file given again in the next after hundreds of stages",
         {header + row("Cup", 1, "Doe") + otherStages("Meet"), header + row("Cup", 2, "Doe")},
         {"b.csv:2: the Final of Cup is in a.csv too (Doe Jane on line 2 of a.csv): a stage "
          "goes in from one file; leave one of the two out"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read read = readFiles(c.files);
        EXPECT_EQ(read.messages, c.messages);
        if (c.messages.empty()) {
            EXPECT_EQ(read.scores, c.scores);
        }
    }
}

}  // namespace
}  // namespace Vexo::makedb
