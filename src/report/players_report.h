#pragma once

// The players report: a block per competitor, built once per process.

#include <string>
#include <vector>

#include "db/entities.h"
#include "report/output.h"

namespace Vexo {

// Four lines per competitor: full name (last name first), gender, country, the block end.
void appendPlayerBlock(std::string& text, const Player& player);

// The players report, queried and formatted on the first call and the same view afterwards.
TextView getPlayersReport();

}  // namespace Vexo
