/*
 * Runs each fixed statement in the run's read transaction: getDatabase begins or resumes it,
 * runQuery collects the records, and keepAnsweredState then marks the state read as the run's own.
 * The two match queries share one template, which turns a failed query into a log line and an
 * empty list, while the player query lets the exception through.
 */
#include "db/queries.h"

#include <exception>

#include "common/text.h"
#include "db/database.h"
#include "db/executor.h"
#include "db/statements.h"
#include "log/log.h"

namespace Vexo {

namespace {

// `stages` parameters, each bound to the one folded name.
template <typename Record>
ResultList<Record> queryMatch(const std::string& sql, const std::string& matchName,
                              std::size_t stages) {
    Database* const database = getDatabase();
    // The statements compare with lower(match_name), so a name bound as "Open" would match
    // nothing.
    const std::string folded = foldAsciiCase(matchName);
    const Parameters parameters(stages, folded);
    try {
        ResultList<Record> records = runQuery<Record>(*database, sql, parameters);
        // Skipped when runQuery throws, so a failed query does not settle the run's state.
        keepAnsweredState(*database);
        return records;
    } catch (const std::exception& error) {
        logError(std::string("Error while executing query: ") + error.what());
        return {};
    }
}

}  // namespace

ResultList<Player> queryPlayers() {
    Database* const database = getDatabase();
    ResultList<Player> players = runQuery<Player>(*database, statements::players, {});
    keepAnsweredState(*database);
    return players;
}

ResultList<MatchResult> queryMatchResults(const std::string& matchName) {
    return queryMatch<MatchResult>(statements::matchResults, matchName, 1);
}

ResultList<MatchResultDetail> queryMatchResultDetails(const std::string& matchName) {
    return queryMatch<MatchResultDetail>(statements::matchResultDetails, matchName, 3);
}

}  // namespace Vexo
