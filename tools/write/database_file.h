#pragma once

// The one way vexo-makedb writes a database, whatever the mode: OUTPUT's real file behind its
// links, the locks that keep every other writer out from before anything is made until the new
// file is in place, a building file that is this run's alone, the old file's permissions and
// one copy of it, and the rename that puts the new file in the old one's place.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "sqlite/makedb_sqlite.h"

namespace Vexo::makedb {

// The journal and the write-ahead log: the companions SQLite would apply to whatever file is
// at the database's name when it next opens it.
std::vector<std::string> companionsOf(const std::string& database);

// The first companion of the database that is there, if any.
std::optional<std::string> companionLeft(const std::string& database);

// The building file and every file SQLite may make beside it, the file itself last.
std::vector<std::string> filesOfBuilding(const std::string& building);

// What is at OUTPUT, as far as writing it goes: `other` is a file that is no database, which
// is never written over.
enum class Found { missing, empty, database, other };

// One write of OUTPUT. The steps, in order: look() (any time, for a refusal that needs no
// lock), begin(), the build into buildingPath(), commit(). Whatever happens, the object removes
// what it made and nothing else, and lets go of its locks, when it goes away.
class DatabaseWrite {
public:
    // `output` as it was named; its real file is found behind any links at once.
    explicit DatabaseWrite(const std::string& output);
    ~DatabaseWrite();
    DatabaseWrite(const DatabaseWrite&) = delete;
    DatabaseWrite& operator=(const DatabaseWrite&) = delete;

    // The file OUTPUT names once links are followed: the file replaced, beside which the
    // companions, the lock file, the building file and OUTPUT.previous lie.
    const std::string& file() const { return real; }

    // What is at OUTPUT now; the reason when it is nothing the tool may write over (a folder,
    // a file that is no database, one in a sticky folder that only its owner may replace).
    std::optional<std::string> look();
    Found found() const { return what; }
    // Whether the database is in WAL mode: the new file is given it too.
    bool wasWal() const { return wal; }
    // SQLite's reason when begin() found a database at OUTPUT that SQLite cannot read (a
    // damaged file); empty otherwise. begin() goes on over it: the caller refuses any write
    // but one that reads nothing of it.
    const std::string& damage() const { return damaged; }
    // Whether OUTPUT is in the journal mode it was found in. commit() takes a WAL database out
    // of WAL mode for the rename; where the rename does not happen, the mode is put back, and
    // this is false only when that could not be done.
    bool modeKept() const { return !leftWal; }

    // Takes OUTPUT's lock file, which runs of this tool take turns at, waiting for it as long as
    // SQLite waits for a lock: from then on the lock file is this run's, to be removed at its
    // end. The reason when it cannot be had. begin() takes it where this was not called.
    std::optional<std::string> lock();
    // Takes the locks (waiting for them as long as SQLite waits for a lock), looks at OUTPUT
    // again under them, finishes what a writer that died left beside it, removes the building
    // files of runs that died, and makes this run's. The reason when the write cannot go on.
    std::optional<std::string> begin();
    const std::string& buildingPath() const { return building; }
    const std::string& lockFilePath() const { return lockPath; }

    // Puts the finished building file in OUTPUT's place: a WAL database out of WAL mode once
    // no other program has it open, the old file's permissions given through the building
    // file's own descriptor, the old file kept as OUTPUT.previous, the data and the rename
    // synced, the name checked to still hold the file that was built, and only then the locks
    // let go. The reason when it could not be; notes (permissions not kept, other names of
    // OUTPUT) go to `notes`, for a write that was done. A caller that stops on an interrupt
    // holds it off meanwhile (platform::InterruptsHeld).
    std::optional<std::string> commit(std::vector<std::string>& notes);
    // How the old database was kept by commit(), for the run's last line.
    enum class Kept { nothing, linked, copied };
    Kept kept() const { return keptAs; }
    std::string previousPath() const { return real + ".previous"; }

    // Whether the new file holds OUTPUT's rows as they were when the build copied them
    // (--add, --update, --remove): then a commit of another program after the copy would be
    // lost with the old file, and commit() refuses where one came.
    bool copiesOld = false;

    // Called with the name of each step as it is reached ("locked", "waiting for readers",
    // "renaming", "renamed"), for a test that looks at the files between them. Nothing by
    // default.
    std::function<void(std::string_view step)> onStep;

private:
    std::optional<std::string> refuseReplacing() const;
    std::optional<std::string> takeFileLock();
    std::optional<std::string> openLockFile(platform::FileHandle& opened, bool& made) const;
    std::optional<std::string> takeDatabaseLock();
    std::optional<std::string> leaveWalMode();
    void restoreMode();
    std::optional<std::string> place(std::vector<std::string>& notes);
    void removeStaleBuildingFiles() const;
    std::optional<std::string> makeBuildingFile();
    std::optional<std::string> keepPrevious();
    std::uint64_t otherNamesOfOutput() const;
    void release();
    void step(std::string_view name) const {
        if (onStep) {
            onStep(name);
        }
    }

    std::string named;
    std::string real;
    std::string lockPath;
    std::string building;
    Found what = Found::missing;
    bool wal = false;
    std::string damaged;
    // Whether commit() has taken the WAL database out of WAL mode, and not put it back yet.
    bool leftWal = false;
    bool restoreTried = false;
    bool placed = false;
    Kept keptAs = Kept::nothing;
    platform::FileHandle lockFile;
    platform::FileHandle buildingLock;
    Connection held;
};

}  // namespace Vexo::makedb
