// "_DBFCDX": updates that never finished. This process's writer mark, the
// rebuild of a bag found marked (or the private stand-in of a read-only
// area), and the end of an exclusive area's marked updates once its table is
// flushed.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/file_system.h"
#include "platform/os/process_identity.h"
#include "platform/rdd/cdxdriver/handle_page_file.h"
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

// The bag header of a bag's own file as it stands now.
cdx::TagHeader ownHeader(OpenBag& bag) {
    uint8_t bytes[cdx::layout::kHeaderSize];
    HandlePageFile(bag.handle).readPages(0, bytes, cdx::layout::kHeaderSize / cdx::layout::kPageSize);
    return cdx::decodeHeader(bytes, 0);
}

// A private file of the process: made in the temporary folder for its owner
// alone, its name removed at once, so that nothing of it outlives the bag
// however the process ends. It tells no identity: no page of it is kept for
// another bag.
class PrivatePageFile final : public cdx::FdPageFile {
public:
    using cdx::FdPageFile::FdPageFile;
    bool identity(cdx::FileIdentity&) override { return false; }
};

std::unique_ptr<cdx::PageFile> privatePageFile() {
    std::string name = os::GetTempPath() + "zorcdx-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw cdx::CdxError("cannot make a private index file in " + os::GetTempPath() + ": " + std::strerror(error));
    }
    ::unlink(name.c_str());
    return std::make_unique<PrivatePageFile>(fd, true);
}

// Puts the tags, built in a private file, in the place of a bag that a
// read-only area must leave as it is.
void standIn(OpenBag& bag, std::vector<cdx::Bag::BuiltTag> tags) {
    const cdx::TagHeader own = ownHeader(bag);
    std::unique_ptr<cdx::Bag> built = cdx::Bag::rebuild(privatePageFile(), std::move(tags), writerMark());
    built->endUpdate();
    bag.bag = std::move(built);
    bag.standIn = OpenBag::StandIn{own.changeCount, own.writer};
}

// After the bag's object was replaced: the orders of its old tags go before
// anything could mistake them for orders of the new ones, which are made with
// the controlling order and the scopes kept by name.
void remakeOrders(WorkArea* a, OpenBag& bag, const OrderMemory& memory) {
    CdxArea& st = *stateOf(a);
    std::erase_if(st.orders, [&](const std::unique_ptr<Order>& o) { return o->bag == &bag; });
    a->uiOrder = 0;
    st.forgetCursor();
    if (syncOrders(a) != SUCCESS) throw cdx::CdxError("orders of " + bag.path + " unusable");
    memory.restore(a);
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
    if (a->fReadOnly)
        standIn(bag, std::move(tags));
    else
        rewriteBag(bag, std::move(tags));
    remakeOrders(a, bag, memory);
    rt::trace("DBFCDX: " + who + " never finished; " +
              (a->fReadOnly ? "index built from the table in a private file for a read-only open: "
                            : "index rebuilt from the table: ") +
              bag.path);
}

void followOwnFile(WorkArea* a, OpenBag& bag) {
    const cdx::TagHeader own = ownHeader(bag);
    if (own.changeCount == bag.standIn->changeCount && own.writer == bag.standIn->mark) return;
    OrderMemory memory(a);
    std::unique_ptr<cdx::Bag> reread = cdx::Bag::open(std::make_unique<HandlePageFile>(bag.handle));
    bag.bag = std::move(reread);
    bag.standIn.reset();
    remakeOrders(a, bag, memory);
}

void endExclusiveUpdates(CdxArea& st) {
    for (auto& bag : st.bags) {
        st.noteBag(*bag);
        bag->bag->endUpdate();
    }
}

}  // namespace rdd::cdxdrv
