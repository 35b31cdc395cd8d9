#include "report/players_report.h"

#include <optional>

#include "command/command.h"
#include "db/queries.h"
#include "report/handlers.h"
#include "report/text_block.h"

namespace Vexo {

namespace {

// Empty until the first report has been built; a failed build leaves it empty.
std::optional<TextBlock> playersReport;

void buildPlayersReport() {
    std::string text;
    for (const Player& player : queryPlayers()) {
        appendPlayerBlock(text, player);
    }
    playersReport.emplace(text);
}

}  // namespace

void appendPlayerBlock(std::string& text, const Player& player) {
    text.append("Full Name:").append(player.lastName).append(" ").append(player.firstName);
    text.append("\nGender:").append(player.gender);
    text.append("\nCountry:").append(player.country);
    text.append("\n-----\n");
}

TextView getPlayersReport() {
    if (!playersReport) {
        buildPlayersReport();
    }
    return playersReport->view();
}

void playersHandler(const Command&) { appendOutput(getPlayersReport()); }

}  // namespace Vexo
