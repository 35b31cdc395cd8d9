/*
 * Builds the text of a match's plain or detailed report and queues it for the run's answer. The
 * handler picks the report by the command's option and asks for a view of it. On the first request
 * for a name the records are queried, measured, charged to the run's budget and copied into a
 * cached block; later requests get the same view. The answer holds views only, so cache entries
 * must stay in place until it is written.
 */
#include "report/match_report.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "command/command.h"
#include "db/queries.h"
#include "log/log.h"
#include "report/handlers.h"
#include "report/report_budget.h"
#include "report/text_block.h"

namespace Vexo {

namespace {

using ReportCache = std::unordered_map<std::string, TextBlock>;

// Two caches, since one match name has a different text in each report.
ReportCache matchResultReportCache;
ReportCache matchResultDetailReportCache;

constexpr std::string_view rankLabel = "\nRank:";
constexpr std::string_view scoreLabel = "\nScore:";
constexpr std::string_view preliminaryLabel = "\nPreliminary Score:";
constexpr std::string_view semifinalLabel = "\nSemifinal Score:";
constexpr std::string_view finalLabel = "\nFinal Score:";

// The plain report's rank in decimal: sign, digits, nothing else.
struct RankText {
    // The longest value, -2147483648, takes 11 characters; no NUL is stored, so `length` alone
    // marks the end.
    char digits[12];
    std::size_t length;
    std::string_view view() const { return {digits, length}; }
};

RankText rankText(std::int32_t rank) {
    RankText text{};
    text.length = static_cast<std::size_t>(
        std::to_chars(text.digits, text.digits + sizeof text.digits, rank).ptr - text.digits);
    return text;
}

// The two block formats, for both passes of text_block.h.
constexpr auto resultBlock = [](auto& pass, const MatchResult& result) {
    pass.put(nameLabel);
    pass.put(result.text(result.fullName));
    pass.put(rankLabel);
    // The view points into a temporary RankText, which lives until this put returns; keeping the
    // view longer would leave it dangling.
    pass.put(rankText(result.rank).view());
    pass.put(scoreLabel);
    pass.put(result.text(result.score));
    pass.put(blockEnd);
};

constexpr auto detailBlock = [](auto& pass, const MatchResultDetail& detail) {
    pass.put(nameLabel);
    pass.put(detail.text(detail.fullName));
    pass.put(rankLabel);
    pass.put(detail.text(detail.rank));
    pass.put(preliminaryLabel);
    pass.put(detail.text(detail.preliminaryScore));
    pass.put(semifinalLabel);
    pass.put(detail.text(detail.semifinalScore));
    pass.put(finalLabel);
    pass.put(detail.text(detail.finalScore));
    pass.put(blockEnd);
};

template <typename Query, typename Format>
TextView getCachedReport(ReportCache& cache, const std::string& matchName, Query query,
                         const Format& format) {
    if (const auto cached = cache.find(matchName); cached != cache.end()) {
        return cached->second.view();
    }
    // Not const: copyBlocks empties the list as it writes, so the measuring has to come first.
    auto records = query(matchName);
    const std::size_t length = measureBlocks(records, format);
    // A report past the run's bound is a failed query: logged, and kept empty like one.
    const bool fits = chargeReportBudget(length);
    if (!fits) {
        logError("Error while executing query: " + reportsTooLargeMessage());
    }
    // Sized whole and written in place, as the players report is: grown piece by piece, the
    // text was moved as it grew and copied once more to be trimmed to its length.
    TextBlock& report = cache.try_emplace(matchName, fits ? length : 0).first->second;
    if (fits) {
        copyBlocks(report, records, format);
    }
    return report.view();
}

}  // namespace

void appendMatchResultBlock(std::string& text, const MatchResult& result) {
    appendBlock(text, result, resultBlock);
}

void appendMatchResultDetailBlock(std::string& text, const MatchResultDetail& detail) {
    appendBlock(text, detail, detailBlock);
}

TextView getMatchResultReport(const std::string& matchName) {
    return getCachedReport(matchResultReportCache, matchName, queryMatchResults, resultBlock);
}

TextView getMatchResultDetailReport(const std::string& matchName) {
    return getCachedReport(matchResultDetailReportCache, matchName, queryMatchResultDetails,
                           detailBlock);
}

void resultHandler(const Command& command) {
    const std::string& matchName = command.getArgument();
    if (matchName.empty()) {
        appendErrorBlock();
        return;
    }
    // Any option other than "detail" gets the plain report.
    const TextView report = command.getOption() == "detail" ? getMatchResultDetailReport(matchName)
                                                            : getMatchResultReport(matchName);
    if (report.empty()) {
        appendNotAvailableBlock();
    } else {
        appendOutput(report);
    }
}

}  // namespace Vexo
