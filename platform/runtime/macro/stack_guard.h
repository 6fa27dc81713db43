// StackGuard: bounds how much of the thread's stack nested evaluations use, so that
// recursion through blocks and macros ends with an error instead of overflowing the
// stack: at most kStackBudget below the outermost evaluation, and never closer than
// kStackReserve to the end of the thread's stack. Per thread. Internal to the macro
// compiler.
#pragma once
#include <cstddef>

namespace rt::macro {

inline constexpr size_t kStackBudget = size_t(1) << 20;
inline constexpr size_t kStackReserve = size_t(256) << 10;

class StackGuard {
public:
    StackGuard();
    ~StackGuard();
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;
    bool exceeded() const { return exceeded_; }

private:
    bool outermost_ = false;
    bool exceeded_ = false;
};

}  // namespace rt::macro
