// Folder platform/rdd/cdxdriver: the "_DBFCDX" and "DBFCDX" drivers, compound
// index orders over the DBF driver. Uses the bag format of cdx/, dbf/, base/ and
// core/.
//
// Internal to platform/rdd: the "_DBFCDX" layer, compound index bags over the
// DBF layer. Per work area it keeps the open bags (the production bag first when
// it was opened with the table), the orders (every tag of every bag, numbered in
// bag order and within a bag in the tags' creation order), the position of the
// controlling order, its scopes and the old keys of a hot record.
//
// The layer calls the DBF layer through its super table and everything a layer
// above may override (GoTo, GoCold, GetValue in key evaluation, EvalBlock)
// through the area's own table. Keys and FOR conditions are compiled with the
// area's Compile and evaluated with its EvalBlock, so with the area selected.
//
// Sharing: on a shared table every use of a bag runs under the bag's lock
// (a region lock on the bag file), after a refresh that re-reads what other
// processes flushed, and a change is flushed before the lock goes. Exclusive
// bags keep changes in their cache until a flush, a commit or the close.
//
// Interrupted updates: a writer marks a bag (Bag::markUpdate) before anything
// of an update reaches a file: on a shared table the record and the bag's
// pages of one write, under the bag's lock; on an exclusive one from the first
// change until the table and its bags are flushed. A bag found marked by the
// next use that has it to itself (under the lock, or opened exclusively) holds
// an update that never finished, whatever became of its writer: its tags are
// built again from the table before anything reads through them, and the
// trace says so. A shared append puts the new blank record's keys in at once,
// so that the tags match the table at every moment outside a marked update.
// An area that may not write builds them into a private file instead (under
// the bag's shared lock, which keeps every writer out: a writer's use finds
// the mark and rebuilds first), leaves the bag's file as it is, and reads its
// own again once a writer's rebuild changed it.
//
// The state lives as long as the area's table is open; one thread works on an
// area at a time.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/rdd/cdx/bag.h"
#include "platform/rdd/core/super_tables.h"
#include "platform/rdd/core/work_area.h"

namespace rdd::cdxdrv {

// The parent's method tables. Never destroyed: areas may close during exit.
inline SuperTables& parentTables() {
    static SuperTables* tables = new SuperTables;
    return *tables;
}

// One bag file opened in an area.
struct OpenBag {
    std::string path;               // as the area named it (extension included)
    int handle = 0;                 // runtime file handle
    std::unique_ptr<cdx::Bag> bag;
    bool production = false;        // the bag named after the table
    uint32_t holds = 0;             // BagHolds keeping it locked and up to date
    bool holdShared = false;        // ... with the bag's lock shared (a change takes it exclusive)
    // A use's lock kept shared for the reads after it (KeepChangedBags):
    // the next read use takes it over, the next change lets it go first.
    bool parked = false;
    // Read-only, while the bag's own file holds an update that never
    // finished: `bag` is its tags built from the table in a private file
    // (`handle` stays the own file's, for its lock), and this is the own
    // file's header as it stood then. A shared use that finds that header
    // changed reads the own file again (followOwnFile).
    struct StandIn {
        uint32_t changeCount = 0;
        std::optional<cdx::WriterMark> mark;
    };
    std::optional<StandIn> standIn;
    ~OpenBag();
};

// One tag seen as an order of the area.
struct Order {
    OpenBag* bag = nullptr;
    cdx::Tag* tag = nullptr;
    // What the order was prepared from: a refresh may hand the same tag object
    // another tag's header after another process rebuilt the bag.
    uint32_t headerOffset = 0;
    std::string name, keyText, forText;
    rt::Usual keyBlock;
    rt::Usual forBlock;             // NIL: every record
    cdx::KeyType type = cdx::KeyType::Character;
    rt::Usual scopeTop, scopeBottom;        // NIL: none
    std::string scopeTopKey, scopeBottomKey;
    // The key and FOR result of the hot record before its first change.
    bool oldTaken = false;
    bool oldIn = false;
    std::string oldKey;
    // The same after the change, taken before the record is written.
    bool newTaken = false;
    bool newIn = false;
    std::string newKey;
    // A unique tag: the (key, record) pairs of records that pass the FOR
    // condition but whose key a lower record holds in the tag. Read from the
    // table when a holder first leaves its key, then kept with every change;
    // forgotten when another process changed the bag.
    std::optional<std::set<std::pair<std::string, uint32_t>>> shadowed;
    bool describes(const cdx::Tag& t) const;
};

struct CdxArea {
    std::vector<std::unique_ptr<OpenBag>> bags;
    std::vector<std::unique_ptr<Order>> orders;   // order n is orders[n - 1]
    // Where the controlling order's cursor stands: valid while the area is on
    // cursorRecno in the order of cursorTag and nothing changed the keys since.
    cdx::Cursor cursor;
    const cdx::Tag* cursorTag = nullptr;
    uint32_t cursorRecno = 0;
    bool cursorExact = false;       // the record itself has the entry
    bool cursorValid = false;
    // Set while pack and zap rewrite the table: the orders are rebuilt after it.
    bool suspended = false;
    // KeepChangedBags objects alive on the area.
    uint32_t keepChanged = 0;
    // Shared: the hot record as the file holds it with its entries (as a
    // shared Append wrote it, or as GoHot found it under the record's lock);
    // a GoCold that finds the record unchanged has no entry to move in any
    // tag, whoever made the tags since. Cleared by that GoCold.
    std::string asOnFile;
    std::string lastBagPath;        // the bag of the last use, for error texts
    // The open bag lastBagPath was last taken from: every use of a bag notes
    // it, and a path is copied only when the bag changes. Cleared whenever the
    // path is set otherwise or that bag goes.
    const OpenBag* lastBag = nullptr;
    void noteBag(const OpenBag& bag) {
        if (lastBag == &bag) return;
        lastBag = &bag;
        lastBagPath = bag.path;
    }
    void noteBagPath(std::string path) {
        lastBag = nullptr;
        lastBagPath = std::move(path);
    }
    void forgetCursor() { cursorValid = false; }
};

// The area's state; null when the layer has none (no table open). Every move
// asks for it several times, so the look-up is inline. The slots are written
// only by makeState and dropState, on the thread that owns the area.
extern std::array<CdxArea*, kMaxAreas> areaStates;
inline CdxArea* stateOf(const WorkArea* a) {
    return a && uint32_t(a->uiArea) - 1u < kMaxAreas ? areaStates[a->uiArea - 1] : nullptr;
}
CdxArea& makeState(const WorkArea* a);
void dropState(const WorkArea* a);
// The controlling order, null for the natural order (or while suspended).
inline Order* controlling(WorkArea* a) {
    CdxArea* st = stateOf(a);
    if (!st || st->suspended || a->uiOrder == 0 || a->uiOrder > st->orders.size()) return nullptr;
    return st->orders[a->uiOrder - 1].get();
}

// Runs a use of a bag by the sharing rules above (under a BagHold, bag_hold.h,
// the bag is locked and up to date already). Construct it before the use
// (on a shared table it locks and refreshes, and a bag found marked is built
// again, both of which may renumber the orders: look orders up after it),
// call markUpdate() before a change reaches a file, commit() after it, and let
// it go. A bag whose last change failed half way serves no reads or changes
// until it is rebuilt.
class BagUse {
public:
    // A read takes the bag's lock shared, a change or a rebuild exclusive.
    enum Access { Read, Change, Rebuild };
    BagUse(WorkArea* a, OpenBag& bag, Access access);
    ~BagUse();
    BagUse(const BagUse&) = delete;
    BagUse& operator=(const BagUse&) = delete;
    void markUpdate();
    // Shared: flushes the change and clears the mark. Exclusive: nothing (the
    // table's flush does both).
    void commit();
    // The bag was closed under a read use: its lock went with its handle.
    void forgetLock() { locked_ = false; }
    const OpenBag& bag() const { return bag_; }

    // Whether the use holds the bag's lock shared.
    bool shared() const { return shared_; }

private:
    // Locks the bag (shared or not) and brings it up to date.
    void lockAndRefresh(bool shared);
    void unlock();
    // At the end of a use: keeps the lock, shared, for the reads that follow.
    bool park();

    WorkArea* area_;
    OpenBag& bag_;
    bool locked_ = false;
    bool shared_ = false;
    std::optional<cdx::Bag::ChangeGuard> guard_;
    int exceptions_;
};

// Lets go of a use's lock that the bag keeps (OpenBag::parked), if any.
void letGoKept(OpenBag& bag);

// Takes the lock of a shared bag's file (bag_lock.h) through its turnstile:
// shared for reads, exclusive for changes; false when it could not be had in
// time (FError tells why).
bool lockBagFile(int handle, bool shared);

// Re-reads the order list from the bags after they changed (a refresh that
// re-read, a tag made or removed); keeps the state of orders that stay.
// FAILURE after raising when a new tag's expressions do not compile.
int syncOrders(WorkArea* a);
// Compiles an order's key and FOR expressions and learns its key type.
int prepareOrder(WorkArea* a, Order& order);

// The 1-based number of an order given as a number, a name (any case) or NIL
// (the controlling order), within `bag` when it is named; 0 when none.
uint32_t resolveOrder(WorkArea* a, const rt::Usual& order, rt::Symbol bag);
// The open bag that a name stands for (with or without folder and extension).
OpenBag* findBag(WorkArea* a, std::string_view name);

// The bag's lock could not be had in time.
class BagLockError : public cdx::CdxError {
public:
    using cdx::CdxError::CdxError;
};

// Raises a damaged or unreadable index through the area's Error method.
int indexError(WorkArea* a, const std::string& what, const std::string& file, const char* operation);
int lockError(WorkArea* a, const std::string& what, const char* operation);
// Runs a method body: a CdxError becomes indexError (FAILURE or the error
// block's answer) naming the bag last used, other exceptions but BREAK become
// FAILURE.
template <class F>
int guarded(WorkArea* a, const char* operation, F&& body) {
    std::string failure;
    bool lock = false;
    try {
        return body();
    } catch (const BagLockError& e) {
        failure = e.what();
        lock = true;
    } catch (const cdx::CdxError& e) {
        failure = e.what();
    } catch (const std::exception&) {
        return FAILURE;
    }
    return lock ? lockError(a, failure, operation) : indexError(a, failure, {}, operation);
}

// Interrupted updates.
// This process's mark.
cdx::WriterMark writerMark();
// Builds the tags of a bag found marked again from the table and logs it:
// into the bag's file, or, on a read-only area, into a private file that
// stands in for it (OpenBag::standIn). Throws CdxError
// when neither can be written.
void recoverBag(WorkArea* a, OpenBag& bag);
// Under a shared bag's lock: a stand-in whose own file changed since (its
// update finished by another process's rebuild, or another left unfinished)
// gives way to the own file, read again, with the bag's orders made anew.
void followOwnFile(WorkArea* a, OpenBag& bag);
// Ends the marked updates of an exclusive area's bags after the table was
// flushed.
void endExclusiveUpdates(CdxArea& st);
// Writes a bag's file anew with these tags under this process's mark, and
// clears the mark; the bag object is replaced once the file is complete, so
// that a failure leaves the old one to find the file changed. The orders of
// the bag's old tags must go.
void rewriteBag(OpenBag& bag, std::vector<cdx::Bag::BuiltTag> tags);

// Stored records for key evaluation: each record is read into a buffer of the
// scan's own, so that the area's own record (hot or not), its position and its
// flags are as they were once the scan is gone. One scan per area at a time.
class StoredRecords {
public:
    explicit StoredRecords(WorkArea* a);
    ~StoredRecords();
    StoredRecords(const StoredRecords&) = delete;
    StoredRecords& operator=(const StoredRecords&) = delete;
    uint32_t count() const { return count_; }
    // Puts record `recno` where key evaluation reads it.
    void visit(uint32_t recno);

private:
    WorkArea* a_;
    uint8_t* record_;
    uint32_t recno_;
    bool validBuffer_, hot_, append_, eof_, bof_, found_, deleted_;
    std::vector<uint8_t> buffer_;
    uint32_t count_ = 0;
};

// The controlling order and the orders' scopes, by bag and name, across a
// rebuild that makes orders anew.
class OrderMemory {
public:
    explicit OrderMemory(WorkArea* a);
    void restore(WorkArea* a) const;

private:
    const OpenBag* currentBag_ = nullptr;
    std::string currentName_;
    struct Scope {
        const OpenBag* bag;
        std::string name;
        rt::Usual top, bottom;
    };
    std::vector<Scope> scopes_;
};

// Keys.
// A record leaves a key, or takes one. In a unique tag the lowest record of a
// key holds it: a holder that leaves hands the key to the lowest other record
// that has it, and a record lower than the holder takes it over.
void removeEntry(WorkArea* a, Order& order, const std::string& key, uint32_t recno);
void addEntry(Order& order, const std::string& key, uint32_t recno);
// The key value of the current record, in tree bytes of the tag's length.
std::string currentKey(WorkArea* a, const Order& order);
// Whether the current record passes the order's FOR condition.
bool currentForOk(WorkArea* a, const Order& order);
// A value in tree bytes (a character value keeps its length, cut to the key
// length: partial keys); nullopt when its type does not fit the key type.
std::optional<std::string> encodeKey(cdx::KeyType type, uint16_t keyLength, const rt::Usual& value, bool partial);
// The full key of a value written into `out`, reusing its room; false when the
// value's type does not fit the key type.
bool encodeKeyInto(cdx::KeyType type, uint16_t keyLength, const rt::Usual& value, std::string& out);
std::optional<std::string> valueKey(const Order& order, const rt::Usual& value, bool partial);
// The key type of a value, nullopt for a value that is no key.
std::optional<cdx::KeyType> keyTypeOf(const rt::Usual& value);
// A tree key back to a value.
rt::Usual keyValue(const Order& order, const std::string& key);
// Compares a key with a scope or seek value in the tag's order (prefix match
// for character values): < 0 before, 0 matching, > 0 after.
int orderCompare(const Order& order, const std::string& key, const std::string& value);
bool inScope(const Order& order, const std::string& key);

// Paths.
// A path's file name (after its last \\, / or :) and that name's extension
// with its dot ("" when it has none).
std::string_view fileNameOf(std::string_view path);
std::string_view extensionOf(std::string_view path);
// The production bag of the area's table: its name with ".CDX" (".cdx" when
// the table's extension is lower case).
std::string productionBagPath(WorkArea* a);
// A bag name completed: the table's folder when it names none, ".CDX" when it
// has no extension.
std::string bagPath(WorkArea* a, std::string_view name);
// Opens a bag (or finds it open) and adds its orders; null after raising.
OpenBag* openBag(WorkArea* a, const std::string& path, const char* operation);
// Creates an empty bag file and adds it to the area's list.
OpenBag* createBag(WorkArea* a, const std::string& path);
// Closes one bag: its orders go, the controlling order is renumbered.
int closeBag(WorkArea* a, OpenBag* bag);

// Navigation helpers.
// Puts the cursor on the current record's entry of the order (or where its
// key would be); answers whether the record has the entry.
bool syncCursor(WorkArea* a, CdxArea& st, Order& order);
// Positions the area on the cursor's record (EOF when not positioned).
int goToCursor(WorkArea* a, CdxArea& st, Order& order);
// Rebuilds every tag of every open bag from the records.
int rebuildAll(WorkArea* a);

// The layer's methods.
int open(WorkArea* a, DbOpenInfo* info);
int create(WorkArea* a, DbOpenInfo* info);
int close(WorkArea* a);
int release(WorkArea* a);
int goTop(WorkArea* a);
int goBottom(WorkArea* a);
int skipRaw(WorkArea* a, int32_t count);
int seek(WorkArea* a, DbSeekInfo* info);
int goHot(WorkArea* a);
int goCold(WorkArea* a);
int append(WorkArea* a, bool unlockAll);
int flush(WorkArea* a);
int pack(WorkArea* a);
int zap(WorkArea* a);
int orderListAdd(WorkArea* a, DbOrderInfo* info, std::string_view bag);
int orderListDelete(WorkArea* a, DbOrderInfo* info);
int orderListFocus(WorkArea* a, DbOrderInfo* info);
int orderListRebuild(WorkArea* a);
int orderCondition(WorkArea* a, DbOrderCondInfo* info);
int orderCreate(WorkArea* a, DbOrderCreateInfo* info);
int orderDestroy(WorkArea* a, DbOrderInfo* info);
int orderInfo(WorkArea* a, uint32_t code, DbOrderInfo* info);
int clearScope(WorkArea* a);
int scopeInfo(WorkArea* a, uint32_t n, rt::Usual* item);

// Skips to the nearest record with another key of the controlling order.
int skipUnique(WorkArea* a, int32_t direction);
// Keys of the controlling order in its scopes (visible records only while a
// filter or SET DELETED hides some), the current record's position there (0
// when it has no entry or is outside the scopes), and the record at a
// position (EOF when there is none). Without a filter and with SET DELETED off
// each is a few descents of the tag (its kept key counts); with either on they
// walk the order in its scopes and read its records, since only the records
// can say what is hidden.
int keyCount(WorkArea* a, Order& order, uint32_t* count);
int keyPosition(WorkArea* a, Order& order, uint32_t* position);
int goToPosition(WorkArea* a, Order& order, uint32_t position);

}  // namespace rdd::cdxdrv
