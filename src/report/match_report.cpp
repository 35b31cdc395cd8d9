#include "report/match_report.h"

#include <charconv>
#include <unordered_map>
#include <utility>

#include "command/command.h"
#include "db/queries.h"
#include "report/handlers.h"
#include "report/text_block.h"

namespace Vexo {

namespace {

using ReportCache = std::unordered_map<std::string, TextBlock>;

ReportCache matchResultReportCache;
ReportCache matchResultDetailReportCache;

template <typename Query, typename Format>
TextView getCachedReport(ReportCache& cache, const std::string& matchName, Query query,
                         Format appendBlock) {
    if (const auto cached = cache.find(matchName); cached != cache.end()) {
        return cached->second.view();
    }
    std::string text;
    for (const auto& record : query(matchName)) {
        appendBlock(text, record);
    }
    return cache.try_emplace(matchName, std::move(text)).first->second.view();
}

}  // namespace

void appendMatchResultBlock(std::string& text, const MatchResult& result) {
    char rank[16];
    const auto written = std::to_chars(rank, rank + sizeof rank, result.rank);
    text.append("Full Name:").append(result.fullName);
    text.append("\nRank:").append(rank, written.ptr);
    text.append("\nScore:").append(result.score);
    text.append("\n-----\n");
}

void appendMatchResultDetailBlock(std::string& text, const MatchResultDetail& detail) {
    text.append("Full Name:").append(detail.fullName);
    text.append("\nRank:").append(detail.rank);
    text.append("\nPreliminary Score:").append(detail.preliminaryScore);
    text.append("\nSemifinal Score:").append(detail.semifinalScore);
    text.append("\nFinal Score:").append(detail.finalScore);
    text.append("\n-----\n");
}

TextView getMatchResultReport(const std::string& matchName) {
    return getCachedReport(matchResultReportCache, matchName, queryMatchResults,
                           appendMatchResultBlock);
}

TextView getMatchResultDetailReport(const std::string& matchName) {
    return getCachedReport(matchResultDetailReportCache, matchName, queryMatchResultDetails,
                           appendMatchResultDetailBlock);
}

void resultHandler(const Command& command) {
    const std::string& matchName = command.getArgument();
    if (matchName.empty()) {
        appendErrorBlock();
        return;
    }
    const TextView report = command.getOption() == "detail" ? getMatchResultDetailReport(matchName)
                                                            : getMatchResultReport(matchName);
    if (report.empty()) {
        appendNotAvailableBlock();
    } else {
        appendOutput(report);
    }
}

}  // namespace Vexo
