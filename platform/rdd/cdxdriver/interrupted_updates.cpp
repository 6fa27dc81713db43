// "_DBFCDX": updates that never finished. This process's writer mark, the
// rebuild of a bag found marked, and the end of an exclusive area's marked
// updates once its table is flushed.
#include "platform/os/process_identity.h"
#include "platform/rdd/cdxdriver/layer.h"
#include "platform/runtime/trace.h"

namespace rdd::cdxdrv {
namespace {

cdx::WriterMark markOf(uint64_t pid, uint64_t started) {
    return {uint32_t(pid) & 0xFFFFFF, uint32_t(started) & 0xFFFFFF};
}

// Whether the process that left the mark still runs (or one that cannot be
// told from it).
bool stillRuns(const cdx::WriterMark& mark) {
    std::optional<uint64_t> started = os::processStartTime(int(mark.pid));
    return started && markOf(mark.pid, *started) == mark;
}

}  // namespace

cdx::WriterMark writerMark() {
    os::ProcessIdentity self = os::currentProcessIdentity();
    return markOf(uint64_t(self.pid), self.started);
}

void recoverBag(WorkArea* a, OpenBag& bag) {
    CdxArea& st = *stateOf(a);
    const cdx::WriterMark mark = *bag.bag->interruptedBy();
    // Whoever has the bag to itself sees no update in progress: the mark is
    // one that its writer never cleared, because it died or its update failed.
    const std::string who = "an update by process " + std::to_string(mark.pid) +
                            (mark == writerMark() ? " (this one)" : stillRuns(mark) ? " (still running)" : " (ended)");
    if (a->fReadOnly) throw cdx::CdxError(who + " never finished; open the table for writing to rebuild its index");

    std::vector<Order*> orders;
    std::vector<cdx::Bag::BuiltTag> tags;
    for (auto& o : st.orders) {
        if (o->bag != &bag) continue;
        const cdx::Tag& t = *o->tag;
        orders.push_back(o.get());
        tags.push_back({{t.name(), t.keyExpression(), t.forExpression(), t.keyLength(), o->type, t.unique(), t.descending()},
                        cdx::KeyList(t.keyLength())});
    }
    {
        StoredRecords records(a);
        for (uint32_t r = 1; r <= records.count(); ++r) {
            records.visit(r);
            for (size_t i = 0; i < orders.size(); ++i)
                if (currentForOk(a, *orders[i])) tags[i].keys.add(currentKey(a, *orders[i]), r);
        }
    }
    OrderMemory memory(a);
    rewriteBag(bag, std::move(tags));
    // The orders of the old tags go before anything could mistake them for
    // orders of the new ones.
    std::erase_if(st.orders, [&](const std::unique_ptr<Order>& o) { return o->bag == &bag; });
    a->uiOrder = 0;
    st.forgetCursor();
    if (syncOrders(a) != SUCCESS) throw cdx::CdxError("orders of " + bag.path + " unusable");
    memory.restore(a);
    rt::trace("DBFCDX: " + who + " never finished; index rebuilt from the table: " + bag.path);
}

void endExclusiveUpdates(CdxArea& st) {
    for (auto& bag : st.bags) {
        st.noteBag(*bag);
        bag->bag->endUpdate();
    }
}

}  // namespace rdd::cdxdrv
