#include "write/closest_names.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "read/results_text.h"
#include "read/value_rules.h"
#include "write/season.h"

namespace Vexo::makedb {

namespace {

// How many names a refusal offers in place of one that matches none: by edit distance, and of
// those that hold every word typed.
constexpr std::size_t namesOffered = 3;
constexpr std::size_t wordMatchesShown = 10;

// The edits that turn one text into the other, or past `bound` where they are more: a season
// of thousands of names is compared with each name typed, and most are far from it.
std::size_t editDistance(std::string_view from, std::string_view to, std::size_t bound) {
    std::vector<std::size_t> previous(to.size() + 1);
    std::vector<std::size_t> current(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        std::size_t least = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                                   previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1)});
            least = std::min(least, current[j]);
        }
        if (least > bound) {
            return bound + 1;
        }
        std::swap(previous, current);
    }
    return previous[to.size()];
}

}  // namespace

std::vector<std::string> closestNames(const std::vector<std::string>& names,
                                      std::string_view typed) {
    const std::string folded = foldAsciiCase(typed);
    std::vector<std::pair<std::size_t, std::string>> byDistance;
    for (const std::string& name : names) {
        // A name that shares little with the one typed (edits for more than three in five of its
        // letters) is no help: taken for the one meant, it would be another event.
        const std::size_t bound = std::max(folded.size(), name.size()) * 3 / 5;
        const std::size_t apart =
            std::max(folded.size(), name.size()) - std::min(folded.size(), name.size());
        if (apart > bound) {
            continue;
        }
        if (const std::size_t distance = editDistance(folded, foldAsciiCase(name), bound);
            distance <= bound) {
            byDistance.emplace_back(distance, name);
        }
    }
    std::stable_sort(byDistance.begin(), byDistance.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<std::string> closest;
    for (const auto& [distance, name] : byDistance) {
        if (closest.size() == namesOffered) {
            break;
        }
        closest.push_back(name);
    }
    return closest;
}

std::string describeNoSuchMatch(const std::string& database, const std::vector<std::string>& names,
                                const std::string& typed) {
    const auto wordsOf = [](std::string_view text) {
        std::vector<std::string> words;
        std::istringstream stream{foldAsciiCase(text)};
        for (std::string word; stream >> word;) {
            words.push_back(word);
        }
        return words;
    };
    const std::vector<std::string> typedWords = wordsOf(typed);
    std::vector<std::string> holding;
    for (const std::string& name : names) {
        const std::vector<std::string> words = wordsOf(name);
        if (!typedWords.empty() &&
            std::all_of(typedWords.begin(), typedWords.end(), [&](const std::string& word) {
                return std::find(words.begin(), words.end(), word) != words.end();
            })) {
            holding.push_back(name);
        }
    }
    const auto quoted = [](const std::vector<std::string>& shown) {
        std::vector<std::string> quotes;
        quotes.reserve(shown.size());
        for (const std::string& name : shown) {
            quotes.push_back(quoteValue(name));
        }
        return joined(quotes, " and ");
    };
    const std::string refusal =
        "no match in " + escaped(database) + " is named " + quoteValue(typed);
    if (!holding.empty()) {
        if (holding.size() <= wordMatchesShown) {
            return refusal + "; " +
                   (holding.size() == 1
                        ? std::string("1 holds every word of it: ")
                        : std::to_string(holding.size()) + " hold every word of it: ") +
                   quoted(holding);
        }
        const std::size_t more = holding.size() - wordMatchesShown;
        holding.resize(wordMatchesShown);
        return refusal + "; " + std::to_string(wordMatchesShown + more) +
               " hold every word of it, the first ten: " + quoted(holding) +
               " (--list shows the other " + std::to_string(more) + ")";
    }
    const std::vector<std::string> closest = closestNames(names, typed);
    if (names.empty()) {
        return refusal + "; it holds none";
    }
    if (closest.empty()) {
        return refusal + "; none holds every word of it, nor a name like it (--list shows the " +
               counted(names.size(), "match", "matches") + " it holds)";
    }
    return refusal + "; none holds every word of it; the closest: " + quoted(closest);
}

}  // namespace Vexo::makedb
