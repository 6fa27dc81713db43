// ErrorCapture: for its lifetime the thread's error block keeps the error it is
// handed and breaks to the innermost sequence; the previous block comes back when
// it ends. The block owns what it records into, so a block that a script kept
// (ErrorBlock() stored in a variable) stays sound when evaluated after the run:
// it records into its own state and breaks to the caller's sequence. Not
// copyable; one thread.
#pragma once
#include <memory>

#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"

namespace lumcdx::script {

class ErrorCapture {
public:
    ErrorCapture()
        : state_(std::make_shared<State>()),
          previous_(rt::ErrorBlock(rt::Usual(rt::makeBlock(
              [state = state_](rt::Args a) -> rt::Usual {
                  state->failed = true;
                  state->error = a.empty() ? rt::Usual() : a[0];
                  rt::Break(state->error);
              },
              1)))) {}
    ~ErrorCapture() { rt::ErrorBlock(previous_); }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    bool failed() const { return state_->failed; }
    const rt::Usual& error() const { return state_->error; }

private:
    struct State {
        bool failed = false;
        rt::Usual error;
    };
    std::shared_ptr<State> state_;
    rt::Usual previous_;
};

}  // namespace lumcdx::script
