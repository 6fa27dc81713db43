// The call stack: every exported function and method pushes a cheap frame marker
// (a static name and a line), so that ProcName, ProcLine and stack texts work.
// Per thread; the names must outlive the frame (string literals or symbols).
#pragma once
#include <string>
#include <string_view>

namespace rt {

class CallFrame {
public:
    explicit CallFrame(std::string_view name, int line = 0);
    ~CallFrame();
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;
    void setLine(int line);
};

// Level 0 is the innermost frame; "" and 0 past the outermost one.
std::string ProcName(int level = 0);
int ProcLine(int level = 0);
int callDepth();
// One line per frame from the innermost: "Called from:NAME (LINE)".
std::string callStackText();

}  // namespace rt
