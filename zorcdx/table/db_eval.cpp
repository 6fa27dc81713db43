#include "zorcdx/table/db_eval.h"

#include "platform/rdd/core/area_table.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/navigation/navigation.h"

namespace zorcdx {
namespace {

// The parent's EvalBlock; its value is left in the area's result item.
bool evaluate(rdd::WorkArea* a, const rt::Usual& block, rt::Usual* value) {
    if (callParent<rdd::Slot::EvalBlock>(a, block) != rdd::SUCCESS) return false;
    if (value) *value = rdd::resultItem(a);
    return true;
}

bool evalTrue(const rt::Usual& v) { return v.isLogic() && v.asLogic(); }

}  // namespace

int zorDbEval(rdd::WorkArea* a, rdd::DbEvalInfo* info) {
    if (!info) return rdd::FAILURE;
    const rdd::DbScopeInfo& sc = info->dbsci;
    rt::Usual v;
    if (!sc.itmRecID.isNil()) {
        if (zorGoToId(a, sc.itmRecID) != rdd::SUCCESS) return rdd::FAILURE;
        // Nothing is evaluated on the phantom record or on a record the FOR condition refuses.
        if (a->fEof) return rdd::SUCCESS;
        if (!sc.itmCobFor.isNil() && (!evaluate(a, sc.itmCobFor, &v) || !evalTrue(v))) return rdd::SUCCESS;
        return evaluate(a, info->itmBlock, nullptr) ? rdd::SUCCESS : rdd::FAILURE;
    }
    const int64_t next = sc.lNext.isNumeric() ? sc.lNext.toInt64() : 0;
    // A WHILE condition starts from the current record, as REST does.
    if (next <= 0 && !sc.fRest && sc.itmCobWhile.isNil() && zorGoTop(a) != rdd::SUCCESS) return rdd::FAILURE;
    for (int64_t done = 0; !a->fEof && (next <= 0 || done < next); ++done) {
        if (!sc.itmCobWhile.isNil()) {
            if (!evaluate(a, sc.itmCobWhile, &v)) return rdd::FAILURE;
            if (!evalTrue(v)) break;
        }
        bool take = true;
        if (!sc.itmCobFor.isNil()) {
            if (!evaluate(a, sc.itmCobFor, &v)) return rdd::FAILURE;
            take = evalTrue(v);
        }
        if (take && !evaluate(a, info->itmBlock, nullptr)) return rdd::FAILURE;
        if (zorSkip(a, 1) != rdd::SUCCESS) return rdd::FAILURE;
    }
    return rdd::SUCCESS;
}

int zorTrans(rdd::WorkArea* a, rdd::DbTransInfo* info) { return callParent<rdd::Slot::Trans>(a, info); }

int zorTransRec(rdd::WorkArea* a, rdd::DbTransInfo* info) { return callParent<rdd::Slot::TransRec>(a, info); }

}  // namespace zorcdx
