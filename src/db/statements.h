#pragma once

// The program's three statements. The texts are fixed: the match name, the only value that
// comes from a command, is only ever bound to their parameters, never part of the text.
//
// The match name is bound with its ASCII letters already folded to lower case (foldAsciiCase),
// which is what SQLite's lower() would do to it: lower(?) makes two copies of the bound name for
// each comparison, six in the detailed statement, and a name may be as long as a line.

namespace Vexo::statements {

// Every competitor, by country code and then last name.
inline constexpr const char players[] =
    "SELECT * FROM player ORDER BY country_code ASC, last_name ASC";

// The final stage of a match: name, rank and score. One parameter, the folded match name.
inline constexpr const char matchResults[] =
    "SELECT player_name, rank, score_text"
    " FROM Match LEFT JOIN Score ON Match.match_id = Score.match_id"
    " WHERE lower(match_name) = ? AND match_type = 'Final'";

// All three stages of a match side by side, ordered by each competitor's earliest rank. Three
// parameters, one per stage, each the folded match name.
inline constexpr const char matchResultDetails[] =
    "WITH"
    " Final AS (SELECT player_name, rank AS final_rank, score_text AS Final_Score"
    "  FROM Match LEFT JOIN Score ON Match.match_id = Score.match_id"
    "  WHERE lower(match_name) = ? AND match_type = 'Final'),"
    " Preliminary AS (SELECT player_name, rank AS preliminary_rank,"
    "  score_text AS Preliminary_Score"
    "  FROM Match LEFT JOIN Score ON Match.match_id = Score.match_id"
    "  WHERE lower(match_name) = ? AND match_type = 'Preliminary'),"
    " SemiFinal AS (SELECT player_name, rank AS semifinal_rank, score_text AS SemiFinal_Score"
    "  FROM Match LEFT JOIN Score ON Match.match_id = Score.match_id"
    "  WHERE lower(match_name) = ? AND match_type = 'Semifinal'),"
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

}  // namespace Vexo::statements
