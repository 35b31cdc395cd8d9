#include "report/players_report.h"

#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "command/command.h"
#include "db/queries.h"
#include "report/handlers.h"
#include "report/report_room.h"
#include "report/text_block.h"

namespace Vexo {

namespace {

// Empty until the first report has been built; a failed build leaves it empty.
std::optional<TextBlock> playersReport;

constexpr std::string_view nameLabel = "Full Name:";
constexpr std::string_view genderLabel = "\nGender:";
constexpr std::string_view countryLabel = "\nCountry:";
constexpr std::string_view separator = "\n-----\n";

// One block's length: its four values, the labels, the space between the names and the
// separator.
std::size_t playerBlockLength(const Player& player) {
    return nameLabel.size() + player.lastName.size() + 1 + player.firstName.size() +
           genderLabel.size() + player.gender.size() + countryLabel.size() + player.country.size() +
           separator.size();
}

// Writes one block at `out`, which has room for playerBlockLength bytes, and returns its end.
char* writePlayerBlock(char* out, const Player& player) {
    out = putText(putText(out, nameLabel), player.lastName);
    *out++ = ' ';
    out = putText(putText(out, player.firstName), genderLabel);
    out = putText(putText(out, player.gender), countryLabel);
    return putText(putText(out, player.country), separator);
}

void buildPlayersReport() {
    const ResultList<Player> players = queryPlayers();
    std::size_t length = 0;
    for (const Player& player : players) {
        length += playerBlockLength(player);
    }
    if (!takeReportRoom(length)) {
        throw std::runtime_error(reportsTooLargeMessage());
    }
    // Sized whole and written in place: a large table's report runs to megabytes, and appended
    // piece by piece every value paid for a check of the room left and a call to copy it.
    TextBlock& report = playersReport.emplace(length);
    char* out = report.data();
    for (const Player& player : players) {
        out = writePlayerBlock(out, player);
    }
}

}  // namespace

void appendPlayerBlock(std::string& text, const Player& player) {
    const std::size_t start = text.size();
    text.resize(start + playerBlockLength(player));
    writePlayerBlock(text.data() + start, player);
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
