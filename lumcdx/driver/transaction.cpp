#include "lumcdx/driver/transaction.h"

namespace lumcdx::driver {

int32_t transactionLevel() { return 0; }

int32_t _T_AddRecFieldValue(rdd::WorkArea* area, uint32_t, const rt::Usual&, bool) {
    if (area) area->fHot = true;
    return 0;
}

int _T_GetRecFieldValue(rdd::WorkArea*, uint32_t, rt::Usual*) { return rdd::FAILURE; }

bool __T_SetDelete(rdd::WorkArea* area, bool deleted) {
    if (area) area->fDeleted = deleted;
    return true;
}

bool __T_IsDeleted(rdd::WorkArea* area) { return area && area->fDeleted; }

bool __THasChanges(rdd::WorkArea*) { return false; }

int32_t _TGetRecRef(rdd::WorkArea*) { return 0; }

void rollBackForClose(rdd::WorkArea*) {}

}  // namespace lumcdx::driver
