#include "db/queries.h"

#include <exception>

#include "db/database.h"
#include "db/query.h"
#include "db/statements.h"
#include "log/log.h"

namespace Vexo {

namespace {

template <typename Record>
ResultList<Record> queryMatch(const std::string& sql, std::vector<std::string> parameters) {
    const Database* const database = getDatabase();
    try {
        return runQuery<Record>(*database, sql, parameters);
    } catch (const std::exception& error) {
        logError(std::string("Error while executing query: ") + error.what());
        return {};
    }
}

}  // namespace

ResultList<Player> queryPlayers() {
    return runQuery<Player>(*getDatabase(), statements::players, {});
}

ResultList<MatchResult> queryMatchResults(const std::string& matchName) {
    return queryMatch<MatchResult>(statements::matchResults, {matchName});
}

ResultList<MatchResultDetail> queryMatchResultDetails(const std::string& matchName) {
    return queryMatch<MatchResultDetail>(statements::matchResultDetails,
                                         {matchName, matchName, matchName});
}

}  // namespace Vexo
