#pragma once

#include <string>
#include <vector>

#include "db/entities.h"

namespace Vexo {

// Every competitor, by country code and then last name. SQL failures are thrown.
std::vector<Player> queryPlayers();

// The final stage of the named match (names compared with ASCII case folded). A failure is
// logged and gives an empty list, as does a name that matches nothing.
std::vector<MatchResult> queryMatchResults(const std::string& matchName);

// All three stages of the named match side by side, ordered by each competitor's earliest rank.
std::vector<MatchResultDetail> queryMatchResultDetails(const std::string& matchName);

}  // namespace Vexo
