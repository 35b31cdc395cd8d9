#pragma once

// The results files that vexo-makedb reads: one row per competitor and stage, under a header
// that names the columns. Every row is checked against each row before it in every file of
// the same build (and the database added to), so that a bad file is refused as a whole with
// every fault in it named at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "read/competitors.h"

namespace Vexo::makedb {

enum class Column : std::size_t {
    matchName,
    stage,
    rank,
    score,
    lastName,
    firstName,
    gender,
    countryCode,
};

// The columns a results file must have, in the order of Column; any order in the file serves.
inline constexpr std::array<std::string_view, 8> columnNames = {
    "match_name", "stage", "rank", "score", "last_name", "first_name", "gender", "country_code",
};

struct Competitor {
    std::string lastName;
    std::string firstName;
    std::string gender;
    std::string countryCode;

    // The name as the players report writes it, and as Score holds it: "last first".
    std::string fullName() const { return lastName + ' ' + firstName; }
};

// Where a row came from: a line of one of the files read, or the database added to.
struct Place {
    // Counted from 0 in the order the files were read; `existing` for the database.
    std::size_t file = 0;
    // In the database, a competitor's id there (0 for anything else).
    std::size_t line = 0;

    static constexpr std::size_t existing = static_cast<std::size_t>(-1);
};

// Where the rows that pass every rule go, as they are read: the database being built. It
// numbers the stages and competitors, and knows which competitors have a result in a stage.
class ResultsStore {
public:
    virtual ~ResultsStore() = default;

    // Around the rows of one file.
    virtual void beginFile() = 0;
    virtual void endFile() = 0;
    // A new Match row, a new player row: their ids.
    virtual std::int64_t addStage(const std::string& matchName, const std::string& matchType) = 0;
    virtual std::int64_t addCompetitor(const Competitor& competitor) = 0;
    // A Score row, unless the competitor has a result in the stage already: then nothing is
    // added, and the place of that result is given back.
    virtual std::optional<Place> addResult(std::int64_t stage, const std::string& fullName,
                                           std::int32_t rank, const std::string& score,
                                           const Place& place) = 0;
    // The place of the competitor's result in the stage, if there is one.
    virtual std::optional<Place> findResult(std::int64_t stage, const std::string& fullName) = 0;
    // The stage `stage` of the match that vexo answers by the name `foldedName` (its ASCII
    // letters folded), with its results, out of the database; the divers who had one are
    // remembered for the store to remove once nothing else is read.
    virtual void removeStage(const std::string& foldedName, const std::string& stage) = 0;
    // Every stage of that match named `name` from now on.
    virtual void renameMatch(const std::string& foldedName, const std::string& name) = 0;
};

// For --update: a diver of the database whom the files write otherwise, in the spelling of the
// names (letter case, spaces) or in gender or country. The store settles it once every file is
// read, by whether the run replaces every result the diver had.
struct Correction {
    std::int64_t id = 0;
    // As the database has the diver, and as the files write the diver first.
    Competitor before;
    Competitor after;
    // The first row that writes the diver so, as "file:line", and the database's row as a
    // message names it ("in season.db as player id 3").
    std::string where;
    std::string there;
};

class CsvReader;
struct CsvRecord;

class ResultsReader {
public:
    explicit ResultsReader(ResultsStore& destination) : store(destination) {}

    // What the database added to holds already, named `name` in messages: its rows are checked
    // against as if read before every file.
    void knowExisting(std::string name) { existingName = std::move(name); }
    void knowStage(std::int64_t id, const std::string& matchName, const std::string& matchType);
    void knowCompetitor(std::int64_t id, const Competitor& competitor);
    // For --update: the database's rows of a stage that a file holds are replaced by the
    // files' rows, and the match's other stages kept. Without it, such a file is refused with
    // one line per stage; a stage the database does not hold is added either way.
    void replaceKnownMatches() { replacing = true; }
    // The stages the database held that the files replaced: the folded match name and stage.
    const std::set<std::pair<std::string, std::string>>& replacedStages() const { return replaced; }
    // For --update, the divers of the database the files write otherwise, for the store to
    // settle once every file is read.
    const std::vector<Correction>& corrections() const { return correcting; }

    // Called with the count of rows read so far in every file read, every few thousand rows
    // and at the end of each file, for a progress line.
    void onProgress(std::function<void(std::size_t rows)> report) { progress = std::move(report); }

    // Reads one file, record by record. Gives one message per fault, each naming the file, the
    // line and the column ("results.csv:7: rank \"1st\" is not an integer"). Every row that
    // passes the rules goes into the store as it is read; the caller keeps or drops what the
    // store holds by whether any file had faults.
    std::vector<std::string> read(const std::string& name, CsvReader& csv);
    // The same for a file's text held in memory.
    std::vector<std::string> read(const std::string& file, std::string_view text);

    // The notes and warnings of the file last read, once it went in: values that were mended
    // ("note: 3 scores had fewer than two decimals ..."), the spellings read as another's of
    // one diver, the matches --update added, and names that may be one competitor written two
    // ways. Each is one line naming the file; none of them refuses anything.
    std::vector<std::string> takeRemarks();
    // How many warnings the files read without a fault gave, all told.
    std::size_t warningCount() const { return warnings; }

private:
    struct Row;
    // A message with the rule it comes from, so that no rule fills the screen.
    struct Message {
        std::string_view rule;
        std::string text;
    };
    struct PairHash {
        std::size_t operator()(const std::pair<std::string, std::string>& key) const {
            const std::hash<std::string> hash;
            return hash(key.first) * 31 + hash(key.second);
        }
    };

    // The best and the worst score read at one rank of a stage, and their rows.
    struct Ranked {
        std::int32_t rank = 0;
        std::string best;
        std::string worst;
        Place bestPlace;
        Place worstPlace;
    };

    // Warns of a row whose score is better than a better rank's in its stage, or worse than a
    // worse rank's, or that shares its rank with another score.
    void checkRankOrder(const Row& row, std::int64_t stage, std::int32_t rank);

    // Per file: what its notes say of its matches and divers.
    struct FileNotes {
        std::set<std::pair<std::string, std::string>> refusedStages;
        std::vector<std::string> newMatches;
        std::vector<std::pair<std::string, std::string>> spellings;
        std::set<std::string> spellingsSeen;
        // The files read before whose rows this one's meet in a stage.
        std::set<std::size_t> filesMet;
    };

    // The fault of a row whose diver has a result in its stage already, at `earlier`; where
    // that is another file's, one line for the file and none for the rows after it.
    Message resultTwice(const Row& row, const std::string& stage, const std::string& fullName,
                        const Place& earlier, FileNotes& notes) const;
    // Reads one row into the store: its fields by their rules, then its match, its diver and its
    // result against the rows read before it. Gives the row's faults.
    std::vector<Message> readRow(Row& row, FileNotes& notes);
    struct FileRead;
    // The rows of a file after its header, each into the store or among the file's faults.
    void readRecords(CsvReader& csv, FileRead& reading);
    void readRecord(FileRead& reading, const CsvRecord& record);
    std::vector<std::string> finishFile(CsvReader& csv, FileRead& reading);
    // The notes of a file read without a fault: what was mended, the spellings, the matches
    // added, the empty rows.
    void remarkOn(const FileRead& reading);
    void noteNewMatches(const std::string& file, const std::vector<std::string>& added);
    // The first rule each field breaks.
    static std::vector<Message> fieldFaults(const Row& row);
    // The values put as vexo shows them (the stage as the stage names spell it, gender and
    // country_code in capitals), before they are compared with other rows.
    static void normalizeValues(Row& row);
    // The row's match beside those read before; false when the row goes no further.
    bool readMatchName(const Row& row, const std::string& matchName, const Place& here,
                       FileNotes& notes, std::vector<Message>& faults);
    // The diver the row names among those read before, or nothing for a new one; `diverKey`
    // is the foldedKey where it was looked up by it.
    std::optional<CompetitorTable::Entry> findCompetitor(const Row& row,
                                                         const Competitor& competitor,
                                                         std::string& diverKey, FileNotes& notes,
                                                         std::vector<Message>& faults);
    // A diver new to the reader, stored and remembered by every name it is looked up by.
    void addCompetitor(const Row& row, const Competitor& competitor, const std::string& diverKey,
                       const Place& here);
    // A competitor new to the reader, by every name it is looked up by; `folded` its foldedKey.
    void remember(CompetitorTable::Entry known, const std::string& folded);
    // For --update: the match as the files spell it, in the store and among the stages known.
    void respellMatch(const std::string& foldedName, const std::string& matchName);
    // For --update: a diver of the database the row writes otherwise, when it may be a
    // correction; true when it is taken as one.
    bool correct(CompetitorTable::Entry known, const Row& row, const Competitor& competitor);
    std::string elsewhere(const Place& place, std::size_t file) const;

    ResultsStore& store;
    std::function<void(std::size_t rows)> progress;
    std::size_t recordsRead = 0;
    std::string existingName;
    std::vector<std::string> fileNames;
    // What the rows read so far hold, each entry with the place that made it. Each holds a
    // match, a stage or a competitor, never a row: the rule on rows is the store's.
    // Hashed, since each row looks each of them up.
    std::unordered_map<std::string, std::pair<std::string, Place>> matchNamesFolded;
    // The stages' ids by their match's name as written and the stage: one entry a match, its
    // name held once, as a season of tens of thousands of stages keeps them all.
    class StageIds {
    public:
        std::optional<std::int64_t> find(const std::string& match, std::string_view stage) const;
        // Unless the stage has an id already.
        void add(const std::string& match, std::string_view stage, std::int64_t id);
        void erase(const std::string& match, std::string_view stage);
        // Every stage of the other spellings of the match (`foldedName`, its ASCII letters
        // folded) under `match`, which keeps its own where both have one.
        void respell(const std::string& foldedName, const std::string& match);

    private:
        struct Stages {
            // vexo's stages in the order of stageNames, then any other a database holds.
            std::array<std::optional<std::int64_t>, 3> ids;
            std::vector<std::pair<std::string, std::int64_t>> others;
        };
        std::unordered_map<std::string, Stages> matches;
    };
    StageIds stagesByName;
    // Every diver, each name held once, found by its full name (and so by its two names as
    // written), by the folded last and first names, gender and country (one diver however the
    // names' letter case and spaces are written), and by its loose name.
    CompetitorTable competitors;
    CompetitorTable::Index competitorsByFullName;
    CompetitorTable::Index competitorsByFoldedName;
    CompetitorTable::Index competitorsByLooseName;
    // The ranks of the stages read last, in the order they were first read: a few hundred
    // stages of a few thousand ranks at most, so that their room stays small in any file.
    static constexpr std::size_t stagesRanked = 256;
    static constexpr std::size_t ranksPerStage = 4096;
    // Each stage's ranks in order.
    std::unordered_map<std::int64_t, std::vector<Ranked>> rankings;
    std::deque<std::int64_t> rankingsKept;
    std::vector<Message> pendingWarnings;
    std::vector<std::string> remarks;
    bool replacing = false;
    // The names of the database's matches, for the closest to a new one, and the folded names
    // it spells more than one way (as a database made elsewhere may).
    std::vector<std::string> heldMatches;
    std::unordered_set<std::string> spelledApart;
    // The stages of the database that the files have not replaced.
    std::unordered_set<std::int64_t> existingStages;
    std::set<std::pair<std::string, std::string>> replaced;
    std::vector<Correction> correcting;
    std::size_t warnings = 0;
};

}  // namespace Vexo::makedb
