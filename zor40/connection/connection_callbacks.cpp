/*
 * Holds the process-wide connection-event blocks in one lazily created Callbacks record, guarded
 * by its mutex. Each getter returns a copy taken under the lock, so callers evaluate the block
 * outside it. Each setter ignores any value that is not a codeblock, so passing NIL never clears a
 * block. Only resetConnectionCallbacks brings back the defaults and sets the on-recover block to
 * NIL again.
 */
#include "zor40/connection/connection_callbacks.h"

#include <mutex>

#include "platform/os/message_box.h"
#include "platform/runtime/codeblock.h"

namespace zor40 {
namespace {

struct Callbacks {
    std::mutex mu;
    rt::Usual lost;
    rt::Usual dropped;
    rt::Usual recover;
};

rt::Usual defaultLostBlock() {
    // The default lost-connection block declares two parameters but ignores them and only asks the
    // retry question.
    return rt::Usual(rt::makeBlock([](rt::Args) { return rt::Usual(reconnFunction()); }, 2,
                                   "{|a, b| _ReconnFunction(a, b)}"));
}

rt::Usual defaultDroppedBlock() {
    return rt::Usual(rt::makeBlock([](rt::Args) { return rt::Usual(false); }, 0, "{|| .F.}"));
}

Callbacks& cbs() {
    // The record is allocated on first use and never deleted, so it is never destroyed before a
    // late caller during process exit.
    static Callbacks* c = [] {
        auto* n = new Callbacks;
        n->lost = defaultLostBlock();
        n->dropped = defaultDroppedBlock();
        return n;
    }();
    return *c;
}

}  // namespace

bool reconnFunction() {
    // MB_DEFBUTTON2 makes Cancel the default, so pressing Enter answers FALSE.
    int answer = os::MessageBox(0, kReconnQuestion, kClientCaption,
                                os::MB_RETRYCANCEL | os::MB_ICONQUESTION | os::MB_DEFBUTTON2);
    return answer == os::IDRETRY;
}

rt::Usual lostConnectionBlock() {
    std::lock_guard lk(cbs().mu);
    return cbs().lost;
}

void setLostConnectionBlock(const rt::Usual& block) {
    if (!block.isBlock()) return;
    std::lock_guard lk(cbs().mu);
    cbs().lost = block;
}

rt::Usual droppedConnectionBlock() {
    std::lock_guard lk(cbs().mu);
    return cbs().dropped;
}

void setDroppedConnectionBlock(const rt::Usual& block) {
    if (!block.isBlock()) return;
    std::lock_guard lk(cbs().mu);
    cbs().dropped = block;
}

rt::Usual recoverConnectionBlock() {
    std::lock_guard lk(cbs().mu);
    return cbs().recover;
}

void setRecoverConnectionBlock(const rt::Usual& block) {
    if (!block.isBlock()) return;
    std::lock_guard lk(cbs().mu);
    cbs().recover = block;
}

void resetConnectionCallbacks() {
    std::lock_guard lk(cbs().mu);
    cbs().lost = defaultLostBlock();
    cbs().dropped = defaultDroppedBlock();
    // Without an on-recover block, __POSTONRECOVER evaluates nothing.
    cbs().recover = rt::Usual();
}

}  // namespace zor40
