/*
 * Routes every message box through one process-wide hook guarded by a mutex. MessageBox copies the
 * current hook under the lock and calls it outside the lock. With no hook installed,
 * answerByDefault writes the box to stderr and the trace and returns the style's default button.
 * setMessageBoxHook swaps the hook and hands back the previous one.
 */
#include "platform/os/message_box.h"

#include <cstdio>
#include <mutex>

#include "platform/runtime/text.h"
#include "platform/runtime/trace.h"

namespace os {
namespace {

struct HookState {
    std::mutex mu;
    MessageBoxHook hook;
};

HookState& hookState() {
    // Allocated once and never freed, so a box shown during static destruction still finds its
    // state.
    static HookState* s = new HookState;
    return *s;
}

int answerByDefault(const MessageBoxRequest& r) {
    std::string line = r.caption + ": " + r.text;
    std::string utf8 = rt::cp1252ToUtf8(line) + "\n";
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    rt::trace("MessageBox " + line);
    return defaultButton(r.style);
}

}  // namespace

int defaultButton(unsigned style) {
    static const int buttons[6][3] = {{IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},
                                      {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
                                      {IDYES, IDNO, IDNO},          {IDRETRY, IDCANCEL, IDCANCEL}};
    // The low nibble selects the row (MB_OK through MB_RETRYCANCEL) and bits 8 to 11 select the
    // column (MB_DEFBUTTON1 through 3); out-of-range values fall back to row or column 0. For
    // example, 0x103 (YESNOCANCEL with DEFBUTTON2) gives row 3, column 1, which is IDNO.
    unsigned kind = style & 0xF;
    unsigned which = (style >> 8) & 0xF;
    if (kind > 5) kind = 0;
    if (which > 2) which = 0;
    return buttons[kind][which];
}

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) {
    HookState& s = hookState();
    std::lock_guard lk(s.mu);
    MessageBoxHook prev = std::move(s.hook);
    s.hook = std::move(hook);
    return prev;
}

int MessageBox(uintptr_t owner, std::string_view text, std::string_view caption, unsigned style) {
    MessageBoxRequest r{owner, std::string(text), std::string(caption), style};
    MessageBoxHook hook;
    {
        HookState& s = hookState();
        std::lock_guard lk(s.mu);
        hook = s.hook;
    }
    // The hook is called after the lock is released, so a hook may install another hook or show a
    // box itself without deadlocking on the mutex.
    return hook ? hook(r) : answerByDefault(r);
}

}  // namespace os
