// Block evaluation over a scope on a remote table, walked with the driver's own
// navigation and evaluated through the parent driver's EvalBlock, and the
// record transfers, which the parent does field by field through GetValue and
// PutValue (a remote record image is not a DBF record). On the area's thread.
#pragma once
#include "platform/rdd/core/work_area.h"

namespace zorcdx {

int zorDbEval(rdd::WorkArea* a, rdd::DbEvalInfo* info);
int zorTrans(rdd::WorkArea* a, rdd::DbTransInfo* info);
int zorTransRec(rdd::WorkArea* a, rdd::DbTransInfo* info);

}  // namespace zorcdx
