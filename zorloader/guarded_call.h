// Runs a piece of the loader's work so that a server error, a runtime error
// raised through the error block (which BREAKs) or a C++ exception ends that
// piece only: the loader counts it as a failed connection or a failed file and
// goes on. Answers whether the body ran to its end; `why` gets a short reason.
#pragma once
#include <exception>
#include <string>

#include "platform/runtime/error.h"

namespace zorloader {

template <class F>
bool guarded(F&& body, std::string* why = nullptr) {
    rt::Usual recovered;
    bool ok = false;
    try {
        ok = rt::Sequence(std::forward<F>(body), &recovered);
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        return false;
    }
    if (!ok && why) {
        *why = recovered.isObject() ? rt::errGet(recovered.objectRef(), "DESCRIPTION").string() : "error";
    }
    return ok;
}

}  // namespace zorloader
