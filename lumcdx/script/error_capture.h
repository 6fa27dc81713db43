// ErrorCapture: for its lifetime the thread's error block keeps the error it is
// handed and breaks to the innermost sequence; the previous block comes back when
// it ends. Not copyable; one thread.
#pragma once
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"

namespace lumcdx::script {

class ErrorCapture {
public:
    ErrorCapture()
        : previous_(rt::ErrorBlock(rt::Usual(rt::makeBlock(
              [this](rt::Args a) -> rt::Usual {
                  failed_ = true;
                  error_ = a.empty() ? rt::Usual() : a[0];
                  rt::Break(error_);
              },
              1)))) {}
    ~ErrorCapture() { rt::ErrorBlock(previous_); }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    bool failed() const { return failed_; }
    const rt::Usual& error() const { return error_; }

private:
    bool failed_ = false;
    rt::Usual error_;
    rt::Usual previous_;
};

}  // namespace lumcdx::script
