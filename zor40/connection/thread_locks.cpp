/*
 * Each lock is created on first use and never destroyed, so it lasts until process exit.
 */
#include "zor40/connection/thread_locks.h"

namespace zor40 {

std::recursive_mutex& thLock() {
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}

std::recursive_mutex& thBLock() {
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}

}  // namespace zor40
