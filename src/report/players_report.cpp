#include "report/players_report.h"

#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "command/command.h"
#include "db/queries.h"
#include "report/handlers.h"
#include "report/report_budget.h"
#include "report/text_block.h"

namespace Vexo {

namespace {

// Empty until the first report has been built; a failed build leaves it empty.
std::optional<TextBlock> playersReport;

constexpr std::string_view genderLabel = "\nGender:";
constexpr std::string_view countryLabel = "\nCountry:";

// One player's block, for both passes of text_block.h.
constexpr auto playerBlock = [](auto& pass, const Player& player) {
    pass.put(nameLabel);
    pass.put(player.text(player.lastName));
    pass.put(' ');
    pass.put(player.text(player.firstName));
    pass.put(genderLabel);
    pass.put(player.text(player.gender));
    pass.put(countryLabel);
    pass.put(player.text(player.country));
    pass.put(blockEnd);
};

void buildPlayersReport() {
    ResultList<Player> players = queryPlayers();
    // Every block is the same labels and line ends around its record's four texts, and the list
    // knows the length of all of its text: so the report is sized without a pass over the
    // records, which for a large table would read them all once more.
    const std::size_t length =
        players.size() * measureBlock(Player(), playerBlock) + players.text().textBytes();
    if (!chargeReportBudget(length)) {
        throw std::runtime_error(reportsTooLargeMessage());
    }
    // Sized whole and written in place: a large table's report runs to megabytes, and appended
    // piece by piece every value paid for a check of the room left and a call to copy it. The
    // records go as their blocks are written, so that the report and the records are never both
    // whole.
    TextBlock& report = playersReport.emplace(length);
    copyBlocks(report, players, playerBlock);
}

}  // namespace

void appendPlayerBlock(std::string& text, const Player& player) {
    appendBlock(text, player, playerBlock);
}

TextView getPlayersReport() {
    if (!playersReport) {
        buildPlayersReport();
    }
    return playersReport->view();
}

void playersHandler(const Command&) {
    appendOutput(getPlayersReport());
}

}  // namespace Vexo
