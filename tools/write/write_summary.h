#pragma once

// The one line that says what a write did.

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "write/season.h"

namespace Vexo::makedb {

// The line after a write: what went in, was replaced and went out, and what `output` holds
// now; each match the write changes only some stages of, stage by stage, with the stages it
// kept ("replaced the Final of Cup (12 divers); kept its Semifinal"). `replaced` are the folded
// match names and stages replaced; `diversRemoved` the divers the write took out, so that a
// diver in their place counts as added.
std::string describeWrite(const std::string& output, const SeasonContents& before,
                          const SeasonContents& after,
                          const std::set<std::pair<std::string, std::string>>& replaced,
                          std::int64_t diversRemoved);

}  // namespace Vexo::makedb
