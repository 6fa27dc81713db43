/*
 * Opens a table in a work area leased by the engine, runs every later use of that area under a
 * guard that turns runtime errors into ServerError, and keeps counters and a cache of deletion
 * marks for each table file. All served tables on the same file share one FileCounts entry in a
 * process-wide map keyed by the file path. The constructor registers the table as one more open on
 * that entry, and close() removes the entry when the last open goes. Writers call the note
 * functions, so readers comparing changeCount() or writeCount() see that their derived data is
 * stale. deletedRecords() fills the mark cache from the file step by step and retries when a
 * concurrent note moves its version.
 */
#include "engine/tables/served_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/net/protocol.h"
#include "engine/tables/keys.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/driver_registry.h"
#include "platform/rdd/core/field_codec.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/rdd/dbf/deletion_marks.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace engine {

// What the engine knows of one table file, shared by every object of the
// file; entries live as long as the process.
struct FileCounts {
    // Atomic because noteWrite() and the count readers touch them without the registry's lock;
    // noteChangeKeepingMarks() raises both, noteWrite() only `writes`.
    std::atomic<uint64_t> changes{0};
    std::atomic<uint64_t> writes{0};
    // Below: under the registry's lock.
    uint32_t opens = 0;               // served tables open on the file
    // Deletion marks: records 1..covered are known, `deleted` lists the marked
    // ones; `marksVersion` moves with every change of the list.
    bool marksKnown = false;
    uint32_t covered = 0;
    // Ascending (noteMark's lower_bound relies on it) and never modified in place: writers build a
    // new vector and swap the pointer, so a DeletedList handed out earlier stays a consistent
    // snapshot.
    std::shared_ptr<const std::vector<uint32_t>> deleted;
    uint64_t marksVersion = 0;
    // Raising the version also makes a deletedRecords() read that is in progress throw away its
    // result and read again.
    void forgetMarks() {
        marksKnown = false;
        covered = 0;
        deleted.reset();
        ++marksVersion;
    }
};

namespace {

struct ChangeCounts {
    std::mutex mu;
    // std::map nodes never move, so the FileCounts pointers held by tables stay valid while other
    // files' entries are inserted or erased.
    std::map<std::string, FileCounts> byFile;
};

ChangeCounts& changeCounts() {
    // Never freed, so tables closed while statics are being destroyed still find it.
    static ChangeCounts* c = new ChangeCounts;
    return *c;
}

// An error object gives its DESCRIPTION, or the text of its GENCODE when that is empty, plus only
// the file's base name; a string is passed on as it is; anything else gets a fixed message.
std::string describe(const rt::Usual& raised) {
    if (raised.isObject()) {
        rt::ObjectRef err = raised.objectRef();
        std::string text = rt::errGet(err, "DESCRIPTION").string();
        std::string file = rt::errGet(err, "FILENAME").string();
        if (text.empty()) text = std::string(rt::genCodeText(int(rt::errGet(err, "GENCODE").toInt64())));
        // The file's name only: clients never see where the root lies.
        return file.empty() ? text : text + ": " + std::filesystem::path(file).filename().string();
    }
    return raised.isString() ? raised.string() : "The table operation failed";
}

bool loadable(const std::string& driver) { return rdd::loadDriver(driver) != nullptr; }

}  // namespace

// The installed error block Breaks with the error value, so a runtime error unwinds out of body to
// Sequence, which reports false and hands back the raised value; the scope puts the previous error
// block back on every exit.
void runtimeGuard(rt::Symbol method, const std::function<void()>& body) {
    rt::Usual breaker(rt::makeBlock([](rt::Args a) -> rt::Usual { rt::Break(rt::arg(a, 0)); }, 1));
    rt::ErrorBlockScope scope(breaker);
    rt::Usual raised;
    if (!rt::Sequence(body, &raised)) throw ServerError(proto::kErrCallFailed, describe(raised), method);
}

ServedTable::ServedTable(const Request& request, const TableOptions& options) : file_(request.file), deleted_(request.deleted) {
    // For example " dbfcdx " becomes "DBFCDX", which must appear in options.drivers, or the call
    // fails as a bad argument.
    std::string driver = rt::upper(rt::trimView(request.driver));
    if (driver.empty()) driver = "DBFCDX";
    if (std::find(options.drivers.begin(), options.drivers.end(), driver) == options.drivers.end())
        throw ServerError(proto::kErrBadArgument, "The driver " + driver + " is not served", rt::Symbol("NEW"));
    lease_ = AreaLease::take(rt::Symbol("NEW"));
    rdd::UseAreaArgs args;
    args.driver = driver;
    args.file = file_.string();
    // An alias of the engine's own: the client's alias may be in use in this process.
    args.alias = "ZE_" + std::to_string(lease_.number());
    args.shared = request.shared;
    args.readOnly = request.readOnly;
    // Additional drivers that cannot be loaded are skipped silently.
    if (!request.plain)
        for (const std::string& extra : options.additional)
            if (loadable(extra)) args.additional.push_back(extra);
    // DbUseArea opens into the selected area, so the leased area is selected first.
    rdd::AreaSelection selection(lease_.number());
    rt::ThreadDeletedScope deleted(deleted_);
    runtimeGuard(rt::Symbol("NEW"), [&] {
        bool opened = false;
        withTableKey(request.key, [&] { opened = rdd::DbUseArea(args); });
        // A string break reaches describe() as the message itself.
        if (!opened) rt::Break(rt::Usual("The table cannot be opened"));
    });
    // Counting starts only after a successful open; until counts_ is set, the note and count
    // functions do nothing.
    open_ = true;
    ChangeCounts& c = changeCounts();
    std::lock_guard lk(c.mu);
    counts_ = &c.byFile[file_.string()];
    ++counts_->opens;
}

ServedTable::~ServedTable() {
    try {
        close();
    } catch (...) {
    }
}

void ServedTable::close() {
    // Cleared first, so run() refuses the table and close() is not repeated even when the close
    // below fails.
    if (!open_) return;
    open_ = false;
    // A transaction left open ends with the table: rows it appended go, so the
    // other tables of the file learn that records changed.
    bool journal = false;
    rdd::AreaSelection selection(lease_.number());
    // Its destructor runs even when runtimeGuard throws, so the open count always drops. When a
    // transaction was open, the appended rows are dropped with it: the counts move and the mark
    // cache is forgotten.
    struct Release {
        ServedTable& t;
        bool& journal;
        ~Release() {
            ChangeCounts& c = changeCounts();
            std::lock_guard lk(c.mu);
            if (journal) {
                t.noteChangeKeepingMarks();
                t.counts_->forgetMarks();
            }
            // What the engine knew of the file goes with its last table.
            if (t.counts_->opens > 0 && --t.counts_->opens == 0) c.byFile.erase(t.file_.string());
            t.counts_ = nullptr;
        }
    } release{*this, journal};
    runtimeGuard(rt::Symbol("CLOSE"), [&] {
        // Asked before DbCloseArea, while the area is still open.
        journal = transactionOpen(*rdd::areaRecord(lease_.number()));
        rdd::DbCloseArea();
    });
}

void ServedTable::run(rt::Symbol method, const std::function<void(rdd::WorkArea&)>& body) {
    if (!open_) throw ServerError(proto::kErrCallFailed, "The table is closed", method);
    rdd::AreaSelection selection(lease_.number());
    rt::ThreadDeletedScope deleted(deleted_);
    rdd::WorkArea* a = rdd::areaRecord(lease_.number());
    runtimeGuard(method, [&] { body(*a); });
}

// 0 once closed, because close() clears counts_.
uint64_t ServedTable::changeCount() const { return counts_ ? counts_->changes.load() : 0; }

uint64_t ServedTable::writeCount() const { return counts_ ? counts_->writes.load() : 0; }

void ServedTable::noteChange() const {
    if (!counts_) return;
    // forgetMarks() changes fields that are guarded by the lock.
    std::lock_guard lk(changeCounts().mu);
    noteChangeKeepingMarks();
    counts_->forgetMarks();
}

void ServedTable::noteChangeKeepingMarks() const {
    if (!counts_) return;
    ++ownChanges_;
    ++counts_->changes;
    ++counts_->writes;
}

// Keeps the cached list up to date copy-on-write. Example: deleted {3,8}, record 5 marked gives
// {3,5,8} and a new version. A mark already as requested changes neither the list nor the version.
void ServedTable::noteMark(uint32_t recno, bool deleted) const {
    if (!counts_) return;
    std::lock_guard lk(changeCounts().mu);
    noteChangeKeepingMarks();
    FileCounts& counts = *counts_;
    // A record past those known is read with them when next asked.
    if (!counts.marksKnown || recno == 0 || recno > counts.covered) return;
    const std::vector<uint32_t>& old = *counts.deleted;
    auto at = std::lower_bound(old.begin(), old.end(), recno);
    bool marked = at != old.end() && *at == recno;
    if (marked == deleted) return;
    auto changed = std::make_shared<std::vector<uint32_t>>(old);
    if (deleted)
        changed->insert(changed->begin() + (at - old.begin()), recno);
    else
        changed->erase(changed->begin() + (at - old.begin()));
    counts.deleted = std::move(changed);
    ++counts.marksVersion;
}

void ServedTable::noteWrite() const {
    if (counts_) ++counts_->writes;
}

ServedTable::DeletedList ServedTable::deletedRecords(rdd::WorkArea& a) const {
    if (!counts_) return {};
    std::mutex& mu = changeCounts().mu;
    FileCounts& counts = *counts_;
    // The file is read outside the lock; a change noted meanwhile has it read again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::shared_ptr<const std::vector<uint32_t>> known;
        uint64_t version = 0;
        uint32_t from = 1;
        const uint32_t count = a.lRecCount;
        {
            std::lock_guard lk(mu);
            if (counts.marksKnown && counts.covered == count) return {counts.deleted, counts.marksVersion};
            // Example: covered 100 and 120 records: only 101..120 are read and appended after the
            // known ones, which keeps the list ascending. A count below `covered` falls through to
            // a full read from record 1.
            if (counts.marksKnown && counts.covered < count) {
                known = counts.deleted;
                from = counts.covered + 1;
            }
            version = counts.marksVersion;
        }
        std::vector<uint32_t> found;
        // When the file cannot be read, the result is an empty list with a null pointer.
        if (!rdd::readDeletedRecords(&a, from, count, found)) return {};
        std::lock_guard lk(mu);
        if (counts.marksVersion != version) continue;
        auto merged = std::make_shared<std::vector<uint32_t>>();
        if (known) *merged = *known;
        merged->insert(merged->end(), found.begin(), found.end());
        counts.deleted = std::move(merged);
        counts.covered = count;
        counts.marksKnown = true;
        ++counts.marksVersion;
        return {counts.deleted, counts.marksVersion};
    }
    return {};
}

namespace {
inline constexpr uint32_t kInfoTransactionLevel = 2503;
}  // namespace

// True only for a numeric level above zero.
bool transactionOpen(rdd::WorkArea& a) {
    rt::Usual level;
    return rdd::dispatch<rdd::Slot::Info>(&a, kInfoTransactionLevel, &level) == rdd::SUCCESS && level.isNumeric() &&
           level.toInt64() > 0;
}

bool keepsJournal(rdd::WorkArea& a) {
    rt::Usual level;
    // Any numeric answer counts, a level of 0 included.
    return rdd::dispatch<rdd::Slot::Info>(&a, kInfoTransactionLevel, &level) == rdd::SUCCESS && level.isNumeric();
}

// `out` must hold uiRecSize + 1 bytes. A record that cannot be fetched is sent as blanks.
void recordImage(rdd::WorkArea& a, char* out, bool inTransaction) {
    uint8_t* buffer = nullptr;
    if (rdd::dispatch<rdd::Slot::GetRec>(&a, &buffer) == rdd::SUCCESS && buffer)
        std::memcpy(out, buffer, a.uiRecSize);
    else
        std::memset(out, ' ', a.uiRecSize);
    // Inside a transaction of the table's local driver the row's changes sit in
    // its journal, not in the record: the image shows them as reads do.
    if (inTransaction) {
        for (uint32_t i = 0; i < a.uiFieldCount; ++i) {
            const rdd::FieldDesc& f = a.lpFields[i];
            // Memo fields keep the bytes that were copied from the record.
            if (f.uiType == rdd::VT_MEMO) continue;
            rt::Usual v;
            if (rdd::dispatch<rdd::Slot::GetValue>(&a, i, &v) != rdd::SUCCESS) continue;
            // A field whose read fails keeps the bytes that were copied from the record.
            rdd::encodeField(f, v, reinterpret_cast<uint8_t*>(out) + a.lpuiOffsets[i]);
        }
    }
    out[a.uiRecSize] = ' ';
}

rt::Array blobValues(rdd::WorkArea& a) {
    rt::Array values;
    for (uint32_t i = 0; i < a.uiFieldCount; ++i) {
        if (a.lpFields[i].uiType != rdd::VT_MEMO) continue;
        rt::Usual v;
        // The read's result is not checked, so each memo field adds exactly one entry.
        rdd::dispatch<rdd::Slot::GetValue>(&a, i, &v);
        values.push_back(v);
    }
    return values;
}

}  // namespace engine
