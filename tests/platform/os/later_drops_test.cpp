// Frees parked until the thread's holder goes: a server's session drops what a
// request let go after answering it; a thread without a holder drops at once.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/os/later_drops.h"

namespace {

// A thing whose drop is written down, in order.
std::shared_ptr<void> thing(std::vector<int>& dropped, int n) {
    return std::shared_ptr<void>(new int(n), [&dropped](void* p) {
        dropped.push_back(*static_cast<int*>(p));
        delete static_cast<int*>(p);
    });
}

}  // namespace

TEST(LaterDrops, ParkedUntilTheHolderGoesAndDroppedAtOnceWithoutOne) {
    std::vector<int> dropped;
    os::dropLater(thing(dropped, 1));
    EXPECT_EQ(dropped, std::vector<int>{1});
    {
        os::LaterDrops later;
        os::dropLater(thing(dropped, 2));
        {
            os::LaterDrops inner;
            os::dropLater(thing(dropped, 3));
        }
        EXPECT_EQ(dropped, (std::vector<int>{1, 3}));
        // Another thread holds none: its drops are not this holder's.
        std::thread([&] { os::dropLater(thing(dropped, 4)); }).join();
        EXPECT_EQ(dropped, (std::vector<int>{1, 3, 4}));
        // Still referenced elsewhere: parking drops only this reference.
        std::shared_ptr<void> kept = thing(dropped, 5);
        os::dropLater(kept);
        EXPECT_EQ(dropped.size(), 3u);
    }
    EXPECT_EQ(dropped, (std::vector<int>{1, 3, 4, 2, 5}));
}
