// The wait slots: taken under a lock by serial, filled only for their own
// connection and request, released by their owner alone.
#include <gtest/gtest.h>

#include "platform/os/sync.h"
#include "zor40/session/wait_slots.h"

namespace zt {
namespace {

using namespace zor40;

// The two connection handles are built from fixed integers and serve only as distinct owners, so
// slots can be told apart by connection.
class WaitSlotsTest : public ::testing::Test {
protected:
    // Resetting after each test keeps a slot taken in one test from showing up as taken or busy in
    // the next.
    void TearDown() override { resetWaitSlots(); }
    ConnHandle a = reinterpret_cast<ConnHandle>(uintptr_t(0x101));
    ConnHandle b = reinterpret_cast<ConnHandle>(uintptr_t(0x202));
};

TEST_F(WaitSlotsTest, ARequestTakesTheFirstFreeSlotAndOnlyItsReplyReachesIt) {
    // Slots are numbered from 1 and handed out in order whatever the connection, so a then b get 1
    // and 2.
    int s1 = takeWaitSlot(a, 1, rt::Symbol("ONE"));
    int s2 = takeWaitSlot(b, 2, rt::Symbol("TWO"));
    EXPECT_EQ(s1, 1);
    EXPECT_EQ(s2, 2);
    EXPECT_FALSE(deliverToWaitSlot(b, s1, {1, 2, 3}));  // another connection's reply
    EXPECT_TRUE(deliverToWaitSlot(a, s1, {4, 5, 6}));
    // A zero timeout only polls the event. Only s1 received a reply, so its event is signalled and
    // s2's still times out.
    EXPECT_EQ(os::WaitForSingleObject(waitSlotEvent(s1, 1), 0), os::WAIT_OBJECT_0);
    EXPECT_EQ(os::WaitForSingleObject(waitSlotEvent(s2, 2), 0), os::WAIT_TIMEOUT);
    std::vector<uint8_t> got;
    // Reading the data needs the serial the slot was taken with. Serial 99 was never used, so the
    // call fails.
    EXPECT_FALSE(takeWaitSlotData(s1, 99, got));  // not this serial's slot
    ASSERT_TRUE(takeWaitSlotData(s1, 1, got));
    EXPECT_EQ(got, (std::vector<uint8_t>{4, 5, 6}));
    // b still holds s2, so its command symbol is the one b is listed as waiting on.
    EXPECT_EQ(waitingCommands(b), std::vector<rt::Symbol>{rt::Symbol("TWO")});
}

TEST_F(WaitSlotsTest, AReleasedSlotTakenAgainIgnoresTheOldOwner) {
    int s = takeWaitSlot(a, 1, rt::Symbol("OLD"));
    releaseWaitSlot(s, 1);
    // The released slot is the first free one again, so the next take reuses its number under the
    // new serial.
    EXPECT_EQ(takeWaitSlot(a, 2, rt::Symbol("NEW")), s);
    releaseWaitSlot(s, 1);  // the old owner lets go again: nothing happens
    EXPECT_EQ(waitSlotInfo(s).nSerial, 2u);
    // Status is keyed by serial too: a status set under the stale serial 1 is not seen by serial
    // 2, which still reads 0.
    setWaitSlotStatus(s, 1, 10054);
    EXPECT_EQ(waitSlotStatus(s, 2), 0);
    EXPECT_TRUE(anyWaitSlotBusy());
    releaseWaitSlot(s, 2);
    // The slot stops counting as busy only once its current owner, serial 2, releases it.
    EXPECT_FALSE(anyWaitSlotBusy());
}

TEST_F(WaitSlotsTest, NinetyNineSlotsAtMostAndAWakeReachesEveryWaiterOfTheConnection) {
    // i % 2 gives odd serials to a and even ones to b. Each take returns slot i, filling slots 1
    // to 99.
    for (uint32_t i = 1; i <= 99; ++i) ASSERT_EQ(takeWaitSlot(i % 2 ? a : b, i, rt::Symbol("X")), int(i));
    EXPECT_EQ(takeWaitSlot(a, 100, rt::Symbol("X")), 0);
    // The wake sets the status and signals the event of every slot a holds. Slot 2 belongs to b
    // and keeps status 0 with an unsignalled event.
    wakeWaitSlots(a, 10053);
    EXPECT_EQ(waitSlotStatus(1, 1), 10053);
    EXPECT_EQ(os::WaitForSingleObject(waitSlotEvent(1, 1), 0), os::WAIT_OBJECT_0);
    EXPECT_EQ(waitSlotStatus(2, 2), 0);
    EXPECT_EQ(os::WaitForSingleObject(waitSlotEvent(2, 2), 0), os::WAIT_TIMEOUT);
}

TEST_F(WaitSlotsTest, TheReplyHookRunsBeforeTheWaiterWakes) {
    bool hookRan = false;
    // The table is empty after the reset, so s is slot 1. The hook checks that slot's event while
    // running, which proves it runs before the event is raised.
    int s = takeWaitSlot(a, 7, rt::Symbol("SWITCH"), [&](const rt::Usual&) {
        hookRan = true;
        EXPECT_EQ(os::WaitForSingleObject(waitSlotEvent(1, 7), 0), os::WAIT_TIMEOUT);
    });
    // The hook runs inside this delivery, before the call returns.
    EXPECT_TRUE(deliverToWaitSlot(a, s, {9, 0, 0, 0, 5, 0, 0, 0, 0}));
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(os::WaitForSingleObject(waitSlotEvent(s, 7), 0), os::WAIT_OBJECT_0);
}

}  // namespace
TEST_F(WaitSlotsTest, RepliesAwaitedAreCountedPerConnectionAndASlotTakenAgainStartsUnsignalled) {
    // awaitingReplies counts the slots a connection holds whose event is not yet raised.
    EXPECT_EQ(awaitingReplies(a), 0);
    int s1 = takeWaitSlot(a, 1, rt::Symbol("ONE"));
    int s2 = takeWaitSlot(b, 2, rt::Symbol("TWO"));
    int s3 = takeWaitSlot(a, 3, rt::Symbol("THREE"), [](const rt::Usual&) {});
    EXPECT_EQ(awaitingReplies(a), 2);
    EXPECT_EQ(awaitingReplies(b), 1);
    EXPECT_FALSE(waitSlotRaised(s1));
    EXPECT_TRUE(deliverToWaitSlot(a, s1, {1}));
    EXPECT_TRUE(waitSlotRaised(s1));
    EXPECT_TRUE(deliverToWaitSlot(a, s1, {2}));  // a second reply to the same slot counts once
    EXPECT_TRUE(deliverToWaitSlot(a, s3, {9, 0, 0, 0, 5, 0, 0, 0, 0}));
    EXPECT_EQ(awaitingReplies(a), 0);
    EXPECT_EQ(awaitingReplies(b), 1);
    std::vector<uint8_t> got;
    // Reading s1's data lowers its raised state, so a counts one awaited reply again.
    ASSERT_TRUE(takeWaitSlotData(s1, 1, got));
    EXPECT_EQ(awaitingReplies(a), 1);  // taken, its data read: waiting again until released
    releaseWaitSlot(s1, 1);
    releaseWaitSlot(s3, 3);
    EXPECT_EQ(awaitingReplies(a), 0);
    releaseWaitSlot(s2, 2);
    EXPECT_EQ(awaitingReplies(b), 0);
    // The signalled slot is taken again: its request waits on an unsignalled event.
    EXPECT_EQ(takeWaitSlot(b, 4, rt::Symbol("FOUR")), s1);
    EXPECT_EQ(os::WaitForSingleObject(waitSlotEvent(s1, 4), 0), os::WAIT_TIMEOUT);
    EXPECT_FALSE(waitSlotRaised(s1));
    EXPECT_EQ(awaitingReplies(b), 1);
    wakeWaitSlots(b, 10054);  // a wake raises it as a reply does
    EXPECT_EQ(os::WaitForSingleObject(waitSlotEvent(s1, 4), 0), os::WAIT_OBJECT_0);
    EXPECT_TRUE(waitSlotRaised(s1));
    // After the wake the count stays 1, unlike the delivered replies, which brought a's count down
    // to 0.
    EXPECT_EQ(awaitingReplies(b), 1);
    resetWaitSlots();
    // The reset clears the count along with the slots.
    EXPECT_EQ(awaitingReplies(b), 0);
}

}  // namespace zt
