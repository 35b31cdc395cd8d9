#include "db/lock_wait.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <thread>

namespace Vexo {

bool LockWait::serve(sqlite3* connection) {
    return sqlite3_busy_handler(connection, onBusy, this) == SQLITE_OK;
}

std::chrono::microseconds LockWait::sleep(std::chrono::microseconds asked) {
    const auto left = length - waited;
    if (left <= std::chrono::steady_clock::duration::zero() ||
        asked <= std::chrono::microseconds::zero()) {
        return std::chrono::microseconds::zero();
    }
    const auto sleep = std::min(asked, std::chrono::ceil<std::chrono::microseconds>(left));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(sleep);
    // A system that wakes early (Windows sleeps in whole ticks) still counts what was asked, so
    // that the wait ends after its length however the sleeps fall.
    waited += std::max<std::chrono::steady_clock::duration>(
        std::chrono::steady_clock::now() - start, sleep);
    return sleep;
}

int LockWait::onBusy(void* wait, int count) {
    LockWait& self = *static_cast<LockWait*>(wait);
    const auto left = self.length - self.waited;
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    // Short steps first, as a writer's lock is mostly let go within milliseconds, then steps of
    // 100 ms; never past what the run has left.
    constexpr int steps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const std::chrono::milliseconds step(
        steps[std::min<std::size_t>(static_cast<std::size_t>(count), std::size(steps) - 1)]);
    self.sleep(step);
    return 1;
}

LockWait& runLockWait() {
    static LockWait wait(lockWait);
    return wait;
}

}  // namespace Vexo
