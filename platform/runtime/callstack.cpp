/*
 * Keeps each thread's call stack as FrameMark entries in its thread context. A CallFrame pushes
 * one on construction and pops it on destruction, so frames must end in reverse order of creation;
 * the queries count levels back from the innermost mark.
 */
#include "platform/runtime/callstack.h"

#include "platform/runtime/context.h"

namespace rt {

CallFrame::CallFrame(std::string_view name, int line) {
    // Only the pointer and length are stored, not a copy, so the name must outlive the frame.
    threadContext().frames.push_back(FrameMark{name.data(), name.size(), line});
}

CallFrame::~CallFrame() { threadContext().frames.pop_back(); }

void CallFrame::setLine(int line) { threadContext().frames.back().line = line; }

namespace {
const FrameMark* frameAt(int level) {
    auto& f = threadContext().frames;
    if (level < 0 || size_t(level) >= f.size()) return nullptr;
    return &f[f.size() - 1 - size_t(level)];
}
}  // namespace

std::string ProcName(int level) {
    const FrameMark* m = frameAt(level);
    return m ? std::string(m->name, m->nameLen) : std::string();
}

int ProcLine(int level) {
    const FrameMark* m = frameAt(level);
    return m ? m->line : 0;
}

int callDepth() { return int(threadContext().frames.size()); }

std::string callStackText() {
    std::string out;
    auto& f = threadContext().frames;
    // Walks from the back (innermost) to the front; the post-decrement test stops at zero and
    // writes nothing for an empty stack.
    for (size_t i = f.size(); i-- > 0;) {
        out += "Called from:";
        out.append(f[i].name, f[i].nameLen);
        out += " (" + std::to_string(f[i].line) + ")\r\n";
    }
    return out;
}

}  // namespace rt
