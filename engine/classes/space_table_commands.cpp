// The commands of #RDDSPACE that work on whole tables by name:
//   GETTABLESTRUCT(table)                      {{name, type, length, decimals}, ...}
//   DBCOMPARE(table a, fields a, table b, fields b)
//       the number of rows (visible records in natural order, the given fields,
//       every field when none) that differ between the two, rows present in one
//       table only included
//   DBMAKEINDEXES(table, orders, bag)          TRUE when every order was made: orders
//       are {name, key expression, FOR text or NIL, unique}; bag NIL or "" is the
//       production bag; the table is opened exclusively
//   DBMODIFY(table, structure, driver, ANSI flag, key)
//       gives the table a new structure: the records (deletion flags included)
//       keep the values of the fields whose name and type stay, the orders that
//       still compile are made again; a key text enciphers the new table with it
//       (else the folder's key applies); TRUE. The driver and the ANSI flag are
//       not read.
//   DBUPDATETABLE(target, source, key expression, driver, mode)
//       mode #APPEND, or an empty key: appends every source record to the target;
//       otherwise each source record replaces the target record of the same key
//       value, or is appended when there is none. Same-named fields of the same
//       type are copied. TRUE; the records written and the last appended record
//       are kept for RECORDSAFFECTEDCOUNT and LASTINSERTRECNO.
#include <map>
#include <memory>
#include <vector>

#include "engine/classes/table_space.h"
#include "engine/net/protocol.h"
#include "engine/tables/client_texts.h"
#include "engine/tables/keys.h"
#include "engine/tables/paths.h"
#include "engine/tables/record_rows.h"
#include "engine/tableserver/table_server.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/driver_registry.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"
#include "zor40/diag/value_text.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Columns LUMCDX keeps for itself: it fills them in every table it writes.
bool managedColumn(const std::string& name) { return rt::upper(name).starts_with("__ROW_"); }

// (target position, source position) of the fields both areas share by name and type.
std::vector<std::pair<uint32_t, uint32_t>> sharedFields(const rdd::WorkArea& target, const rdd::WorkArea& source) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t t = 0; t < target.uiFieldCount; ++t) {
        const rdd::FieldDesc& tf = target.lpFields[t];
        if (managedColumn(tf.symName.str())) continue;
        for (uint32_t s = 0; s < source.uiFieldCount; ++s) {
            const rdd::FieldDesc& sf = source.lpFields[s];
            if (sf.symName == tf.symName && sf.cType[0] == tf.cType[0]) pairs.emplace_back(t + 1, s + 1);
        }
    }
    return pairs;
}

// Copies the shared fields of the source's current record into the target's.
void copyFields(uint32_t target, uint32_t source, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    std::vector<rt::Usual> values;
    {
        rdd::AreaSelection s(source);
        for (const auto& p : pairs) values.push_back(rdd::FieldGet(p.second));
    }
    rdd::AreaSelection t(target);
    for (size_t i = 0; i < pairs.size(); ++i) rdd::FieldPut(pairs[i].first, values[i]);
}

std::string keyText(const rt::Usual& v) { return std::to_string(int(v.kind())) + ":" + zor40::valueText(v); }

rt::Array tableStruct(TableSpace& space, CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    rt::Usual structure;
    space.withTable(ctx, method, space.tableFile(ctx, method, textOf(args.at(0))), true, true,
                    [&](rdd::WorkArea&) { structure = rdd::DbStruct(); });
    return {structure};
}

rt::Array dbCompare(TableSpace& space, CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    rt::Array rows[2];
    for (int side = 0; side < 2; ++side) {
        RowQuery q;
        q.fields = fieldSpecs(args.at(size_t(side * 2 + 1)));
        space.withTable(ctx, method, space.tableFile(ctx, method, textOf(args.at(size_t(side * 2)))), true, true,
                        [&](rdd::WorkArea& a) { readRows(ctx, a, q, &rows[side], method); });
    }
    size_t longer = std::max(rows[0].size(), rows[1].size());
    int32_t differing = 0;
    for (size_t i = 0; i < longer; ++i) {
        if (i >= rows[0].size() || i >= rows[1].size()) {
            ++differing;
            continue;
        }
        rt::Array a = rows[0][i].array(), b = rows[1][i].array();
        bool same = a.size() == b.size();
        for (size_t k = 0; same && k < a.size(); ++k) same = rt::exactEquals(a[k], b[k]);
        differing += same ? 0 : 1;
    }
    return {rt::Usual(differing)};
}

struct OrderSpec {
    std::string name, key, forText;
    bool unique = false;
};

OrderSpec orderSpecOf(const rt::Usual& v, rt::Symbol method) {
    rt::Array e = v.isArray() ? v.array() : rt::Array();
    if (!e.at(0).isString() || !e.at(1).isString() || rt::trimView(e.at(1).str()).empty())
        throw ServerError(proto::kErrBadArgument, "An order is {name, key expression, FOR, unique}", method);
    return OrderSpec{std::string(rt::trimView(e.at(0).str())), e.at(1).string(), textOf(e.at(2)),
                     e.at(3).isLogic() && e.at(3).asLogic()};
}

bool makeOrder(const OrderSpec& o, const rt::Usual& bag) {
    if (!o.forText.empty()) {
        rdd::DbOrderCondInfo cond;
        cond.abFor = o.forText;
        if (!rdd::OrdCondSet(cond)) return false;
    }
    return rdd::OrdCreate(bag, rt::Usual(o.name), rt::Usual(o.key), rt::Usual(), o.unique);
}

rt::Array makeIndexes(TableSpace& space, CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    std::vector<OrderSpec> orders;
    if (args.at(1).isArray())
        for (const rt::Usual& v : args.at(1).array()) orders.push_back(orderSpecOf(v, method));
    std::string bagName(rt::trimView(textOf(args.at(2))));
    rt::Usual bag = bagName.empty() ? rt::Usual() : rt::Usual(bagName);
    bool all = true;
    space.withTable(ctx, method, space.tableFile(ctx, method, textOf(args.at(0))), false, false, [&](rdd::WorkArea&) {
        for (const OrderSpec& o : orders) {
            checkClientText(ctx, o.key, method);
            if (!o.forText.empty()) checkClientText(ctx, o.forText, method);
        }
        for (const OrderSpec& o : orders) all = makeOrder(o, bag) && all;
    });
    return {rt::Usual(all)};
}

// The orders of the selected area.
std::vector<OrderSpec> ordersOf() {
    std::vector<OrderSpec> orders;
    rt::Usual count = rdd::OrdInfo(rdd::DBOI_ORDERCOUNT);
    for (int32_t n = 1; count.isNumeric() && n <= count.toInt64(); ++n) {
        rt::Usual order(n);
        orders.push_back(OrderSpec{rdd::OrdName(order), rdd::OrdKey(order), rdd::OrdFor(order),
                                   rdd::OrdInfo(rdd::DBOI_UNIQUE, rt::Usual(), order).asLogic()});
    }
    return orders;
}

void copyRecords(uint32_t target, uint32_t source) {
    rdd::WorkArea* t = rdd::areaRecord(target);
    rdd::WorkArea* s = rdd::areaRecord(source);
    auto pairs = sharedFields(*t, *s);
    rdd::AreaSelection sel(source);
    rt::ThreadDeletedScope all(false);
    for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) {
        bool deleted = rdd::Deleted();
        {
            rdd::AreaSelection ts(target);
            rdd::DbAppend();
        }
        copyFields(target, source, pairs);
        if (deleted) {
            rdd::AreaSelection ts(target);
            rdd::DbDelete();
        }
    }
}

rt::Array dbModify(TableSpace& space, CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    const fs::path file = space.tableFile(ctx, method, textOf(args.at(0)));
    const rt::Usual& structure = args.at(1);
    if (!structure.isArray() || structure.array().empty())
        throw ServerError(proto::kErrBadArgument, "A structure is expected", method);
    std::string key = textOf(args.at(4));
    if (key.empty()) key = folderKey(space.session(), file);
    const fs::path work = file.parent_path() / (file.stem().string() + "_ZMOD.DBF");
    for (const fs::path& stale : tableFamily(work)) fs::remove(stale);
    space.withTable(ctx, method, file, false, true, [&](rdd::WorkArea& old) {
        std::vector<OrderSpec> orders = ordersOf();
        AreaLease lease = AreaLease::take(method);
        struct CloseOnExit {
            uint32_t area;
            ~CloseOnExit() {
                if (!rdd::usedArea(area)) return;
                rdd::AreaSelection sel(area);
                rdd::DbCloseArea();
            }
        } closeNew{lease.number()};
        std::vector<std::string> additional;
        for (const std::string& extra : space.options().additional)
            if (rdd::loadDriver(extra)) additional.push_back(extra);
        bool created = false;
        {
            rdd::AreaSelection sel(lease.number());
            withTableKey(key, [&] {
                created = rdd::DbCreate(work.string(), structure, "DBFCDX", true, false,
                                        "ZE_" + std::to_string(lease.number()), additional);
            });
        }
        if (!created) throw ServerError(proto::kErrCallFailed, "The new structure cannot be created", method);
        copyRecords(lease.number(), old.uiArea);
        rdd::AreaSelection sel(lease.number());
        // An order whose key no longer compiles is left out; the error block in
        // force breaks out of its creation.
        for (const OrderSpec& o : orders) rt::Sequence([&] { makeOrder(o, rt::Usual()); });
    });
    for (const fs::path& f : tableFamily(file)) fs::remove(f);
    for (const fs::path& f : tableFamily(work)) fs::rename(f, file.parent_path() / (file.stem().string() + f.extension().string()));
    return {rt::Usual(true)};
}

rt::Array updateTable(TableSpace& space, CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    const fs::path target = space.tableFile(ctx, method, textOf(args.at(0)));
    const fs::path source = space.tableFile(ctx, method, textOf(args.at(1)));
    std::string keyExpr(rt::trimView(textOf(args.at(2))));
    bool append = keyExpr.empty() || (args.at(4).isSymbol() && args.at(4).asSymbol() == rt::Symbol("APPEND"));
    int32_t affected = 0, lastInsert = 0;
    space.withTable(ctx, method, source, true, true, [&](rdd::WorkArea& src) {
        space.withTable(ctx, method, target, false, false, [&](rdd::WorkArea& dst) {
            auto pairs = sharedFields(dst, src);
            std::map<std::string, uint32_t> byKey;
            rt::Usual keyBlock;
            if (!append) {
                keyBlock = compileClientText(ctx, keyExpr, method);
                for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) byKey[keyText(rt::Eval(keyBlock))] = rdd::RecNo();
            }
            rdd::AreaSelection s(src.uiArea);
            for (rdd::DbGoTop(); !rdd::Eof(); rdd::DbSkip(1)) {
                uint32_t existing = 0;
                if (!append) {
                    auto it = byKey.find(keyText(rt::Eval(keyBlock)));
                    if (it != byKey.end()) existing = it->second;
                }
                {
                    rdd::AreaSelection t(dst.uiArea);
                    if (existing) {
                        rdd::DbGoto(rt::Usual(int32_t(existing)));
                    } else {
                        rdd::DbAppend();
                        lastInsert = int32_t(rdd::RecNo());
                    }
                }
                copyFields(dst.uiArea, src.uiArea, pairs);
                ++affected;
            }
            rdd::AreaSelection t(dst.uiArea);
            rdd::DbCommit();
        });
    });
    space.affected = affected;
    space.lastInsert = lastInsert;
    return {rt::Usual(true)};
}

}  // namespace

void addSpaceTableCommands(SpaceCommands& commands) {
    commands[rt::Symbol("GETTABLESTRUCT")] = tableStruct;
    commands[rt::Symbol("DBCOMPARE")] = dbCompare;
    commands[rt::Symbol("DBMAKEINDEXES")] = makeIndexes;
    commands[rt::Symbol("DBMODIFY")] = dbModify;
    commands[rt::Symbol("DBUPDATETABLE")] = updateTable;
}

}  // namespace engine
