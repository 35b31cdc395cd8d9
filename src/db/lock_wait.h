#pragma once

// The run's wait for other programs' locks on the database.

#include <chrono>

struct sqlite3;

namespace Vexo {

// How long a run waits, all told, for other programs' locks on the database before its
// statements fail with "database is locked". A results system beside vexo holds its lock a few
// milliseconds per commit; without a wait a reader that meets it fails at once.
inline constexpr std::chrono::milliseconds lockWait{5000};

// The run's wait for other programs' locks, as SQLite's busy handler of each connection it
// serves: a statement that meets a lock sleeps in short steps while the run has waited less
// than `length` in all, and fails once it has. So a lock held past the wait costs the run one
// wait, not one per statement, and every later statement that meets it fails at once. SQLite's
// own sleeps, which no busy handler sees (the retries of a write-ahead log's read), come out of
// the same wait through sleep().
class LockWait {
public:
    explicit LockWait(std::chrono::milliseconds wait) : length(wait) {}
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;

    // Makes the connection's statements wait through this; false when SQLite refuses.
    bool serve(sqlite3* connection);

    // Sleeps for `asked`, or for what is left of the wait when that is less, and counts it
    // against the wait; nothing once the wait is spent. What it slept.
    std::chrono::microseconds sleep(std::chrono::microseconds asked);

private:
    static int onBusy(void* wait, int count);

    const std::chrono::milliseconds length;
    std::chrono::steady_clock::duration waited{};
};

// The process's wait, lockWait long: each run of either program is a process of its own.
LockWait& runLockWait();

}  // namespace Vexo
