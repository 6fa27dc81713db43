// The per-thread context of the runtime: error block, sequence depth, privates,
// call stack and the last database error (the table layer keeps the selected
// work area). Internal to the runtime and the platform; deliverables use the
// functions that wrap it.
#pragma once
#include <string_view>
#include <vector>

#include "platform/runtime/usual.h"

namespace rt {

struct PrivateVar {
    Symbol name;
    Usual value;
};

struct FrameMark {
    const char* name;
    size_t nameLen;
    int line;
};

struct ThreadContext {
    Usual errorBlock;        // NIL: the default block
    int sequenceDepth = 0;
    std::vector<PrivateVar> privates;
    size_t privateFrameStart = 0;   // index where the innermost routine frame starts
    std::vector<FrameMark> frames;
    bool inCollect = false;
    Symbol noMethodName;
    Usual lastDbError;      // last database error object (or NIL)
};

ThreadContext& threadContext();

}  // namespace rt
