/*
 * raiseRddError turns an error spec into an error information record of error severity. It hands
 * the record to the area's Error slot when one is filled, so layered overrides see it, and
 * otherwise raises it at once. makeRddErrorObject builds the runtime error object from such a
 * record, taking the subsystem name from the area's SysName slot. It adds the optional fields only
 * when they carry a value.
 */
#include "platform/rdd/core/driver_error.h"

#include <string>

#include "platform/rdd/core/area_table.h"
#include "platform/runtime/context.h"
#include "platform/runtime/error.h"

namespace rdd {

int raiseRddError(WorkArea* area, const RddErrorSpec& spec) {
    DbErrorInfo info;
    info.dwSeverity = rt::ES_ERROR;
    info.dwGenCode = spec.gencode;
    info.dwSubCode = spec.subcode;
    info.pszDescription = std::string(spec.description);
    info.pszFileName = std::string(spec.filename);
    info.pszOperation = std::string(spec.operation);
    info.dwOsCode = spec.osCode;
    info.fCanRetry = spec.canRetry;
    // Without an area, a method table or a filled Error slot, the error is raised directly and the
    // answer is FAILURE.
    if (area && area->lpMethods && area->lpMethods->filled(Slot::Error)) return dispatch<Slot::Error>(area, &info, 0);
    rt::Raise(makeRddErrorObject(area, info));
    return FAILURE;
}

rt::ObjectRef makeRddErrorObject(WorkArea* area, const DbErrorInfo& info) {
    // Stays "DBCMD" unless SysName exists, succeeds and answers a non-empty name.
    std::string subsystem = "DBCMD";
    if (area && area->lpMethods && area->lpMethods->filled(Slot::SysName)) {
        std::string name;
        if (dispatch<Slot::SysName>(area, &name) == SUCCESS && !name.empty()) subsystem = name;
    }
    rt::ErrorInfo e;
    e.gencode = info.dwGenCode;
    e.subcode = info.dwSubCode;
    e.subsystem = subsystem;
    e.description = info.pszDescription;
    e.operation = info.pszOperation;
    e.filename = info.pszFileName;
    e.funcSym = info.symFuncSym;
    e.severity = info.dwSeverity;
    e.canRetry = info.fCanRetry;
    e.canDefault = info.fCanDefault;
    rt::ObjectRef err = rt::makeError(e);
    // Optional attributes are set only when present, so an error object without them keeps
    // whatever makeError gave those fields.
    if (!info.pszSubCodeText.empty()) rt::errSet(err, "SUBCODETEXT", rt::Usual(info.pszSubCodeText));
    if (info.symCallFuncSym) rt::errSet(err, "CALLFUNCSYM", rt::Usual(info.symCallFuncSym));
    if (!info.arg.isNil()) rt::errSet(err, "ARG", info.arg);
    if (info.dwOsCode) rt::errSet(err, "OSCODE", rt::Usual(info.dwOsCode));
    return err;
}

}  // namespace rdd
