// Filters, evaluation, relations, information requests and the driver settings.
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/error.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace rdd {

// When no block comes but a text does, the area's driver compiles the text and its result item
// becomes the filter block; a compile failure answers FALSE with no filter set. GoCold runs before
// SetFilter, and if it fails the filter is left as it was.
bool DbSetFilter(const rt::Usual& block, const rt::Usual& text) {
    WorkArea* a = selectedWorkArea("DBSETFILTER");
    if (!a) return false;
    DbFilterInfo info;
    info.itmCobExpr = block;
    if (block.isNil() && text.isString()) {
        if (dispatch<Slot::Compile>(a, text.str()) != SUCCESS) return false;
        info.itmCobExpr = resultItem(a);
    }
    // Example: DbSetFilter(block) with no text stores "UNKNOWN" as the filter text.
    info.abFilterText = text.isString() ? text : rt::Usual("UNKNOWN");
    info.fFilter = true;
    if (dispatch<Slot::GoCold>(a) != SUCCESS) return false;
    return dispatch<Slot::SetFilter>(a, &info) == SUCCESS;
}

bool DbClearFilter() {
    WorkArea* a = selectedWorkArea("DBCLEARFILTER");
    return a && dispatch<Slot::ClearFilter>(a) == SUCCESS;
}

// The block and the FOR, WHILE, NEXT, RECORD and REST scope are packed as given, NIL included, and
// the driver's DbEval slot does the whole walk over the records.
bool DbEval(const rt::Usual& block, const rt::Usual& forCond, const rt::Usual& whileCond, const rt::Usual& next,
            const rt::Usual& record, bool rest) {
    WorkArea* a = selectedWorkArea("DBEVAL");
    if (!a) return false;
    DbEvalInfo info;
    info.itmBlock = block;
    info.dbsci.itmCobFor = forCond;
    info.dbsci.itmCobWhile = whileCond;
    info.dbsci.lNext = next;
    info.dbsci.itmRecID = record;
    info.dbsci.fRest = rest;
    return dispatch<Slot::DbEval>(a, &info) == SUCCESS;
}

// The child is resolved through Select, so it may be a number, an alias text or a symbol; the key
// text, when no block comes, is compiled as in DbSetFilter.
bool DbSetRelation(const rt::Usual& child, const rt::Usual& keyBlock, const rt::Usual& keyText) {
    WorkArea* a = selectedWorkArea("DBSETRELATION");
    if (!a) return false;
    uint32_t childArea = Select(child);
    AreaState* cst = usedArea(childArea);
    // A child area that is not in use, or the parent area itself, raises EG_NOALIAS and answers
    // FALSE.
    if (!cst || childArea == a->uiArea) {
        rt::ErrorInfo e;
        e.gencode = rt::EG_NOALIAS;
        e.subsystem = "DBCMD";
        e.description = "Alias does not exist";
        e.operation = "DBSETRELATION";
        rt::Raise(e);
        return false;
    }
    DbRelInfo rel;
    rel.itmCobExpr = keyBlock;
    if (keyBlock.isNil() && keyText.isString()) {
        if (dispatch<Slot::Compile>(a, keyText.str()) != SUCCESS) return false;
        rel.itmCobExpr = resultItem(a);
    }
    // With no key text the relation's key text is stored as "".
    rel.abKey = keyText.isString() ? keyText : rt::Usual("");
    rel.uiParent = a->uiArea;
    rel.uiChild = childArea;
    if (dispatch<Slot::SetRel>(a, &rel) != SUCCESS) return false;
    // ForceRel goes to the child's area, not the parent's, so the child is positioned as soon as
    // the relation is set.
    return dispatch<Slot::ForceRel>(&cst->wa) == SUCCESS;
}

bool DbClearRelation() {
    WorkArea* a = selectedWorkArea("DBCLEARRELATION");
    return a && dispatch<Slot::ClearRel>(a) == SUCCESS;
}

// The value is copied into v, the driver may replace it with the answer, and v is returned; a
// failed request answers NIL. DbRecordInfo and DbFieldInfo below work the same way.
rt::Usual DbInfo(uint32_t code, const rt::Usual& value) {
    WorkArea* a = selectedWorkArea("DBINFO");
    if (!a) return rt::Usual();
    rt::Usual v = value;
    if (dispatch<Slot::Info>(a, code, &v) != SUCCESS) return rt::Usual();
    return v;
}

rt::Usual DbRecordInfo(uint32_t code, const rt::Usual& recno, const rt::Usual& value) {
    WorkArea* a = selectedWorkArea("DBRECORDINFO");
    if (!a) return rt::Usual();
    rt::Usual v = value;
    if (dispatch<Slot::Recinfo>(a, recno, code, &v) != SUCCESS) return rt::Usual();
    return v;
}

rt::Usual DbFieldInfo(uint32_t code, uint32_t field, const rt::Usual& value) {
    WorkArea* a = selectedWorkArea("DBFIELDINFO");
    if (!a) return rt::Usual();
    rt::Usual v = value;
    if (dispatch<Slot::FieldInfo>(a, field, code, &v) != SUCCESS) return rt::Usual();
    return v;
}

// The three extension codes are answered with fixed texts, whatever the selected area or driver,
// so RddInfo(RDDI_ORDBAGEXT) gives ".CDX" even with no table open. Any other code below SET_COUNT
// is used as a runtime setting number, with value as its new value; the rest answer NIL.
rt::Usual RddInfo(uint32_t code, const rt::Usual& value) {
    switch (code) {
        case RDDI_TABLEEXT: return rt::Usual(".DBF");
        case RDDI_MEMOEXT: return rt::Usual(".FPT");
        case RDDI_ORDBAGEXT: return rt::Usual(".CDX");
        default: return code < rt::SET_COUNT ? rt::Set(int(code), value) : rt::Usual();
    }
}

uint32_t DbGetSelect() { return currentAreaNumber(); }

namespace {

// An information request on the selected area without raising when none is open.
rt::Usual infoIfUsed(uint32_t code) { return Used() ? DbInfo(code) : rt::Usual(); }

}  // namespace

// infoIfUsed checks Used first, so no EG_NOTABLE is raised; a non-numeric answer becomes 0.
uint32_t RecSize() {
    rt::Usual v = infoIfUsed(DBI_GETRECSIZE);
    return v.isNumeric() ? uint32_t(v.toInt64()) : 0;
}

uint32_t Header() {
    rt::Usual v = infoIfUsed(DBI_GETHEADERSIZE);
    return v.isNumeric() ? uint32_t(v.toInt64()) : 0;
}

std::string DbFilter() { return infoIfUsed(DBI_DBFILTER).string(); }

// An empty or non-text driver name falls back to the current default driver.
std::string RddName() {
    rt::Usual v = infoIfUsed(DBI_RDD_NAME);
    return v.isString() && !v.str().empty() ? v.string() : RddSetDefault();
}

std::string OrdBagExt() { return RddInfo(RDDI_ORDBAGEXT).string(); }

bool SetDeleted() { return rt::setDeleted(); }

// rt::Set answers the previous setting; a previous value that is not logical answers FALSE.
bool SetDeleted(bool on) {
    rt::Usual old = rt::Set(rt::SET_DELETED, rt::Usual(on));
    return old.isLogic() && old.asLogic();
}

std::string RddSetDefault() { return rt::setDefaultRdd(); }

// The old default is answered even when nothing changes. A blank or empty name leaves the default
// alone; otherwise it is trimmed and upper-cased, so " dbfcdx " is stored as "DBFCDX".
std::string RddSetDefault(std::string_view driver) {
    std::string old = rt::setDefaultRdd();
    std::string_view name = rt::trimView(driver);
    if (!name.empty()) rt::Set(rt::SET_DEFAULTRDD, rt::Usual(rt::upper(name)));
    return old;
}

}  // namespace rdd
