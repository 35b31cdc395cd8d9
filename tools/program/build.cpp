// The writes of vexo-makedb: checking what is at OUTPUT and the mode asked for, reading the
// inputs into a building file beside OUTPUT, putting that file in OUTPUT's place, and tidying
// up after an interrupt.

#include "program/build.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>

#include "check/check.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "program/progress.h"
#include "read/csv.h"
#include "read/input.h"
#include "read/results.h"
#include "read/results_text.h"
#include "read/value_rules.h"
#include "sqlite/makedb_sqlite.h"
#include "write/closest_names.h"
#include "write/database_file.h"
#include "write/season.h"
#include "write/store.h"
#include "write/write_summary.h"

namespace Vexo::makedb {

namespace {

// The modes that write into the database there, which must be there.
bool changesExisting(Mode mode) {
    return mode == Mode::add || mode == Mode::update || mode == Mode::remove;
}

// A refusal before anything was written: one line on standard error, and exit status 1.
int refuse(const std::string& reason) {
    std::cerr << "vexo-makedb: " << reason << "; nothing written\n";
    return 1;
}

// The refusal of a write that reads OUTPUT, when SQLite cannot read it (`why`).
std::string damagedRefusal(const std::string& output, const DatabaseWrite& target, Mode mode,
                           const std::string& why) {
    return escaped(output) + " is damaged (SQLite: " + escaped(why) + "): " + modeName(mode) +
           " cannot read it; --replace rebuilds it from FILE... alone, and keeps the damaged "
           "file as " +
           escaped(target.previousPath());
}

// SQLite's reason when the database is damaged, as its quick check finds it; nothing when it
// is whole, or when the check cannot tell.
std::optional<std::string> damageOf(sqlite3* connection) {
    try {
        const std::vector<Row> rows = queryRows(connection, "PRAGMA quick_check(1)");
        if (!rows.empty() && rows[0][0] == "ok") {
            return std::nullopt;
        }
        return std::string(sqlite3_errstr(SQLITE_CORRUPT));
    } catch (const SqlError& error) {
        const int code = sqlite3_errcode(connection);
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
            return std::string(error.what());
        }
        return std::nullopt;
    }
}

// For --add: OUTPUT copied into the new file as one committed state of it, once --check finds
// nothing in it that vexo cannot answer from. Gives the reason when it cannot be.
std::optional<std::string> copyExisting(const std::string& output, const DatabaseWrite& target,
                                        Mode mode, sqlite3* building) {
    const ReadConnection source(output);
    // One read transaction for the check and the copy: in WAL mode a writer may commit
    // meanwhile, and what is copied must be what was checked.
    execute(source.get(), "BEGIN");
    queryRows(source.get(), "SELECT count(*) FROM sqlite_schema");
    std::ostringstream findings;
    if (!checkDatabase(source.get(), output, findings)) {
        // Only where the check failed: the quick check reads every page.
        if (const std::optional<std::string> damage = damageOf(source.get())) {
            return damagedRefusal(output, target, mode, *damage);
        }
        std::cerr << findings.str();
        return "--check finds that vexo cannot answer every command from " + escaped(output);
    }
    // New rows are numbered after the largest integer id: among ids of other kinds there is no
    // telling which number is free.
    if (const std::vector<std::string> ids = idsThatAreNoIntegers(source.get()); !ids.empty()) {
        for (const std::string& sentence : ids) {
            std::cerr << "Warning: " << sentence << '\n';
        }
        return "--check finds ids that are not integers in " + escaped(output) +
               ", and --add numbers the rows it adds after the integer ones";
    }
    sqlite3_backup* const backup = sqlite3_backup_init(building, "main", source.get(), "main");
    if (backup == nullptr) {
        throw SqlError(sqlite3_errmsg(building));
    }
    const int stepped = sqlite3_backup_step(backup, -1);
    if (sqlite3_backup_finish(backup) != SQLITE_OK) {
        throw SqlError(sqlite3_errmsg(building));
    }
    // A step that stopped short (busy or locked) leaves the finish content: no whole copy.
    if (stepped != SQLITE_DONE) {
        throw SqlError(sqlite3_errstr(stepped));
    }
    execute(source.get(), "COMMIT");
    return std::nullopt;
}

// What the interrupt handler needs, all of it set up before the handler may run: in the handler
// the run may not make text or look anything up.
struct Interrupted {
    // Where the run is: nothing of its own made yet, holding OUTPUT's lock file (its own, to be
    // removed), building (its building file too), or its new file placed (or being placed),
    // which is finished first.
    enum Stage : std::sig_atomic_t { starting, locked, building, placed };
    volatile std::sig_atomic_t stage = starting;
    // Each set before the stage from which it is the run's own, and never changed after.
    std::string lockFile;
    // The building file and the files SQLite makes beside it.
    std::vector<std::string> made;
    std::string message = "vexo-makedb: interrupted: nothing written\n";
    std::atomic<sqlite3*> connection = nullptr;
    std::atomic<bool> seen = false;
};
Interrupted interrupted;

bool onInterrupt() {
    if (interrupted.stage == Interrupted::placed) {
        return false;
    }
    interrupted.seen = true;
    if constexpr (!platform::interruptEndsAtOnce) {
        // The run stops at its next statement, or its next rows, and tidies up itself: the
        // files it has open cannot be removed from here.
        if (sqlite3* const connection = interrupted.connection) {
            sqlite3_interrupt(connection);
        }
        return false;
    }
    if (interrupted.stage == Interrupted::building) {
        for (const std::string& made : interrupted.made) {
            platform::removeFileInHandler(made);
        }
    }
    if (interrupted.stage != Interrupted::starting) {
        platform::removeFileInHandler(interrupted.lockFile);
    }
    // On a line of its own, below the progress line it ends.
    if (progressLineOnScreen()) {
        platform::writeErrorInHandler("\n");
    }
    platform::writeErrorInHandler(interrupted.message);
    return true;
}

class Build {
public:
    explicit Build(const Request& toBuild)
        : request(toBuild),
          target(toBuild.output),
          rowsUnknownToReader(changesExisting(toBuild.mode)) {
        target.copiesOld = changesExisting(toBuild.mode);
        target.onStep = toBuild.onStep;
    }
    ~Build() { interrupted.stage = Interrupted::placed; }

    int run();

private:
    std::optional<int> refuseInputWrittenOver() const;
    std::optional<int> refuseMode() const;
    int buildNewFile();
    int placeNewFile();
    int write(sqlite3* connection);
    int readInputs(sqlite3* connection, DatabaseStore& store, ResultsReader& reader);
    std::optional<int> loadExistingRows(sqlite3* connection, DatabaseStore& store,
                                        ResultsReader& reader);
    std::optional<std::size_t> readResults(const std::string& input, InputFile& file,
                                           ResultsReader& reader, Progress& progress);
    // An input that could not be read, or that is neither results nor a script: its line, and
    // the exit status where the run stops at it rather than counting it among the faults.
    std::optional<int> refuseInput(const std::string& input,
                                   const std::optional<InputKind>& kind) const;
    // For --remove: each named match, or its stage, out of the database; a refusal when a name
    // matches none, or the match has no such stage.
    std::optional<std::string> removeMatches(sqlite3* connection, DatabaseStore& store);
    // For --update: the divers the files write otherwise, corrected or refused.
    int settleCorrections(DatabaseStore& store, const ResultsReader& reader);
    // Runs one SQL script, `name` one of the inputs; the exit status of the refusal when it
    // leaves a transaction open.
    int runScript(sqlite3* connection, const std::string& name, const std::string& text);
    // Whether a script attached OUTPUT's file to the connection, under any name.
    bool attachesOutput(sqlite3* connection) const;
    // The end of every refusal once the build has begun: nothing written, and OUTPUT as it was
    // where there was one (in the journal mode it was in, or said otherwise).
    std::string nothingWritten() const {
        if (target.found() == Found::missing) {
            return "nothing written";
        }
        if (!target.modeKept()) {
            return "nothing written; " + escaped(request.output) +
                   " holds what it held, but in rollback-journal mode, since other programs kept "
                   "it open (PRAGMA journal_mode = WAL gives it its WAL mode back)";
        }
        return "nothing written; " + escaped(request.output) + " is as it was";
    }
    int stopped(const std::string& reason) const {
        std::cerr << "vexo-makedb: " << reason << "; " << nothingWritten() << '\n';
        return 1;
    }
    // A refusal of what is at OUTPUT; one that is no database is told as the kind of file it
    // looks like, the refusal after a colon.
    int refuseOutput(const std::string& reason) const {
        if (target.found() == Found::other) {
            std::cerr << "vexo-makedb: " << reason << ": nothing written\n";
            return 1;
        }
        return refuse(reason);
    }
    static void throwIfInterrupted() {
        if (interrupted.seen) {
            throw SqlError("interrupted");
        }
    }

    const Request& request;
    DatabaseWrite target;
    // The input being read, for a message about memory.
    const std::string* current = nullptr;
    // What the write did, for its last line.
    std::string summary;
    // Whether the database holds rows that the reader has not been told of: OUTPUT's where the
    // write changes it, and whatever a script made (`lastScript`, the last one run). They are
    // told once a results file comes, so that a build without a script reads none of them, and
    // a script that no results file follows may leave any tables it likes.
    bool rowsUnknownToReader;
    const std::string* lastScript = nullptr;
};

int Build::run() {
    // Said as it is, before the lock file that would be made there first fails to be.
    const std::string folder = platform::splitPath(target.file()).first;
    if (const platform::FileKind kind = platform::fileKind(folder);
        kind != platform::FileKind::other) {
        return refuse(kind == platform::FileKind::missing
                          ? "the folder " + escaped(folder) + " does not exist"
                          : escaped(folder) + " is a file, not a folder");
    }
    if (const std::optional<int> status = refuseInputWrittenOver()) {
        return *status;
    }
    if (const std::optional<std::string> reason = target.look()) {
        return refuseOutput(*reason);
    }
    // Told before any lock is waited for, and again once it is held, should OUTPUT have come
    // or gone meanwhile.
    if (const std::optional<int> status = refuseMode()) {
        return *status;
    }
    interrupted.message = "vexo-makedb: interrupted: " + nothingWritten() + "\n";
    if (const std::optional<std::string> reason = target.lock()) {
        return refuseOutput(*reason);
    }
    interrupted.lockFile = target.lockFilePath();
    interrupted.stage = Interrupted::locked;
    if (const std::optional<std::string> reason = target.begin()) {
        return refuseOutput(*reason);
    }
    if (const std::optional<int> status = refuseMode()) {
        return *status;
    }
    if (!target.damage().empty() && request.mode != Mode::replace) {
        return stopped(damagedRefusal(request.output, target, request.mode, target.damage()));
    }
    interrupted.made = filesOfBuilding(target.buildingPath());
    interrupted.stage = Interrupted::building;
    if (const int status = buildNewFile(); status != 0) {
        return status;
    }
    return placeNewFile();
}

// Writing the new database over one of its own inputs would lose the input.
std::optional<int> Build::refuseInputWrittenOver() const {
    const std::string& output = request.output;
    std::vector<platform::FileIdentity> kept;
    std::vector<std::string> written = companionsOf(target.file());
    written.push_back(target.file());
    for (const std::string& name : written) {
        if (const std::optional<platform::FileIdentity> identity = platform::identityOf(name)) {
            kept.push_back(*identity);
        }
    }
    // The match names of --remove are no files, whatever files their names happen to name.
    const bool readsFiles = request.mode != Mode::remove;
    for (const std::string& input : readsFiles ? request.inputs : std::vector<std::string>{}) {
        const std::optional<platform::FileIdentity> identity = platform::identityOf(input);
        for (const platform::FileIdentity& other : kept) {
            if (identity && *identity == other) {
                return refuse(escaped(input) + " is the file " + escaped(output) +
                              " itself (or one that goes with it), which would be written over");
            }
        }
    }
    return std::nullopt;
}

// A mode that does not fit OUTPUT as it is found: a new database (no mode named) over one that
// is there, a change to none.
std::optional<int> Build::refuseMode() const {
    const std::string& output = request.output;
    if (target.found() != Found::missing && request.mode == Mode::create) {
        std::cerr << "vexo-makedb: " << escaped(output)
                  << " exists: --replace rebuilds it from FILE... alone, --add adds FILE... "
                     "to it\n";
        return 1;
    }
    if (target.found() == Found::missing && changesExisting(request.mode)) {
        return refuse(escaped(output) + " does not exist, and " + modeName(request.mode) +
                      (request.mode == Mode::add ? " adds to" : " changes") + " a database");
    }
    return std::nullopt;
}

// Writes the new database into this run's own building file, and closes it.
int Build::buildNewFile() {
    Connection connection;
    try {
        connection = openForWriting(target.buildingPath());
        interrupted.connection = connection.get();
        // The file is this run's own until it takes OUTPUT's place, and is synced once before
        // that: syncing each transaction on the way buys nothing.
        execute(connection.get(), "PRAGMA synchronous = OFF");
        // Room enough in memory for the pages a large results file keeps returning to (the
        // ends of the tables and indexes it grows), and still a small, fixed room: 2 MiB keeps
        // 2,000,000 rows within 32 MiB as fast as 8 MiB did; only a file of a million new
        // divers in random order goes about a tenth slower, its divers' index being wider.
        execute(connection.get(), "PRAGMA cache_size = -2048");
        if (const int status = write(connection.get()); status != 0) {
            return status;
        }
        throwIfInterrupted();
    } catch (const SqlError& error) {
        interrupted.connection = nullptr;
        if (interrupted.seen) {
            std::cerr << interrupted.message;
            return 1;
        }
        // The building file is no name the user gave: a failure of no input is OUTPUT's.
        const std::string where = current != nullptr ? *current : request.output;
        if (connection && sqlite3_errcode(connection.get()) == SQLITE_FULL) {
            // SQLite's own message names no place, and its temporary files may fill another
            // disk than OUTPUT's. The building file lies beside OUTPUT's real file.
            return stopped(escaped(where) + ": the disk is full where " + escaped(target.file()) +
                           " is written, or where SQLite keeps its temporary files (the folder "
                           "TMPDIR names, else /var/tmp or /tmp)");
        }
        return stopped(escaped(where) + ": " + escaped(error.what()));
    } catch (const std::bad_alloc&) {
        return stopped(current != nullptr ? escaped(*current) + " does not fit in memory"
                                          : std::string("out of memory"));
    } catch (const std::exception& error) {
        return stopped(escaped(current != nullptr ? *current : request.output) + ": " +
                       escaped(error.what()));
    }
    interrupted.connection = nullptr;
    return 0;
}

// Puts the new file in OUTPUT's place and says what was done.
int Build::placeNewFile() {
    std::vector<std::string> notes;
    std::optional<std::string> failure;
    {
        // An interrupt now waits until the new file is in place, or the run gave up on it.
        const platform::InterruptsHeld held;
        if (interrupted.seen) {
            std::cerr << interrupted.message;
            return 1;
        }
        failure = target.commit(notes);
        if (!failure) {
            interrupted.stage = Interrupted::placed;
        } else {
            // OUTPUT may have lost its journal mode, for an interrupt held off till now to tell.
            interrupted.message = "vexo-makedb: interrupted: " + nothingWritten() + "\n";
        }
    }
    if (!failure && !target.damage().empty()) {
        notes.push_back("the old " + escaped(request.output) + " was damaged (SQLite: " +
                        escaped(target.damage()) + "); it is kept as it was");
    }
    for (const std::string& note : notes) {
        std::cerr << "vexo-makedb: note: " << note << '\n';
    }
    if (failure) {
        return stopped(*failure);
    }
    // The last line of every write, on standard output: a script keeps it in its log.
    std::string last = summary;
    if (target.kept() != DatabaseWrite::Kept::nothing) {
        last += std::string("; the database it replaced is ") +
                (target.kept() == DatabaseWrite::Kept::linked ? "kept" : "copied") + " as " +
                escaped(target.previousPath());
    }
    std::cout << last << '\n';
    return 0;
}

bool Build::attachesOutput(sqlite3* connection) const {
    const std::optional<platform::FileIdentity> output = platform::identityOf(target.file());
    // After main and temp, the databases a script attached.
    for (int i = 2; const char* const schema = sqlite3_db_name(connection, i); ++i) {
        const char* const file = sqlite3_db_filename(connection, schema);
        if (output && file != nullptr && *file != '\0' && platform::identityOf(file) == output) {
            return true;
        }
    }
    return false;
}

int Build::runScript(sqlite3* connection, const std::string& name, const std::string& text) {
    try {
        execute(connection, text);
    } catch (const SqlError&) {
        // The lock it met is this run's own, held from before the build until the new file is
        // in place: anything written into OUTPUT meanwhile would be lost with the old file.
        if (sqlite3_errcode(connection) == SQLITE_BUSY && attachesOutput(connection)) {
            return stopped(escaped(name) + ": the script writes to " + escaped(request.output) +
                           " through ATTACH, which this run holds locked to replace it: a script "
                           "writes the new database (main), and may only read " +
                           escaped(request.output));
        }
        throw;
    }
    if (sqlite3_get_autocommit(connection) == 0) {
        // What such a script meant is not known: its last changes may or may not be wanted.
        execute(connection, "ROLLBACK");
        return stopped(escaped(name) +
                       ": the script leaves a transaction open (a BEGIN without its COMMIT or "
                       "ROLLBACK)");
    }
    rowsUnknownToReader = true;
    lastScript = &name;
    return 0;
}

int Build::write(sqlite3* connection) {
    DatabaseStore store(connection);
    ResultsReader reader(store);
    // The rows the database holds before a results file, OUTPUT's or a script's, are OUTPUT's.
    reader.knowExisting(request.output);
    // The new database is given the old one's journal mode, whatever the mode of the write.
    bool wal = target.wasWal();
    SeasonContents before;
    if (changesExisting(request.mode)) {
        current = &request.output;
        if (const std::optional<std::string> reason =
                copyExisting(request.output, target, request.mode, connection)) {
            return stopped(*reason);
        }
        // The build writes through a rollback journal, and leaves the database in the mode it
        // was in.
        wal = wal || queryRows(connection, "PRAGMA journal_mode").at(0).at(0) == "wal";
        if (wal) {
            execute(connection, "PRAGMA journal_mode = DELETE");
        }
        before = contentsOf(connection, request.mode == Mode::remove);
    }
    if (request.mode == Mode::remove) {
        if (const std::optional<std::string> reason = removeMatches(connection, store)) {
            return refuse(*reason);
        }
    } else {
        if (request.mode == Mode::update) {
            reader.replaceKnownMatches();
        }
        if (const int status = readInputs(connection, store, reader); status != 0) {
            return status;
        }
        if (const int status = settleCorrections(store, reader); status != 0) {
            return status;
        }
    }
    current = nullptr;
    // vexo reads all three tables. The store makes them with the first results file into a
    // database that has none of them; a build of scripts alone has only what they made.
    if (const std::vector<std::string> missing = missingTables(connection); !missing.empty()) {
        return stopped(escaped(request.output) +
                       (missing.size() == 3
                            ? " would hold none of vexo's tables player, Match and Score: they are "
                              "made only when a results file goes in"
                            : " would hold no table " + joined(missing, " or ") +
                                  ": a script that makes one of vexo's tables player, Match and "
                                  "Score makes all three"));
    }
    const std::int64_t diversRemoved = store.removeDiversLeftWithoutResults();
    SeasonContents after = contentsOf(connection, false, &before);
    countChangedDivers(connection, before, after, reader.replacedStages());
    summary = describeWrite(request.output, before, after, reader.replacedStages(), diversRemoved);
    if (const std::size_t warnings = reader.warningCount(); warnings > 0) {
        summary += "; " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
    }
    if (wal) {
        execute(connection, "PRAGMA journal_mode = WAL");
    }
    return 0;
}

std::optional<std::string> Build::removeMatches(sqlite3* connection, DatabaseStore& store) {
    const std::vector<std::string> names = matchNames(connection);
    std::optional<std::string> stage;
    if (request.stage) {
        const std::optional<std::string_view> named = stageNamed(*request.stage);
        if (!named) {
            return "--stage takes " + listedStages("", " or ") + ", not " +
                   quoteValue(*request.stage);
        }
        stage = std::string(*named);
    }
    for (const std::string& name : request.inputs) {
        const std::string folded = foldAsciiCase(name);
        const auto held = std::find_if(names.begin(), names.end(), [&](const std::string& match) {
            return foldAsciiCase(match) == folded;
        });
        if (held == names.end()) {
            return describeNoSuchMatch(request.output, names, name);
        }
        if (stage) {
            const std::vector<std::string> stages = stagesOf(connection, folded);
            if (std::find(stages.begin(), stages.end(), *stage) == stages.end()) {
                return escaped(*held) + " in " + escaped(request.output) + " has no " + *stage +
                       "; its stages: " + joined(stages, " and ");
            }
        }
    }
    for (const std::string& name : request.inputs) {
        if (stage) {
            store.removeStage(foldAsciiCase(name), *stage);
        } else {
            store.removeMatch(foldAsciiCase(name));
        }
    }
    return std::nullopt;
}

int Build::settleCorrections(DatabaseStore& store, const ResultsReader& reader) {
    std::vector<std::string> faults;
    std::vector<std::string> notes;
    store.settleCorrections(reader.corrections(), faults, notes);
    for (const std::string& line : faults.empty() ? notes : faults) {
        std::cerr << line << '\n';
    }
    if (!faults.empty()) {
        std::cerr << "vexo-makedb: " << nothingWritten() << '\n';
        return 1;
    }
    return 0;
}

// Reads one results file into the store and shows what it found. Gives the count of its
// faults, or nothing when the file could not be read to its end and the run stops.
std::optional<std::size_t> Build::readResults(const std::string& input, InputFile& file,
                                              ResultsReader& reader, Progress& progress) {
    std::vector<std::string> found;
    try {
        // Read a chunk at a time and written as it is read: a results file of any length takes
        // the same small room.
        CsvReader csv([&, source = file.bytes()](char* into, std::size_t size) {
            const std::size_t count = source(into, size);
            progress.advance(count);
            return count;
        });
        found = reader.read(input, csv);
    } catch (const ReadFailure&) {
        progress.clear();
        std::cerr << "vexo-makedb: cannot read " << escaped(input) << "; " << nothingWritten()
                  << '\n';
        return std::nullopt;
    }
    const std::vector<std::string> remarks = reader.takeRemarks();
    // The progress line stays on the screen between the files that say nothing.
    if (!found.empty() || !remarks.empty()) {
        progress.clear();
    }
    for (const std::string& fault : found) {
        std::cerr << fault << '\n';
    }
    for (const std::string& remark : remarks) {
        std::cerr << remark << '\n';
    }
    return found.size();
}

// Before a results file: tells the reader and the store what the database holds that they
// have not been told of, as rows read before the file, so that every rule holds for the file's
// rows together with them as --add holds them with OUTPUT's. After a script, ids that are no
// integers are refused, as --add refuses them before it copies OUTPUT.
std::optional<int> Build::loadExistingRows(sqlite3* connection, DatabaseStore& store,
                                           ResultsReader& reader) {
    if (!rowsUnknownToReader) {
        return std::nullopt;
    }
    rowsUnknownToReader = false;
    // With none of vexo's tables yet, the results file makes them and there is nothing to know.
    if (missingTables(connection).size() == 3) {
        return std::nullopt;
    }
    if (const std::string* script = lastScript) {
        if (const std::vector<std::string> ids = idsThatAreNoIntegers(connection); !ids.empty()) {
            for (const std::string& sentence : ids) {
                std::cerr << "Warning: " << sentence << '\n';
            }
            return stopped(escaped(*script) + " leaves ids that are not integers in " +
                           escaped(request.output) +
                           ", and the rows of a results file are numbered after the integer ones");
        }
    }
    store.loadExisting(reader);
    return std::nullopt;
}

std::optional<int> Build::refuseInput(const std::string& input,
                                      const std::optional<InputKind>& kind) const {
    if (kind) {
        std::cerr << describeRefusedKind(input, *kind) << '\n';
        return std::nullopt;
    }
    const std::string reason = platform::fileKind(input) == platform::FileKind::missing
                                   ? escaped(input) + ": no such file"
                                   : "cannot read " + escaped(input);
    // Nothing of it was read: its name alone says what it was meant to be.
    if (inputKind(input, "") == InputKind::results) {
        return stopped(reason);
    }
    std::cerr << "vexo-makedb: " << reason << '\n';
    return std::nullopt;
}

int Build::readInputs(sqlite3* connection, DatabaseStore& store, ResultsReader& reader) {
    Progress progress(request.inputs);
    reader.onProgress([&](std::size_t rows) {
        throwIfInterrupted();
        progress.update(rows);
    });
    std::size_t faults = 0;
    for (const std::string& input : request.inputs) {
        current = &input;
        progress.start();
        InputFile file(input);
        const std::optional<InputKind>& kind = file.kind();
        if (!kind || *kind != InputKind::results) {
            // What is said of it begins a line of its own.
            progress.clear();
        }
        if (!kind || *kind == InputKind::workbook || *kind == InputKind::other) {
            if (const std::optional<int> status = refuseInput(input, kind)) {
                return *status;
            }
            ++faults;
            continue;
        }
        if (*kind == InputKind::results) {
            if (const std::optional<int> status = loadExistingRows(connection, store, reader)) {
                return *status;
            }
            const std::optional<std::size_t> found = readResults(input, file, reader, progress);
            if (!found) {
                return 1;
            }
            faults += *found;
            continue;
        }
        const std::optional<std::string> text = file.wholeText();
        if (!text) {
            std::cerr << "vexo-makedb: cannot read " << escaped(input) << '\n';
            ++faults;
        } else if (faults == 0) {
            store.commit();
            if (const int status = runScript(connection, input, *text); status != 0) {
                return status;
            }
        }
    }
    if (faults > 0) {
        progress.clear();
        std::cerr << "vexo-makedb: " << nothingWritten() << '\n';
        return 1;
    }
    store.commit();
    return 0;
}

}  // namespace

std::string modeName(Mode mode) {
    switch (mode) {
        case Mode::replace:
            return "--replace";
        case Mode::add:
            return "--add";
        case Mode::update:
            return "--update";
        case Mode::remove:
            return "--remove";
        case Mode::create:
            break;
    }
    return "";
}

int build(const Request& request) {
    platform::onInterrupt(onInterrupt);
    return Build(request).run();
}

}  // namespace Vexo::makedb
