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
#include "report/report_room.h"
#include "report/text_block.h"

namespace Vexo {

namespace {

using ReportCache = std::unordered_map<std::string, TextBlock>;

ReportCache matchResultReportCache;
ReportCache matchResultDetailReportCache;

constexpr std::string_view nameLabel = "Full Name:";
constexpr std::string_view rankLabel = "\nRank:";
constexpr std::string_view scoreLabel = "\nScore:";
constexpr std::string_view preliminaryLabel = "\nPreliminary Score:";
constexpr std::string_view semifinalLabel = "\nSemifinal Score:";
constexpr std::string_view finalLabel = "\nFinal Score:";
constexpr std::string_view separator = "\n-----\n";

// The plain report's rank in decimal: sign, digits, nothing else.
struct RankText {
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

// One block's length, and its writer, which puts the block at `out` (room for that length) and
// returns its end.
std::size_t blockLength(const MatchResult& result) {
    return nameLabel.size() + result.fullName.size() + rankLabel.size() +
           rankText(result.rank).length + scoreLabel.size() + result.score.size() +
           separator.size();
}

char* writeBlock(char* out, const MatchResult& result) {
    out = putText(putText(out, nameLabel), result.fullName);
    out = putText(putText(out, rankLabel), rankText(result.rank).view());
    out = putText(putText(out, scoreLabel), result.score);
    return putText(out, separator);
}

std::size_t blockLength(const MatchResultDetail& detail) {
    return nameLabel.size() + detail.fullName.size() + rankLabel.size() + detail.rank.size() +
           preliminaryLabel.size() + detail.preliminaryScore.size() + semifinalLabel.size() +
           detail.semifinalScore.size() + finalLabel.size() + detail.finalScore.size() +
           separator.size();
}

char* writeBlock(char* out, const MatchResultDetail& detail) {
    out = putText(putText(out, nameLabel), detail.fullName);
    out = putText(putText(out, rankLabel), detail.rank);
    out = putText(putText(out, preliminaryLabel), detail.preliminaryScore);
    out = putText(putText(out, semifinalLabel), detail.semifinalScore);
    out = putText(putText(out, finalLabel), detail.finalScore);
    return putText(out, separator);
}

template <typename Record>
void appendBlock(std::string& text, const Record& record) {
    const std::size_t start = text.size();
    text.resize(start + blockLength(record));
    writeBlock(text.data() + start, record);
}

template <typename Query>
TextView getCachedReport(ReportCache& cache, const std::string& matchName, Query query) {
    if (const auto cached = cache.find(matchName); cached != cache.end()) {
        return cached->second.view();
    }
    const auto records = query(matchName);
    std::size_t length = 0;
    for (const auto& record : records) {
        length += blockLength(record);
    }
    // A report past the run's bound is a failed query: logged, and kept empty like one.
    const bool fits = takeReportRoom(length);
    if (!fits) {
        logError("Error while executing query: " + reportsTooLargeMessage());
    }
    // Sized whole and written in place, as the players report is: grown piece by piece, the
    // text was moved as it grew and copied once more to be trimmed to its length.
    TextBlock& report = cache.try_emplace(matchName, fits ? length : 0).first->second;
    if (fits) {
        char* out = report.data();
        for (const auto& record : records) {
            out = writeBlock(out, record);
        }
    }
    return report.view();
}

}  // namespace

void appendMatchResultBlock(std::string& text, const MatchResult& result) {
    appendBlock(text, result);
}

void appendMatchResultDetailBlock(std::string& text, const MatchResultDetail& detail) {
    appendBlock(text, detail);
}

TextView getMatchResultReport(const std::string& matchName) {
    return getCachedReport(matchResultReportCache, matchName, queryMatchResults);
}

TextView getMatchResultDetailReport(const std::string& matchName) {
    return getCachedReport(matchResultDetailReportCache, matchName, queryMatchResultDetails);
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
