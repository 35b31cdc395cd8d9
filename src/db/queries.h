#pragma once

// vexo's three queries: the players, a match's final stage, and a match's three stages.

#include <string>

#include "db/entities.h"

namespace Vexo {

// Every competitor, by country code and then last name. SQL failures are thrown.
ResultList<Player> queryPlayers();

// The final stage of the named match (names compared with ASCII case folded). A failure is
// logged and gives an empty list, as does a name that matches nothing.
ResultList<MatchResult> queryMatchResults(const std::string& matchName);

// All three stages of the named match side by side, ordered by each competitor's earliest rank.
ResultList<MatchResultDetail> queryMatchResultDetails(const std::string& matchName);

}  // namespace Vexo
