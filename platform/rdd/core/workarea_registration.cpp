// Registers the work-area functions by name and installs the field access when
// the platform library loads.
#include "platform/rdd/core/field_access.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/array.h"
#include "platform/runtime/registry.h"

namespace rdd {
namespace {

using rt::arg;
using rt::Args;
using rt::Usual;

// Gives the value only when it is numeric and lies in 0..4294967295, so a negative number, one of
// 5000000000, or a non-number such as nil or a string all give `def`.
uint32_t number(const Usual& v, uint32_t def = 0) {
    return v.isNumeric() && v.toInt64() >= 0 && v.toInt64() <= 0xFFFFFFFFll ? uint32_t(v.toInt64()) : def;
}
// Only a logical value counts, so nil, a number or a string give `def` and not a truth value of
// their own.
bool logic(const Usual& v, bool def = false) { return v.isLogic() ? v.asLogic() : def; }
// A symbol gives its name and a string its content; any other value, nil included, gives an empty
// string.
std::string text(const Usual& v) {
    if (v.isSymbol()) return std::string(v.asSymbol().name());
    return v.isString() ? v.string() : std::string();
}

// A single string or symbol becomes a one-name list, and each element of an array value is added
// as well; elements that are neither string nor symbol add empty strings, so the positions of the
// others are kept.
std::vector<std::string> names(const Usual& v) {
    std::vector<std::string> out;
    if (v.isString() || v.isSymbol()) out.push_back(text(v));
    for (const Usual& e : v.array()) out.push_back(text(e));
    return out;
}

// DBUSEAREA(lNew, cDriver, cName, cAlias, lShared, lReadOnly, aStruct, cDelim, acDrivers)
UseAreaArgs useArgs(Args a) {
    // Argument 7 (cDelim) is not read; argument 8 may be one name or an array of names.
    UseAreaArgs u;
    u.newArea = logic(arg(a, 0));
    u.driver = text(arg(a, 1));
    u.file = text(arg(a, 2));
    u.alias = text(arg(a, 3));
    // `shared` keeps the default of `UseAreaArgs` unless a logical was passed, so an omitted flag
    // differs from an explicit false.
    if (arg(a, 4).isLogic()) u.shared = arg(a, 4).asLogic();
    u.readOnly = logic(arg(a, 5));
    u.structure = arg(a, 6);
    u.additional = names(arg(a, 8));
    return u;
}

// Every number goes through `number`, so a negative or non-numeric start, step or count arrives as
// 0.
DbOrderCondInfo conditionArgs(Args a) {
    // ORDCONDSET(cFor, bFor, lAll, bWhile, bEval, nStep, nStart, nNext, nRecord, lRest, lDescend, lAdditive)
    DbOrderCondInfo c;
    c.abFor = text(arg(a, 0));
    c.itmCobFor = arg(a, 1);
    c.fAll = logic(arg(a, 2));
    c.itmCobWhile = arg(a, 3);
    c.itmCobEval = arg(a, 4);
    c.lStep = int32_t(number(arg(a, 5)));
    c.lStartRecno = int32_t(number(arg(a, 6)));
    c.lNextCount = int32_t(number(arg(a, 7)));
    c.lRecno = int32_t(number(arg(a, 8)));
    c.fRest = logic(arg(a, 9));
    c.fDescending = logic(arg(a, 10));
    c.fAdditive = logic(arg(a, 11));
    return c;
}

void registerAll() {
    // Every function below goes under `kWorkAreaModule`; each lambda turns the loose runtime
    // arguments into the typed call and wraps the answer in a `Usual`.
    auto reg = [](std::string_view name, rt::NativeFn fn) { rt::registerFunction(kWorkAreaModule, name, std::move(fn)); };
    reg("DBUSEAREA", [](Args a) { return Usual(DbUseArea(useArgs(a))); });
    reg("DBCREATE", [](Args a) {
        // `keep` tells the callee whether argument 3 was given as a logical at all, so an omitted
        // flag can be told from false; arguments 5 and 6 are not read.
        bool keep = arg(a, 3).isLogic();
        return Usual(DbCreate(text(arg(a, 0)), arg(a, 1), text(arg(a, 2)), keep, logic(arg(a, 3)), text(arg(a, 4)),
                              names(arg(a, 7))));
    });
    reg("DBCLOSEAREA", [](Args) { return Usual(DbCloseArea()); });
    reg("DBCLOSEALL", [](Args) { return Usual(DbCloseAll()); });
    reg("DBSELECTAREA", [](Args a) { return Usual(DbSelectArea(arg(a, 0))); });
    reg("DBSETSELECT", [](Args a) { return Usual(int32_t(DbSetSelect(number(arg(a, 0))))); });
    reg("SELECT", [](Args a) { return Usual(int32_t(Select(arg(a, 0)))); });
    reg("USED", [](Args) { return Usual(Used()); });
    reg("DBGETSELECT", [](Args) { return Usual(int32_t(DbGetSelect())); });
    reg("RECSIZE", [](Args) { return Usual(int32_t(RecSize())); });
    reg("HEADER", [](Args) { return Usual(int32_t(Header())); });
    reg("DBFILTER", [](Args) { return Usual(DbFilter()); });
    reg("RDDNAME", [](Args) { return Usual(RddName()); });
    reg("ORDBAGEXT", [](Args) { return Usual(OrdBagExt()); });
    reg("ALIAS", [](Args a) { return Usual(Alias(number(arg(a, 0)))); });
    // With no numeric argument the skip is one record forward; a number outside the int32 range is
    // narrowed by the cast.
    reg("DBSKIP", [](Args a) { return Usual(DbSkip(int32_t(arg(a, 0).isNumeric() ? arg(a, 0).toInt64() : 1))); });
    reg("DBGOTOP", [](Args) { return Usual(DbGoTop()); });
    reg("DBGOBOTTOM", [](Args) { return Usual(DbGoBottom()); });
    reg("DBGOTO", [](Args a) { return Usual(DbGoto(arg(a, 0))); });
    reg("DBGOTOID", [](Args a) { return Usual(DbGoToId(arg(a, 0))); });
    reg("EOF", [](Args) { return Usual(Eof()); });
    reg("BOF", [](Args) { return Usual(Bof()); });
    reg("FOUND", [](Args) { return Usual(Found()); });
    reg("RECNO", [](Args) { return Usual(int32_t(RecNo())); });
    reg("RECCOUNT", [](Args) { return Usual(int32_t(RecCount())); });
    reg("LASTREC", [](Args) { return Usual(int32_t(LastRec())); });
    // Field access returns the callee's `Usual` as it is, so its type follows the field and is not
    // forced here.
    reg("FIELDGET", [](Args a) { return FieldGet(number(arg(a, 0))); });
    reg("FIELDPUT", [](Args a) { return FieldPut(number(arg(a, 0)), arg(a, 1)); });
    reg("FIELDPOS", [](Args a) { return Usual(int32_t(FieldPos(text(arg(a, 0))))); });
    reg("FIELDNAME", [](Args a) { return Usual(FieldName(number(arg(a, 0)))); });
    reg("FCOUNT", [](Args) { return Usual(int32_t(FCount())); });
    reg("DBSTRUCT", [](Args) { return DbStruct(); });
    // Unlike the other flags, a missing or non-logical argument here means true.
    reg("DBAPPEND", [](Args a) { return Usual(DbAppend(logic(arg(a, 0), true))); });
    reg("DBDELETE", [](Args) { return Usual(DbDelete()); });
    reg("DBRECALL", [](Args) { return Usual(DbRecall()); });
    reg("DELETED", [](Args) { return Usual(Deleted()); });
    reg("DBCOMMIT", [](Args) { return Usual(DbCommit()); });
    reg("DBCOMMITALL", [](Args) { return Usual(DbCommitAll()); });
    reg("DBPUTREC", [](Args a) { return Usual(DbPutRec(arg(a, 0).str())); });
    reg("DBZAP", [](Args) { return Usual(DbZap()); });
    reg("DBPACK", [](Args) { return Usual(DbPack()); });
    reg("RLOCK", [](Args) { return Usual(RLock()); });
    reg("DBRLOCK", [](Args a) { return Usual(DbRLock(arg(a, 0))); });
    reg("DBRUNLOCK", [](Args a) { return Usual(DbRUnlock(arg(a, 0))); });
    reg("DBUNLOCK", [](Args) { return Usual(DbUnlock()); });
    reg("DBUNLOCKALL", [](Args) { return Usual(DbUnlockAll()); });
    reg("FLOCK", [](Args) { return Usual(FLock()); });
    reg("DBSETFILTER", [](Args a) { return Usual(DbSetFilter(arg(a, 0), arg(a, 1))); });
    reg("DBCLEARFILTER", [](Args) { return Usual(DbClearFilter()); });
    reg("DBEVAL", [](Args a) {
        return Usual(DbEval(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), logic(arg(a, 5))));
    });
    reg("DBSETRELATION", [](Args a) { return Usual(DbSetRelation(arg(a, 0), arg(a, 1), arg(a, 2))); });
    reg("DBCLEARRELATION", [](Args) { return Usual(DbClearRelation()); });
    // By-reference value argument: the answer is also left in it.
    reg("DBINFO", [](Args a) {
        Usual v = DbInfo(number(arg(a, 0)), arg(a, 1));
        // Writes back only when the caller passed a second argument, since `a[1]` does not exist
        // otherwise.
        if (a.size() > 1) a[1] = v;
        return v;
    });
    reg("DBRECORDINFO", [](Args a) { return DbRecordInfo(number(arg(a, 0)), arg(a, 1), arg(a, 2)); });
    reg("DBFIELDINFO", [](Args a) { return DbFieldInfo(number(arg(a, 0)), number(arg(a, 1)), arg(a, 2)); });
    reg("RDDINFO", [](Args a) { return RddInfo(number(arg(a, 0)), arg(a, 1)); });
    // A non-string argument, nil included, calls the form without a name instead of passing an
    // empty one.
    reg("RDDSETDEFAULT", [](Args a) { return Usual(arg(a, 0).isString() ? RddSetDefault(arg(a, 0).str()) : RddSetDefault()); });
    reg("DBSEEK", [](Args a) { return Usual(DbSeek(arg(a, 0), arg(a, 1), logic(arg(a, 2)))); });
    reg("ORDSETFOCUS", [](Args a) { return OrdSetFocus(arg(a, 0), arg(a, 1)); });
    // True when `OrdSetFocus` answered with anything but nil, whatever that value was.
    reg("DBSETORDER", [](Args a) { return Usual(!OrdSetFocus(arg(a, 0)).isNil()); });
    reg("INDEXORD", [](Args) { return Usual(int32_t(IndexOrd())); });
    reg("ORDCREATE", [](Args a) { return Usual(OrdCreate(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), logic(arg(a, 4)))); });
    reg("ORDDESTROY", [](Args a) { return Usual(OrdDestroy(arg(a, 0), arg(a, 1))); });
    reg("ORDLISTADD", [](Args a) { return Usual(OrdListAdd(arg(a, 0), arg(a, 1))); });
    reg("ORDLISTCLEAR", [](Args) { return Usual(OrdListClear()); });
    reg("ORDKEYCOUNT", [](Args a) { return OrdKeyCount(arg(a, 0), arg(a, 1)); });
    reg("ORDKEYNO", [](Args a) { return OrdKeyNo(arg(a, 0), arg(a, 1)); });
    reg("ORDSCOPE", [](Args a) { return OrdScope(number(arg(a, 0)), arg(a, 1)); });
    reg("ORDNUMBER", [](Args a) { return Usual(int32_t(OrdNumber(arg(a, 0), arg(a, 1)))); });
    reg("ORDNAME", [](Args a) { return Usual(OrdName(arg(a, 0), arg(a, 1))); });
    reg("ORDCONDSET", [](Args a) { return Usual(OrdCondSet(conditionArgs(a))); });
    reg("ORDLISTREBUILD", [](Args) { return Usual(OrdListRebuild()); });
    // Both names run the same rebuild of the open order list.
    reg("DBREINDEX", [](Args) { return Usual(OrdListRebuild()); });
    reg("DBORDERINFO", [](Args a) { return OrdInfo(number(arg(a, 0)), arg(a, 1), arg(a, 2), arg(a, 3)); });
    reg("ORDKEY", [](Args a) { return Usual(OrdKey(arg(a, 0), arg(a, 1))); });
    reg("ORDFOR", [](Args a) { return Usual(OrdFor(arg(a, 0), arg(a, 1))); });
    reg("ORDBAGNAME", [](Args a) { return Usual(OrdBagName(arg(a, 0))); });
    reg("ORDKEYVAL", [](Args a) { return OrdKeyVal(arg(a, 0), arg(a, 1)); });
    reg("ORDKEYGOTO", [](Args a) { return Usual(OrdKeyGoto(number(arg(a, 0)))); });
    reg("ORDSKIPUNIQUE", [](Args a) {
        // Only a negative number moves backward; zero, a positive number or a missing argument all
        // move forward.
        return Usual(OrdSkipUnique(arg(a, 0).isNumeric() && arg(a, 0).toInt64() < 0 ? -1 : 1));
    });
}

// Evaluated during static initialization of this unit, so the functions are registered and then
// the field access installed exactly once as the library loads; the flag itself is never read.
const bool registeredAtLoad = [] {
    registerAll();
    installFieldAccess();
    return true;
}();

}  // namespace
}  // namespace rdd
