// The automatic tags and the row-id health check. Both work on the area
// through the runtime's work-area and order functions (with the area selected),
// so that the keys they build and count go through this driver's own methods.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumcdx/common/host.h"
#include "lumcdx/driver/area_state.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/row_id.h"
#include "lumcdx/driver/support.h"
#include "lumcdx/driver/transaction.h"
#include "platform/os/file_handles.h"
#include "platform/os/log_file.h"
#include "platform/os/messages.h"
#include "platform/os/timer.h"
#include "platform/os/window.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/field_codec.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace lumcdx::driver {
namespace {

constexpr uint32_t kAssertWatchMs = 2000;
constexpr const char* kAssertTitle = "Assertion failed";

std::string tableFile(const rdd::WorkArea* a) {
    rdd::AreaState* st = rdd::areaState(a->uiArea);
    return st && !st->tablePath.empty() ? st->tablePath : std::string(a->symTable.name());
}

// The production bag: the table's file name with ".CDX" for its extension.
std::string indexFileOf(const rdd::WorkArea* a) {
    std::string name(rt::trimView(tableFile(a)));
    size_t slash = name.find_last_of("\\/");
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    return name + ".CDX";
}

uint32_t orderCount(rdd::WorkArea* a) {
    rdd::DbOrderInfo info;
    if (rdd::dispatch<rdd::Slot::OrderInfo>(a, rdd::DBOI_ORDERCOUNT, &info) != rdd::SUCCESS) return 0;
    return info.itmResult.isNumeric() ? uint32_t(info.itmResult.toInt64()) : 0;
}

bool orderExists(const char* name) { return rdd::OrdNumber(rt::Usual(name)) != 0; }

// An index file whose bag header was never written (empty, or zeros where it
// belongs, which its creation writes last) holds no bag.
constexpr size_t kBagHeaderSize = 1024;
bool isUnfinishedBag(const std::string& indexFile) {
    const std::optional<std::string> head = host::readHead(indexFile, kBagHeaderSize);
    return head && std::all_of(head->begin(), head->end(), [](char c) { return c == 0; });
}

void writeCorruptionMarker(const std::string& indexFile) {
    host::writeFile(indexFile + ".log", os::logDateText() + " " + os::logTimeText() + " Corrupted Index!\r\n");
}

// A tag of all records built through the runtime's order creation; an error is
// traced and the other tags are still built.
void buildTag(const std::string& indexFile, const char* tag, const char* key, const char* failure) {
    if (std::string(tag) == kPrimaryOrder)
        traceText("Automatically build PRIMARY_ORDER_NAME");
    else
        traceText(std::string("Automatically build ") + tag);
    bool built = trapped([&] {
        rdd::DbOrderCondInfo all;
        all.fAll = true;
        rdd::OrdCondSet(all);
        rdd::OrdCreate(rt::Usual(indexFile), rt::Usual(tag), rt::Usual(key));
    });
    if (!built) {
        traceText("__CREATEPRIMARY");
        traceText(failure);
    }
}

// LUMROW_DEL through the parent's OrderCreate: deleted rows only.
int buildDeletedTag(rdd::WorkArea* a, const std::string& indexFile) {
    traceText(std::string("Automatically build ") + kDeletedOrder);
    rdd::DbOrderCondInfo cond;
    cond.fActive = true;
    cond.fAll = true;
    cond.abFor = "DELETED()";
    cond.itmCobFor = rt::MacroCompile(cond.abFor);
    rdd::DbOrderCreateInfo info;
    info.abBagName = indexFile;
    info.atomBagName = rt::Symbol(indexFile);
    info.abOrder = kDeletedOrder;
    info.abExpr = "DELETED()";
    info.itmCobExpr = rt::MacroCompile(info.abExpr);
    info.lpdbOrdCondInfo = &cond;
    int result = rdd::FAILURE;
    trapped([&] { result = parent<rdd::Slot::OrderCreate>(a, &info); });
    return result;
}

// The key count of the controlling order; false when counting broke off.
bool countKeys(uint32_t& count) {
    count = 0;
    return trapped([&] {
        rt::Usual n = rdd::OrdKeyCount();
        count = n.isNumeric() ? uint32_t(n.toInt64()) : 0;
    });
}

// Every record's row id as stored, read from the file in record order in large
// pieces (the id column is in clear on every table): an id that two rows hold
// is a fault of the table, which an index built before it happened may not
// show. Rows without an id (0 or blanks) are left aside. FALSE with the id
// when one is held twice, or (id 0) when the records cannot be read.
bool idsDistinct(rdd::WorkArea* a, const LumArea& st, uint32_t records, int64_t& twice) {
    twice = 0;
    // Records that wait in the area to be written reach the file first.
    if (!a->fShared && parent<rdd::Slot::Flush>(a) != rdd::SUCCESS) return false;
    const rdd::FieldDesc& field = column(a, st.UIFLDUID);
    const uint32_t offset = columnOffset(a, st.UIFLDUID);
    constexpr uint32_t kPieceBytes = 1 << 20;
    const uint32_t perPiece = std::max<uint32_t>(1, kPieceBytes / a->uiRecSize);
    std::vector<int64_t> ids;
    ids.reserve(records);
    std::vector<uint8_t> piece;
    for (uint32_t first = 1; first <= records; first += perPiece) {
        const uint32_t n = std::min(perPiece, records - first + 1);
        piece.resize(size_t(n) * a->uiRecSize);
        const uint64_t at = uint64_t(a->uiHeaderLen) + uint64_t(first - 1) * a->uiRecSize;
        if (os::FReadAt(a->hFile, at, piece.data(), piece.size()) != piece.size()) return false;
        for (uint32_t i = 0; i < n; ++i) {
            const int64_t id = rdd::decodeField(field, piece.data() + size_t(i) * a->uiRecSize + offset).toInt64();
            if (id != 0) ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    const auto same = std::adjacent_find(ids.begin(), ids.end());
    if (same == ids.end()) return true;
    twice = *same;
    return false;
}

void assertTimerProc(os::HWND, os::UINT, os::UINT_PTR, os::DWORD) { __DetectAssert(); }

// The watch over a window that counting keys may raise.
class AssertWatch {
public:
    AssertWatch() : id_(os::SetTimer(nullptr, 0, kAssertWatchMs, assertTimerProc)) {}
    ~AssertWatch() {
        if (id_) os::KillTimer(nullptr, id_);
    }
    AssertWatch(const AssertWatch&) = delete;
    AssertWatch& operator=(const AssertWatch&) = delete;

private:
    os::UINT_PTR id_;
};

struct DeletedSetting {
    bool saved = rdd::SetDeleted(false);
    void restore() { rdd::SetDeleted(saved); }
};

// How often the records and keys are counted again while others append.
constexpr int kCountTries = 10;

// The table's record count as the file holds it now, inside a transaction too.
uint32_t tableRecords(rdd::WorkArea* a) {
    uint32_t n = 0;
    parent<rdd::Slot::Reccount>(a, &n);
    return n;
}

// The controlling order without the caller's filter and scopes, which come
// back with restore() or at the end, a BREAK included.
class RawView {
public:
    explicit RawView(rdd::WorkArea* a) : a_(a), filter_(a->fFilter) {
        a_->fFilter = false;
        trapped([&] {
            top_ = rdd::OrdScope(0, rt::Usual());
            bottom_ = rdd::OrdScope(1, rt::Usual());
        });
    }
    ~RawView() { restore(); }
    RawView(const RawView&) = delete;
    RawView& operator=(const RawView&) = delete;
    void restore() {
        if (done_) return;
        done_ = true;
        a_->fFilter = filter_;
        trapped([&] {
            if (!top_.isNil()) rdd::OrdScope(0, top_);
            if (!bottom_.isNil()) rdd::OrdScope(1, bottom_);
        });
    }

private:
    rdd::WorkArea* a_;
    bool filter_;
    rt::Usual top_, bottom_;
    bool done_ = false;
};

}  // namespace

void __DetectAssert() {
    traceText("__DetectAssert");
    os::HWND w = os::FindWindow(nullptr, kAssertTitle);
    traceWith([&] { return std::to_string(reinterpret_cast<uintptr_t>(w)); });
    if (w) os::PostMessage(w, os::WM_CLOSE, 0, 0);
}

int __CreatePrimary(rdd::WorkArea* a) {
    LumArea* st = lumArea(a);
    if (!st) return rdd::FAILURE;
    StoredView stored;  // tags hold what is on disk, inside a transaction too
    // An empty table gets its tags too: whoever appends to it later has them
    // open and keeps them, so no opener builds them behind a writer's back.
    if (!st->UIFLDUID) {
        traceText("__CREATEPRIMARY : RETURN SUCCESS");
        return rdd::SUCCESS;
    }
    rdd::AreaSelection selected(a->uiArea);
    // One process builds at a time; the others look again once it is done and
    // find the bag and its tags.
    CounterLock lock(a);
    if (!lock.acquire()) return rdd::FAILURE;
    const std::string indexFile = indexFileOf(a);
    uint32_t savedOrder = a->uiOrder;
    if (savedOrder == 0 && orderCount(a) == 0 && host::fileExists(indexFile) && isUnfinishedBag(indexFile)) {
        // What a first build leaves when it ends as it creates the file: no
        // bag, nothing to keep. The tags are built anew below.
        traceText("__CREATEPRIMARY : unfinished index file replaced: " + indexFile);
        host::eraseFile(indexFile);
    }
    if (savedOrder == 0 && orderCount(a) == 0 && host::fileExists(indexFile)) {
        bool added = false;
        trapped([&] { added = rdd::OrdListAdd(rt::Usual(indexFile)); });
        if (!added) {
            writeCorruptionMarker(indexFile);
            trapped([] { rdd::OrdListClear(); });
            return rdd::FAILURE;
        }
        savedOrder = 1;
    }
    traceWith([&] { return "__CREATEPRIMARY : " + rt::ProcName(1) + " " + std::to_string(a->uiArea); });

    struct Wanted {
        const char* tag;
        const char* key;
        const char* failure;
    };
    std::vector<Wanted> list;
    if (st->UIFLDUID && !orderExists(kPrimaryOrder))
        list.push_back({kPrimaryOrder, "__ROW_UID", "ERROR CREATEORDER __ROW_UID"});
    if (st->UIFLDUPD && !orderExists(kUpdateOrder))
        list.push_back({kUpdateOrder, "DBINFO(2280,__ROW_UPD)", "ERROR CREATEORDER LUMROW_UPD"});
    if (st->UIFLDINS && !orderExists(kInsertOrder))
        list.push_back({kInsertOrder, "DBINFO(2280,__ROW_INS)", "ERROR CREATEORDER LUMROW_INS"});
    if (st->LRECYCLEDELETED != 0 && !orderExists(kDeletedOrder)) list.push_back({kDeletedOrder, nullptr, nullptr});
    if (list.empty()) {
        traceText("__CREATEPRIMARY : RETURN SUCCESS");
        return rdd::SUCCESS;
    }
    traceWith([&] {
        std::string names;
        for (const auto& w : list) names += std::string(names.empty() ? "" : " ") + w.tag;
        return "Automatically build __primary index/es... " + std::string(a->symAlias.name()) + " " + names;
    });
    traceWith([&] { return tableFile(a); });
    traceWith([&] { return "Orders " + std::to_string(orderCount(a)); });
    for (const auto& w : list) {
        if (w.key) {
            buildTag(indexFile, w.tag, w.key, w.failure);
        } else if (buildDeletedTag(a, indexFile) != rdd::SUCCESS) {
            return rdd::FAILURE;
        }
    }
    if (savedOrder != 0) {
        traceText("__CREATEPRIMARY : DBSETORDER(v)");
        trapped([&] { rdd::OrdSetFocus(rt::Usual(int32_t(savedOrder))); });
    }
    traceText("__CREATEPRIMARY : RETURN SUCCESS");
    return rdd::SUCCESS;
}

int __VerifyRowIdHealth(rdd::WorkArea* a) {
    LumArea* st = lumArea(a);
    if (!st) return rdd::FAILURE;
    StoredView stored;
    if (st->LCHECKROWIDCOUNTER || !st->UIFLDUID || a->fReadOnly) return rdd::SUCCESS;
    if (tableRecords(a) == 0) {
        const uint32_t savedOrder = a->uiOrder;
        if (__CreatePrimary(a) != rdd::SUCCESS) {
            traceText("FAILURE 3.1");
            return rdd::FAILURE;
        }
        // The tags just built leave the order the caller had.
        if (a->uiOrder != savedOrder) {
            rdd::AreaSelection selected(a->uiArea);
            trapped([&] { rdd::OrdSetFocus(rt::Usual(int32_t(savedOrder))); });
        }
        st->LCHECKROWIDCOUNTER = true;
        return rdd::SUCCESS;
    }
    uint32_t counter = 0;
    if (!readRowIdCounter(a, counter)) return rdd::FAILURE;
    const uint32_t savedRecno = a->lRecno;
    const uint32_t savedOrder = a->uiOrder;
    if (__CreatePrimary(a) != rdd::SUCCESS) {
        traceText("FAILURE 3");
        return rdd::FAILURE;
    }
    rdd::AreaSelection selected(a->uiArea);
    traceText("DBSETORDER(PRIMARY_ORDER_NAME)");
    DeletedSetting deleted;
    bool focused = false;
    trapped([&] {
        rdd::OrdSetFocus(rt::Usual(kPrimaryOrder));
        focused = rdd::OrdName() == kPrimaryOrder;
    });
    if (!focused) {
        traceText("FAILURE 4: !DBSETORDER(PRIMARY_ORDER_NAME)");
        deleted.restore();
        return rdd::FAILURE;
    }
    // Appends of this driver hold the counter lock until their keys are in.
    // Under it, the count of records before and after the count of keys tells
    // whether another driver appended meanwhile; then both are counted again.
    CounterLock lock(a);
    if (!lock.acquire()) {
        deleted.restore();
        return rdd::FAILURE;
    }
    // The whole tag and every record: the caller's filter and scopes wait.
    RawView raw(a);
    traceText("BEGIN SEQUENCE");
    uint32_t keys = 0;
    uint32_t records = 0;
    bool counted = false;
    {
        AssertWatch watch;
        for (int tries = 0; tries < kCountTries; ++tries) {
            const uint32_t before = tableRecords(a);
            counted = countKeys(keys);
            records = tableRecords(a);
            if (!counted || records == before) break;
        }
    }
    if (!counted || keys != records) {
        raw.restore();
        deleted.restore();
        AddLog(rt::Usual("Primary index corruption detected - " + std::string(a->symTable.name()) + ":" +
                         rdd::OrdName() + " - okc:" + std::to_string(keys) + " rc:" + std::to_string(records)));
        return rdd::FAILURE;
    }
    // A pack or a copy that ended half way may have left a row twice: a seek
    // on its id could land on either, and a tag built before may not show it.
    if (int64_t twice = 0; !idsDistinct(a, *st, records, twice)) {
        raw.restore();
        deleted.restore();
        AddLog(rt::Usual((twice != 0 ? "Duplicate row id detected - " : "Row ids cannot be read - ") +
                         std::string(a->symTable.name()) + ":" + rdd::OrdName() + " - id:" + std::to_string(twice) +
                         " rc:" + std::to_string(records)));
        return rdd::FAILURE;
    }
    rt::Usual highest;
    trapped([&] {
        if (rdd::DbGoBottom()) highest = rdd::FieldGet(st->UIFLDUID);
    });
    if (highest.isNil()) {
        traceWith([&] { return "__VERIFYROWIDHEALTH:" + rt::ProcName(1); });
        traceWith([&] { return "FLDUID=" + std::to_string(st->UIFLDUID); });
        traceWith([&] { return std::string("Valid=") + (a->fValidBuffer ? "TRUE" : "FALSE"); });
        raw.restore();
        deleted.restore();
        return rdd::FAILURE;
    }
    int64_t top = highest.toInt64();
    if (top < int64_t(records)) {
        traceWith([&] {
            return " v<lpa.lRecCount " + tableFile(a) + " " + std::to_string(top) + " " + std::to_string(records);
        });
        top = records;
    }
    if (top > int64_t(counter)) {
        traceWith([&] {
            return "Table " + std::string(a->symTable.name()) + " RowId Counter: " + std::to_string(counter) + "<" +
                   std::to_string(top) + " /" + std::to_string(records);
        });
        uint32_t now = 0;
        if (!readRowIdCounter(a, now) || (top > int64_t(now) && !writeRowIdCounter(a, uint32_t(top)))) {
            raw.restore();
            deleted.restore();
            return rdd::FAILURE;
        }
    }
    lock.release();
    raw.restore();
    deleted.restore();
    trapped([&] { rdd::OrdSetFocus(rt::Usual(int32_t(savedOrder))); });
    lumGoto(a, savedRecno);
    st->LCHECKROWIDCOUNTER = true;
    return rdd::SUCCESS;
}

}  // namespace lumcdx::driver
