#pragma once

// The one way vexo-makedb writes a database, whatever the mode: OUTPUT's real file behind its
// links, the locks that keep every other writer out from before anything is made until the new
// file is in place, a building file that is this run's alone, the old file's permissions and
// one copy of it, and the rename that puts the new file in the old one's place.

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

    const std::string& output() const { return named; }
    // The file OUTPUT names once links are followed: the file replaced, beside which the
    // companions, the lock file, the building file and OUTPUT.previous lie.
    const std::string& file() const { return real; }

    // What is at OUTPUT now; the reason when it is nothing the tool may write over (a folder,
    // a file that is no database).
    std::optional<std::string> look();
    Found found() const { return what; }
    // Whether the database was in WAL mode before begin() took it out of it.
    bool wasWal() const { return wal; }
    // SQLite's reason when begin() found a database at OUTPUT that SQLite cannot read (a
    // damaged file); empty otherwise. begin() goes on over it: the caller refuses any write
    // but one that reads nothing of it.
    const std::string& damage() const { return damaged; }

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

    // Puts the finished building file in OUTPUT's place: the old file's permissions, the old
    // file kept as OUTPUT.previous, the data and the rename synced, and only then the locks
    // let go. The reason when it could not be; notes (permissions not kept) go to `notes`. A
    // caller that stops on an interrupt holds it off meanwhile (platform::InterruptsHeld).
    std::optional<std::string> commit(std::vector<std::string>& notes);
    // How the old database was kept by commit(), for the run's last line.
    enum class Kept { nothing, linked, copied };
    Kept kept() const { return keptAs; }
    std::string previousPath() const { return real + ".previous"; }

    // Called with the name of each step as it is reached ("locked", "renaming", "renamed"),
    // for a test that looks at the files between them. Nothing by default.
    std::function<void(std::string_view step)> onStep;

private:
    std::optional<std::string> takeFileLock();
    std::optional<std::string> takeDatabaseLock();
    std::optional<std::string> leaveWalMode();
    void removeStaleBuildingFiles() const;
    bool makeBuildingFile();
    Kept keepPrevious() const;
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
    bool placed = false;
    Kept keptAs = Kept::nothing;
    platform::FileHandle lockFile;
    platform::FileHandle buildingLock;
    Connection held;
};

}  // namespace Vexo::makedb
