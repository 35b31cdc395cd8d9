#include "db/queries.h"

#include <exception>

#include "db/database.h"
#include "db/query.h"
#include "log/log.h"

namespace Vexo {

namespace {

const std::string playersSql = "SELECT * FROM player ORDER BY country_code ASC, last_name ASC";

// The match name is only ever a bound parameter, never part of the text.
const std::string matchResultsSql =
    "SELECT player_name, rank, score_text"
    " FROM Match LEFT JOIN Score ON Match.match_id = Score.match_id"
    " WHERE lower(match_name) = lower(?) AND match_type = 'Final'";

const std::string matchResultDetailsSql =
    "WITH"
    " Final AS (SELECT player_name, rank AS final_rank, score_text AS Final_Score"
    "  FROM Match LEFT JOIN Score ON Match.match_id = Score.match_id"
    "  WHERE lower(match_name) = lower(?) AND match_type = 'Final'),"
    " Preliminary AS (SELECT player_name, rank AS preliminary_rank,"
    "  score_text AS Preliminary_Score"
    "  FROM Match LEFT JOIN Score ON Match.match_id = Score.match_id"
    "  WHERE lower(match_name) = lower(?) AND match_type = 'Preliminary'),"
    " SemiFinal AS (SELECT player_name, rank AS semifinal_rank, score_text AS SemiFinal_Score"
    "  FROM Match LEFT JOIN Score ON Match.match_id = Score.match_id"
    "  WHERE lower(match_name) = lower(?) AND match_type = 'Semifinal'),"
    " AllPlayers AS (SELECT player_name FROM Final UNION SELECT player_name FROM Preliminary"
    "  UNION SELECT player_name FROM SemiFinal)"
    " SELECT COALESCE(F.player_name, P.player_name, S.player_name) AS player_name,"
    "  COALESCE(P.preliminary_rank, '*') || ' | ' || COALESCE(S.semifinal_rank, '*') || ' | '"
    "   || COALESCE(F.final_rank, '*') AS Rank,"
    "  COALESCE(P.Preliminary_Score, '*') AS Preliminary_Score,"
    "  COALESCE(S.SemiFinal_Score, '*') AS SemiFinal_Score,"
    "  COALESCE(F.Final_Score, '*') AS Final_Score"
    " FROM AllPlayers A"
    "  LEFT JOIN Final F ON F.player_name = A.player_name"
    "  LEFT JOIN Preliminary P ON P.player_name = A.player_name"
    "  LEFT JOIN SemiFinal S ON S.player_name = A.player_name"
    " ORDER BY COALESCE(P.preliminary_rank, S.semifinal_rank, F.final_rank) ASC";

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
    return runQuery<Player>(*getDatabase(), playersSql, {});
}

ResultList<MatchResult> queryMatchResults(const std::string& matchName) {
    return queryMatch<MatchResult>(matchResultsSql, {matchName});
}

ResultList<MatchResultDetail> queryMatchResultDetails(const std::string& matchName) {
    return queryMatch<MatchResultDetail>(matchResultDetailsSql, {matchName, matchName, matchName});
}

}  // namespace Vexo
