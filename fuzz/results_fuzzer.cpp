// vexo-makedb's reading of a results file, from any bytes in any of the dialects it reads
// (comma, semicolon or TAB; UTF-8 or UTF-16 with a byte order mark or without): it either takes
// every row or names each fault on a line of its own; what it takes never makes vexo write a
// control byte, an invisible character or a line of its own making (a forged block), nor holds
// a name with the '?' of a code page that lacked its letters, and its values are as vexo shows
// them; reading the bytes in chunks of any size gives what reading them at once gives; a row
// of separators alone added to a file it took changes nothing it took; and a file it took once
// it refuses the second time, in one line, since each of its rows would then repeat a
// competitor's result in a stage.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "fuzz_support.h"
#include "read/csv.h"
#include "read/results.h"
#include "read/results_text.h"
#include "support/memory_store.h"

namespace {

using Vexo::makedb::CsvReader;
using Vexo::makedb::foldName;
using Vexo::makedb::ResultsReader;
using Vexo::testing::MemoryStore;

// Whether vexo writes the text as it is without a terminal acting on any of it, and without a
// character that shows nothing: UTF-8 with no C0 control (TAB and line breaks among them), DEL,
// C1 control, bidirectional control or mark, zero-width character or byte order mark. Kept
// byte by byte here rather than through the programs' own rule, which it checks.
bool isInert(std::string_view text, bool tabAllowed) {
    if (!Vexo::isUtf8(text)) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        if ((byte < 0x20 && !(tabAllowed && byte == '\t')) || byte == 0x7F) {
            return false;
        }
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            return false;
        }
        if (byte == 0xE2 && ((next == 0x80 && third >= 0xAA && third <= 0xAE) ||
                             (next == 0x81 && third >= 0xA6 && third <= 0xA9))) {
            return false;
        }
        // U+200B to U+200F, U+2060, U+061C and U+FEFF.
        if ((byte == 0xE2 && ((next == 0x80 && third >= 0x8B && third <= 0x8F) ||
                              (next == 0x81 && third == 0xA0))) ||
            (byte == 0xD8 && next == 0x9C) || (byte == 0xEF && next == 0xBB && third == 0xBF)) {
            return false;
        }
    }
    return true;
}

// A message names the file and then a line ("fuzz.csv:7: "), a line and a column
// ("fuzz.csv:7:3: "), or nothing more ("fuzz.csv: note: ..."), and is one line that a
// terminal shows as it is. A TAB from a file passes, as vexo's log lets it.
bool isOneMessageLine(const std::string& message) {
    const std::string_view file = "fuzz.csv:";
    if (!message.starts_with(file) || !isInert(message, true)) {
        return false;
    }
    std::size_t i = file.size();
    if (message.compare(i, 1, " ") == 0) {
        return true;
    }
    for (int numbers = 0; numbers < 2; ++numbers) {
        const std::size_t start = i;
        while (i < message.size() && message[i] >= '0' && message[i] <= '9') {
            ++i;
        }
        if (i == start) {
            return false;
        }
        if (message.compare(i, 2, ": ") == 0) {
            return true;
        }
        if (message.compare(i, 1, ":") != 0) {
            return false;
        }
        ++i;
    }
    return false;
}

// A value as stored: not empty, no spaces at its ends, nothing that a terminal acts on.
bool isStoredValue(const std::string& value) {
    return !value.empty() && value.front() != ' ' && value.back() != ' ' && isInert(value, false);
}

// A name as stored: a value, and no '?' or U+FFFD where a code page had no letter.
bool isStoredName(const std::string& name) {
    return isStoredValue(name) && name.find('?') == std::string::npos &&
           name.find("\xEF\xBF\xBD") == std::string::npos;
}

// Digits without a leading zero, a point and two decimals: what vexo shows.
bool isStoredScore(const std::string& score) {
    const std::size_t point = score.find('.');
    return point != std::string::npos && point > 0 && score.size() == point + 3 &&
           (point == 1 || score[0] != '0') &&
           std::all_of(score.begin(), score.end(),
                       [](char c) { return c == '.' || (c >= '0' && c <= '9'); }) &&
           std::count(score.begin(), score.end(), '.') == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MemoryStore store;
    ResultsReader reader(store);
    const auto faults = reader.read("fuzz.csv", text);
    const auto remarks = reader.takeRemarks();
    for (const std::string& message : faults) {
        VEXO_FUZZ_CHECK(isOneMessageLine(message));
    }
    for (const std::string& message : remarks) {
        VEXO_FUZZ_CHECK(isOneMessageLine(message));
    }

    // The same bytes a few at a time, so that every boundary falls inside a character, a quote,
    // a line end or the byte order mark somewhere.
    MemoryStore chunkedStore;
    ResultsReader chunked(chunkedStore);
    std::size_t offset = 0;
    CsvReader pieces([&](char* into, std::size_t room) {
        const std::size_t count = std::min({room, text.size() - offset, offset % 7 + 1});
        std::memcpy(into, text.data() + offset, count);
        offset += count;
        return count;
    });
    VEXO_FUZZ_CHECK(chunked.read("fuzz.csv", pieces) == faults);
    VEXO_FUZZ_CHECK(chunked.takeRemarks() == remarks);
    VEXO_FUZZ_CHECK(chunkedStore.describe() == store.describe());

    if (!faults.empty()) {
        return 0;
    }
    VEXO_FUZZ_CHECK(!store.results.empty());
    // However a file writes a diver's names, one diver is one competitor.
    std::set<std::string> divers;
    for (const auto& who : store.competitors) {
        VEXO_FUZZ_CHECK(divers
                            .insert(foldName(who.lastName) + '\x1F' + foldName(who.firstName) +
                                    '\x1F' + who.gender + '\x1F' + who.countryCode)
                            .second);
        VEXO_FUZZ_CHECK(isStoredName(who.lastName) && isStoredName(who.firstName));
        VEXO_FUZZ_CHECK(who.gender == "M" || who.gender == "F");
        VEXO_FUZZ_CHECK(who.countryCode.size() == 3 &&
                        std::all_of(who.countryCode.begin(), who.countryCode.end(),
                                    [](char c) { return c >= 'A' && c <= 'Z'; }));
    }
    for (const auto& [name, type] : store.stages) {
        VEXO_FUZZ_CHECK(isStoredName(name));
        VEXO_FUZZ_CHECK(type == "Preliminary" || type == "Semifinal" || type == "Final");
    }
    for (const auto& row : store.results) {
        VEXO_FUZZ_CHECK(row.rank >= 1);
        VEXO_FUZZ_CHECK(isStoredScore(row.score));
    }
    // A row of separators alone, as spreadsheets write below the data, is no row: under the
    // file's own separator the file reads as before. UTF-8 text only, where such a row is
    // these bytes (a zero byte may make the text UTF-16 without a mark).
    if (text.find('\0') == std::string_view::npos && !text.starts_with("\xFF\xFE") &&
        !text.starts_with("\xFE\xFF")) {
        const std::string lineEnd = text.ends_with('\n') || text.ends_with('\r') ? "" : "\n";
        bool same = false;
        for (const char separator : {',', ';', '\t'}) {
            MemoryStore padded;
            ResultsReader again(padded);
            const std::string withEmptyRow =
                std::string(text) + lineEnd + std::string(7, separator) + "\n";
            same = same || (again.read("fuzz.csv", withEmptyRow).empty() &&
                            padded.describe() == store.describe());
        }
        VEXO_FUZZ_CHECK(same);
    }
    // Each row repeats a result now, from the file given twice: one line says so.
    const std::vector<std::string> twice = reader.read("fuzz.csv", text);
    VEXO_FUZZ_CHECK(twice.size() == 1 &&
                    twice[0].find(": fuzz.csv is given twice: ") != std::string::npos);
    return 0;
}
