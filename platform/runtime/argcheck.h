// Argument checks of the standard functions. A wrong argument raises EG_ARG
// through the error block, naming the function and its arguments, and the
// function answers the raise's result (as the operators do). For the platform's
// functions registered by name; thread-safe as the error block is (per thread).
#pragma once
#include <initializer_list>
#include <string_view>

#include "platform/runtime/error.h"

namespace rt {

Usual argError(std::string_view func, std::initializer_list<Usual> args, int gencode = EG_ARG);

// Optional arguments: NIL keeps `out` and answers true; a value of the right kind
// sets `out` and answers true; anything else answers false (the caller raises).
bool optInt(const Usual& u, long long& out);
bool optLogic(const Usual& u, bool& out);
bool optString(const Usual& u, std::string_view& out);

// A whole number clamped to [lo, hi], so that callers can cast it safely.
long long clampInt(long long v, long long lo, long long hi);

}  // namespace rt
