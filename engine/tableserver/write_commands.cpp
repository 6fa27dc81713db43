// The writing commands of a table object, and the one read of a single value.
// Writes reach the file before the reply, which is the navigation reply of the
// record written, alone in its list block; a write that may move or hide
// records tells the other objects of the table to number their visible records
// again.
//   COMMIT("", recno, append, changes, deferred)
//                       writes {field number, value} pairs into record recno,
//                       or into a record appended first when `append` is TRUE.
//                       Every pair is checked before anything is written (a
//                       refused pair fails the command with the table
//                       untouched). Element 1: the record number written, negated
//                       when the write moved the record in the controlling order
//                       (a key or FOR result changed); 0 when recno names no
//                       record. `deferred` (the client's deferred memo reading)
//                       needs nothing here: such a client sends only the memo
//                       values it changed.
//   APPEND(unlockAll)   appends a blank record, writes it and keeps it locked for
//                       the object (shared tables); TRUE
//   DELETE(recno), RECALL(recno)
//                       sets or clears the deletion mark and writes it; FALSE for
//                       a record number that names no record
//   BLOBGET(recno, n)   {value of field n of record recno}: a plain value, not a
//                       navigation reply
#include <algorithm>
#include <vector>

#include "engine/net/protocol.h"
#include "engine/tableserver/args.h"
#include "engine/tableserver/replies.h"
#include "engine/tableserver/table_server.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/field_codec.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/ops.h"

namespace engine {
namespace {

struct Change {
    uint32_t index;  // 0-based
    rt::Usual value;
};

void check(int result, rt::Symbol method) {
    if (result != rdd::SUCCESS) throw ServerError(proto::kErrCallFailed, "The table operation failed", method);
}

// The pairs of a COMMIT, each one a value the field can take.
std::vector<Change> changesArg(rdd::WorkArea& a, const rt::Array& args, size_t i, rt::Symbol method) {
    std::vector<Change> changes;
    const rt::Usual list = args.at(i);
    if (list.isNil()) return changes;
    if (!list.isArray()) throw ServerError(proto::kErrBadArgument, "A list of field values is expected", method);
    std::vector<uint8_t> scratch;
    for (const rt::Usual& e : list.array()) {
        if (!e.isArray() || e.array().size() < 2)
            throw ServerError(proto::kErrBadArgument, "A {field number, value} pair is expected", method);
        rt::Array pair = e.array();
        uint32_t field = fieldArg(a, pair, 0, method);
        const rdd::FieldDesc& f = a.lpFields[field - 1];
        rt::Usual value = pair.at(1);
        bool fits = f.uiType == rdd::VT_MEMO ? value.isString() : false;
        if (f.uiType != rdd::VT_MEMO) {
            scratch.assign(f.uiLen, ' ');
            fits = rdd::encodeField(f, value, scratch.data()) == 0;
        }
        if (!fits)
            throw ServerError(proto::kErrBadArgument, "A value the field cannot take", method, {},
                              std::string(f.symName.name()));
        changes.push_back({field - 1, value});
    }
    return changes;
}

// What places the current record in the orders: each order's key and FOR
// result, and the deletion mark.
struct RecordPlace {
    std::vector<rt::Usual> keys;
    std::vector<bool> passes;
    bool deleted = false;
};

class PlaceReader {
public:
    explicit PlaceReader(rdd::WorkArea& a) : a_(a) {
        uint32_t orders = uint32_t(orderInfo(a, rdd::DBOI_ORDERCOUNT, 0).toInt64());
        for (uint32_t n = 1; n <= orders; ++n) {
            rt::Usual condition = orderInfo(a, rdd::DBOI_CONDITION, n);
            bool any = condition.isString() && condition.str().find_first_not_of(' ') != std::string::npos;
            conditions_.push_back(any ? rt::MacroCompile(condition.str()) : rt::Usual());
        }
    }
    RecordPlace read() {
        RecordPlace p;
        for (uint32_t n = 1; n <= conditions_.size(); ++n) {
            p.keys.push_back(orderInfo(a_, rdd::DBOI_KEYVAL, n));
            bool passes = true;
            if (conditions_[n - 1].isBlock() &&
                rdd::dispatch<rdd::Slot::EvalBlock>(&a_, conditions_[n - 1]) == rdd::SUCCESS) {
                const rt::Usual& r = rdd::resultItem(&a_);
                passes = r.isLogic() && r.asLogic();
            }
            p.passes.push_back(passes);
        }
        rdd::dispatch<rdd::Slot::Deleted>(&a_, &p.deleted);
        return p;
    }

private:
    rdd::WorkArea& a_;
    std::vector<rt::Usual> conditions_;
};

bool samePlace(const RecordPlace& x, const RecordPlace& y, size_t order) {
    return rt::exactEquals(x.keys[order], y.keys[order]) && x.passes[order] == y.passes[order];
}

CallReply commit(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array& args) {
    static const rt::Symbol method("COMMIT");
    const bool append = logicArg(args, 2);
    const uint32_t recno = append ? 0 : recnoArg(args, 1, method);
    std::vector<Change> changes = changesArg(a, args, 3, method);
    PlaceReader places(a);
    RecordPlace before;
    if (append) {
        check(rdd::dispatch<rdd::Slot::Append>(&a, false), method);
    } else {
        check(rdd::dispatch<rdd::Slot::GoTo>(&a, recno), method);
        if (a.fEof) return server.recordReply(a, rt::Usual(0));
        before = places.read();
    }
    for (const Change& c : changes) check(rdd::dispatch<rdd::Slot::PutValue>(&a, c.index, c.value), method);
    check(rdd::dispatch<rdd::Slot::GoCold>(&a), method);
    bool moved = false, changed = append, marked = false;
    if (!append) {
        RecordPlace after = places.read();
        for (size_t n = 0; n < after.keys.size(); ++n) {
            if (samePlace(before, after, n)) continue;
            changed = true;
            moved = moved || n + 1 == a.uiOrder;
        }
        marked = before.deleted != after.deleted;
    }
    if (marked)
        server.table().noteMark(a.lRecno, !before.deleted);
    else if (changed)
        server.table().noteChangeKeepingMarks();
    else
        server.table().noteWrite();
    int32_t written = int32_t(a.lRecno);
    return server.recordReply(a, rt::Usual(moved ? -written : written));
}

CallReply append(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array& args) {
    static const rt::Symbol method("APPEND");
    check(rdd::dispatch<rdd::Slot::Append>(&a, logicArg(args, 0)), method);
    check(rdd::dispatch<rdd::Slot::GoCold>(&a), method);
    server.table().noteChangeKeepingMarks();
    return server.recordReply(a, rt::Usual(true));
}

template <rdd::Slot Mark>
CallReply mark(TableServer& server, rdd::WorkArea& a, const rt::Array& args, rt::Symbol method) {
    check(rdd::dispatch<rdd::Slot::GoTo>(&a, recnoArg(args, 0, method)), method);
    if (a.fEof) return server.recordReply(a, rt::Usual(false));
    check(rdd::dispatch<Mark>(&a), method);
    check(rdd::dispatch<rdd::Slot::GoCold>(&a), method);
    server.table().noteMark(a.lRecno, Mark == rdd::Slot::DeleteRecord);
    return server.recordReply(a, rt::Usual(true));
}

CallReply deleteRecord(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array& args) {
    return mark<rdd::Slot::DeleteRecord>(server, a, args, rt::Symbol("DELETE"));
}

CallReply recall(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array& args) {
    return mark<rdd::Slot::Recall>(server, a, args, rt::Symbol("RECALL"));
}

CallReply blobGet(TableServer&, CallContext&, rdd::WorkArea& a, const rt::Array& args) {
    static const rt::Symbol method("BLOBGET");
    uint32_t recno = recnoArg(args, 0, method);
    uint32_t field = fieldArg(a, args, 1, method);
    check(rdd::dispatch<rdd::Slot::GoTo>(&a, recno), method);
    rt::Usual value;
    check(rdd::dispatch<rdd::Slot::GetValue>(&a, field - 1, &value), method);
    return {value};
}

}  // namespace

void addWriteCommands(TableCommands& commands) {
    commands[rt::Symbol("COMMIT")] = commit;
    commands[rt::Symbol("APPEND")] = append;
    commands[rt::Symbol("DELETE")] = deleteRecord;
    commands[rt::Symbol("RECALL")] = recall;
    commands[rt::Symbol("BLOBGET")] = blobGet;
}

}  // namespace engine
