#pragma once

// The names a season holds that are closest to one typed, for a name that matches none.

#include <string>
#include <string_view>
#include <vector>

namespace Vexo::makedb {

// The few names closest to one typed (by the edits that turn one into the other, ASCII letters
// folded), the closest first; none of them when none is alike.
std::vector<std::string> closestNames(const std::vector<std::string>& names,
                                      std::string_view typed);

// Why --remove refuses a name that matches none of `names` in `database`: the matches whose
// names hold every word typed (ASCII letters folded, as vexo folds them), all of them up to
// ten, and only where none does, the closest names.
std::string describeNoSuchMatch(const std::string& database, const std::vector<std::string>& names,
                                const std::string& typed);

}  // namespace Vexo::makedb
