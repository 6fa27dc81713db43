// Driver errors: a method that fails fills an error information record and hands
// it to the area's Error method (slot 76, through the area's table, so that a
// layered driver's override sees it). The base Error method turns the record
// into an error object of the runtime and raises it through the error block;
// what the block answers decides the method's result. Subcodes are the DBF
// drivers' own.
#pragma once
#include <stdexcept>
#include <string_view>

#include "platform/rdd/core/work_area.h"
#include "platform/runtime/object.h"

namespace rdd {

enum DriverSubCode : int {
    EDB_OPEN = 1001,
    EDB_CREATE = 1004,
    EDB_READ = 1010,
    EDB_WRITE = 1011,
    EDB_CORRUPT = 1012,
    EDB_DATATYPE = 1020,
    EDB_DATAWIDTH = 1021,
    EDB_UNLOCKED = 1022,
    EDB_SHARED = 1023,
    EDB_APPENDLOCK = 1024,
    EDB_READONLY = 1025,
    EDB_BADFIELD = 1026,
    EDB_LOCK = 1027,
    EDB_NOORDER = 1201,
    EDB_UNSUPPORTED = 1300,
    EDB_NOTABLE = 1301,
    EDB_FIELDINDEX = 1302,
};

struct RddErrorSpec {
    RddErrorSpec(int gencode_, int subcode_, std::string_view description_ = {}, std::string_view filename_ = {},
                 std::string_view operation_ = {}, int osCode_ = 0, bool canRetry_ = false)
        : gencode(gencode_), subcode(subcode_), description(description_), filename(filename_),
          operation(operation_), osCode(osCode_), canRetry(canRetry_) {}
    int gencode = 0;
    int subcode = 0;
    std::string_view description;
    std::string_view filename;
    std::string_view operation;
    int osCode = 0;
    bool canRetry = false;
};

// Raises through the area's Error method and answers its result (FAILURE unless
// the error block answered a number).
int raiseRddError(WorkArea* area, const RddErrorSpec& spec);

// The runtime error object of an error information record (the base Error method).
rt::ObjectRef makeRddErrorObject(WorkArea* area, const DbErrorInfo& info);

// Runs a method body: C++ exceptions other than BREAK become FAILURE (a BREAK
// passes on to the caller's sequence).
template <class F>
int shielded(F&& body) {
    try {
        return body();
    } catch (const std::exception&) {
        return FAILURE;
    }
}

}  // namespace rdd
