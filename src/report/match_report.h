#pragma once

// The two match reports, "result <match>" and "result <match> detail": their blocks and their
// cache by match name.

#include <string>

#include "db/entities.h"
#include "report/output.h"

namespace Vexo {

// Name, final rank and final score, then the block end.
void appendMatchResultBlock(std::string& text, const MatchResult& result);

// Name, the three stage ranks as one text, the three stage scores, then the block end.
void appendMatchResultDetailBlock(std::string& text, const MatchResultDetail& detail);

// The plain and detailed reports of a match, cached per exact match-name text: a name's query
// runs once per process whatever it returned. A view of length 0 means the report is empty.
TextView getMatchResultReport(const std::string& matchName);
TextView getMatchResultDetailReport(const std::string& matchName);

}  // namespace Vexo
