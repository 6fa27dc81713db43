// The boundary of an exported ReportExt function: a call-stack frame under the
// exported name, BREAK passing through to the caller's sequence, any other C++
// exception turned into the failure result NIL. Stateless.
#pragma once
#include <exception>

#include "platform/runtime/callstack.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"
#include "reportext/report_ext.h"

namespace reportext {

template <class F>
void exportFunction(const char* name, F fn) {
    rt::registerFunction(kModule, name, [name, fn](rt::Args a) -> rt::Usual {
        rt::CallFrame frame(name);
        try {
            return fn(a);
        } catch (const rt::BreakException&) {
            throw;
        } catch (const std::exception&) {
            return rt::Usual();
        }
    });
}

}  // namespace reportext
