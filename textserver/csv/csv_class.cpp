/*
 * Defines the exported CsvServer class as a subclass of the data-server class and registers it
 * once per process. Each method, access and assign name is bound to a lambda that casts the
 * receiver to CsvServer and forwards to its members: reading, navigation, notification and
 * field-object calls reach the server. Index, relation, deletion and write queries get fixed
 * answers, because the file is read only. The base class is registered before the builder names it
 * as the parent.
 */
#include <mutex>

#include "platform/db/data_server.h"
#include "platform/runtime/class_exports.h"
#include "platform/runtime/convert.h"
#include "textserver/csv/csv_server.h"
#include "textserver/text/exported.h"

namespace textserver::csv {
namespace {

using rt::arg;
using rt::Args;
using rt::Object;
using rt::Usual;

// The cast is unchecked; it relies on every receiver of these lambdas being a CsvServer, as
// b.native<CsvServer>() declares for the class.
CsvServer& S(Object& o) { return static_cast<CsvServer&>(o); }
// Wraps the receiver in a new reference so that calls such as Init and SuspendNotification can
// return it for chaining.
Usual selfOf(Object& o) { return Usual(rt::ObjectRef(&o)); }

void defineCsvServerClass() {
    db::registerDataServerClass();
    rt::ExportedClassBuilder b(kModule, "CsvServer", db::kDataServerClass);
    b.native<CsvServer>();

    // Life.
    b.method("Init", [](Object& o, Args) {
        S(o).init();
        return selfOf(o);
    });
    b.method("Open", [](Object& o, Args a) {
        return Usual(S(o).open(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4)));
    });
    b.method("Close", [](Object& o, Args) { return Usual(S(o).close()); });
    // Outside a collection the object is first removed with rt::UnRegisterAxit; during a
    // collection that step is skipped and only the close runs.
    b.method("Axit", [](Object& o, Args) {
        if (!rt::InCollect()) rt::UnRegisterAxit(o);
        return Usual(S(o).close());
    });

    // Reading.
    b.method("ReadRec", [](Object& o, Args) {
        S(o).readRec();
        return Usual();
    });
    b.method("FieldGet", [](Object& o, Args a) { return S(o).fieldGet(arg(a, 0)); });
    b.method("FieldPos", [](Object& o, Args a) { return S(o).fieldPos(arg(a, 0)); });
    b.method("FieldName", [](Object& o, Args a) {
        // Positions are 1-based, and zero or anything past the last column gives NIL: with 3
        // columns, FieldName(3) is columns[2].name and FieldName(4) is NIL.
        long long n = arg(a, 0).toInt64();
        const auto& cols = S(o).columns;
        return n >= 1 && n <= (long long)cols.size() ? Usual(cols[size_t(n) - 1].name) : Usual();
    });
    b.method("DefaultValue", [](Object& o, Args a) { return S(o).defaultValue(arg(a, 0).toInt64()); });
    b.method("SetFilter", [](Object& o, Args a) { return Usual(S(o).setFilter(arg(a, 0))); });
    b.method("ClearFilter", [](Object& o, Args) { return Usual(S(o).setFilter(Usual())); });
    b.access("Filter", [](Object& o, Args) { return Usual(S(o).filterText); });
    b.access("FieldNames", [](Object& o, Args) { return Usual(S(o).fieldNames); });
    b.assign("FieldNames", [](Object& o, Args a) {
        // Only a logic TRUE turns the flag on; any other value, a number 1 included, turns it off.
        // The argument is returned unchanged either way.
        S(o).fieldNames = arg(a, 0).isLogic() && arg(a, 0).asLogic();
        return arg(a, 0);
    });
    b.access("RecSize", [](Object& o, Args) { return S(o).recSize; });
    b.assign("RecSize", [](Object& o, Args a) { return S(o).recSize = arg(a, 0); });
    b.assign("OriginalCodePage", [](Object& o, Args a) {
        // A number sets the code page, truncated to 32 bits, and NIL empties it; a value of any
        // other kind leaves it as it was.
        if (arg(a, 0).isNumeric()) S(o).codePage = uint32_t(arg(a, 0).toInt64());
        else if (arg(a, 0).isNil()) S(o).codePage.reset();
        return arg(a, 0);
    });

    // Navigation.
    b.method("GoTop", [](Object& o, Args) { return Usual(S(o).goTop()); });
    b.method("GoBottom", [](Object& o, Args) { return Usual(S(o).goBottom()); });
    b.method("GoTo", [](Object& o, Args a) { return Usual(S(o).goTo(arg(a, 0))); });
    b.method("Skip", [](Object& o, Args a) { return Usual(S(o).skip(arg(a, 0))); });
    b.access("RecNo", [](Object& o, Args) { return Usual(S(o).current); });
    // The move goes through goTo, so a client's FALSE to the intent-to-move leaves the row
    // unchanged, yet the argument is still returned.
    b.assign("RecNo", [](Object& o, Args a) {
        S(o).goTo(arg(a, 0));
        return arg(a, 0);
    });
    b.access("RecCount", [](Object& o, Args) { return Usual(S(o).recCount()); });
    b.access("LastRec", [](Object& o, Args) { return Usual(S(o).recCount()); });
    b.access("EOF", [](Object& o, Args) { return Usual(S(o).eof()); });
    // hitBof is set by goTo or skip when the target falls below row 1, and it is cleared by every
    // intent-to-move notification.
    b.access("BOF", [](Object& o, Args) { return Usual(S(o).hitBof); });

    // Queries with fixed or simple answers.
    b.access("Used", [](Object& o, Args) { return Usual(S(o).used); });
    b.access("FCount", [](Object& o, Args) { return Usual(int32_t(S(o).fieldCount)); });
    b.access("Alias", [](Object& o, Args) { return Usual(S(o).alias); });
    b.access("FileSpec", [](Object& o, Args) { return S(o).fileSpec; });
    b.access("HyperLabel", [](Object& o, Args) { return S(o).hyperLabel; });
    b.access("Name", [](Object&, Args) { return Usual("CsvServer"); });
    b.method("AsString", [](Object&, Args) { return Usual("CsvServer"); });
    b.access("NameSym", [](Object&, Args) { return Usual(rt::Symbol("CSVSERVER")); });
    b.access("RDDName", [](Object&, Args) { return Usual("CSVSRV"); });
    b.method("Info", [](Object&, Args) { return Usual(); });
    b.access("Deleted", [](Object&, Args) { return Usual(false); });
    b.method("IndexKey", [](Object&, Args) { return Usual(""); });
    b.method("IndexOrd", [](Object&, Args) { return Usual(0); });
    // None of these does anything; each one answers TRUE.
    for (const char* name : {"ClearIndex", "ClearLocate", "ClearOrderScope", "ClearRelation", "ClearScope"})
        b.method(name, [](Object&, Args) { return Usual(true); });
    b.method("RecordInfo", [](Object& o, Args a) {
        // Kinds 1 and 2 answer FALSE, kind 3 answers 255, kind 4 answers the current row number,
        // and any other kind answers NIL.
        switch (arg(a, 0).toInt64()) {
            case 1:
            case 2: return Usual(false);
            case 3: return Usual(255);
            case 4: return Usual(S(o).current);
            default: return Usual();
        }
    });
    b.method("FieldInfo", [](Object& o, Args a) {
        switch (arg(a, 0).toInt64()) {
            case 1: {
                // Kind 1 takes either a position or a name resolved through fieldPos. Kinds 2 to 4
                // give the same answer for every field, and an unknown kind is echoed to the
                // console.
                long long n = arg(a, 1).isNumeric() ? arg(a, 1).toInt64() : S(o).fieldPos(arg(a, 1)).toInt64();
                const auto& cols = S(o).columns;
                return n >= 1 && n <= (long long)cols.size() ? Usual(cols[size_t(n) - 1].name) : Usual();
            }
            case 2: return Usual("C");
            case 3: return Usual(255);
            case 4: return Usual(0);
            default: consoleOut(arg(a, 0)); return Usual();
        }
    });
    b.access("DBStruct", [](Object& o, Args) { return S(o).dbStruct(); });

    // The file is read only: writes are refused, and nothing is ever pending.
    for (const char* name : {"FieldPut", "Append", "Delete", "Recall", "Pack", "Zap"})
        b.method(name, [](Object&, Args) { return Usual(false); });
    b.method("Commit", [](Object&, Args) { return Usual(true); });
    // Prints the name of the missing method and returns the receiver, so an unknown call does not
    // fail.
    b.method("NoMethod", [](Object& o, Args) {
        consoleOut(Usual(std::string(rt::NoMethod().name())));
        return selfOf(o);
    });

    // Notifications.
    b.method("Notify", [](Object& o, Args a) { return S(o).notify(arg(a, 0), arg(a, 1)); });
    b.method("SuspendNotification", [](Object& o, Args) {
        // The count nests; while it is above zero, notify tells no clients and answers TRUE to
        // every intent-to-move.
        ++S(o).suspended;
        return selfOf(o);
    });
    b.method("ResetNotification", [](Object& o, Args) {
        // Guarded so that an unmatched reset never takes the count below zero.
        if (S(o).suspended > 0) --S(o).suspended;
        return selfOf(o);
    });

    // Field objects.
    b.method("DataField", [](Object& o, Args a) { return S(o).dataField(arg(a, 0)); });
    b.method("__BuildDataField", [](Object& o, Args a) { return S(o).buildDataField(arg(a, 0)); });
    b.method("FieldSpec", [](Object& o, Args a) { return S(o).fieldSpec(arg(a, 0)); });
    b.method("FieldStatus", [](Object& o, Args a) { return S(o).fieldStatus(arg(a, 0)); });
    b.method("FieldHyperLabel", [](Object& o, Args a) { return S(o).fieldHyperLabel(arg(a, 0)); });
    b.method("FieldValidate", [](Object& o, Args a) { return S(o).fieldValidate(arg(a, 0), arg(a, 1)); });

    // Writer.
    b.method("CopyDelimited", [](Object& o, Args a) { return Usual(S(o).copyDelimited(arg(a, 0), arg(a, 1))); });
}

}  // namespace

void registerCsvServerClass() {
    // The once_flag makes concurrent first callers define the class only once.
    static std::once_flag once;
    std::call_once(once, defineCsvServerClass);
}

}  // namespace textserver::csv
