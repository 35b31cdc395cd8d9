#include "report/players_report.h"

#include <optional>
#include <utility>

#include "command/command.h"
#include "db/queries.h"
#include "report/handlers.h"
#include "report/text_block.h"

namespace Vexo {

namespace {

// Empty until the first report has been built; a failed build leaves it empty.
std::optional<TextBlock> playersReport;

// The report's length: each block is its four values and 35 bytes of labels, space, line
// feeds and separator.
std::size_t playersReportLength(const ResultList<Player>& players) {
    std::size_t length = 0;
    for (const Player& player : players) {
        length += 35 + player.lastName.size() + player.firstName.size() + player.gender.size() +
                  player.country.size();
    }
    return length;
}

void buildPlayersReport() {
    const ResultList<Player> players = queryPlayers();
    std::string text;
    // Reserved whole: a large table's report runs to megabytes, and grown step by step it was
    // copied over and over on the way.
    text.reserve(playersReportLength(players));
    for (const Player& player : players) {
        appendPlayerBlock(text, player);
    }
    playersReport.emplace(std::move(text));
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

void playersHandler(const Command&) {
    appendOutput(getPlayersReport());
}

}  // namespace Vexo
