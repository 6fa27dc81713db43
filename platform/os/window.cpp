/*
 * Keeps window classes in a name table and windows in the kernel's handle table, and routes
 * messages to window procedures on each window's owner thread. Every table access takes
 * kernel::lock(), but procedures and back-end hooks run with it released: callers copy what they
 * need under the lock, drop it, then call. Creation runs WM_NCCREATE, the back-end hook and
 * WM_CREATE in that order; destruction sends WM_DESTROY, tears down dependents depth first, sends
 * WM_NCDESTROY and erases the record. A message for another thread's window is queued there while
 * the sender serves its own incoming sends.
 */
#include "platform/os/window.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "platform/os/kernel.h"

namespace os {
namespace {

// Registered classes keyed by lower-cased name; atoms only count up from 0xC000, so an
// unregistered class's atom is not handed out again.
struct ClassTable {
    std::unordered_map<std::string, std::shared_ptr<kernel::WindowClass>> byName;  // lower-case names
    ATOM nextAtom = 0xC000;
};
ClassTable& classes() {  // lock held
    // Allocated once and never freed, so the table stays usable by code that runs during static
    // destruction.
    static ClassTable* t = new ClassTable;
    return *t;
}

// Folds only ASCII A to Z; a null name becomes the empty name, which RegisterClass rejects, so
// lookups never find it.
std::string lowerName(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Atomic so a back-end installed on one thread is seen by the others; it is loaded afresh on each
// call.
std::atomic<GuiBackend*> guiBackend{nullptr};

// Compares thread records by address: true only when the calling thread created the window.
bool ownedByCaller(const kernel::Window& w) { return w.thread.get() == &kernel::current(); }

// Extra-byte slots of Get/SetWindowLong(Ptr): `size` bytes at `offset` (lock held).
bool extraSlot(kernel::Window& w, int offset, size_t size) { return offset >= 0 && size_t(offset) + size <= w.extra.size(); }

// Negative indexes name fields; anything else is a byte offset into the extra slots, read with
// memcpy since it need not be aligned. GWLP_HINSTANCE answers the class's instance, and
// GWLP_HWNDPARENT a child's parent, else the owner. Example: cbWndExtra 16 and size 8 accept
// offsets 0 to 8; offset 12, an unknown negative index or a dead handle answers 0.
LONG_PTR readLong(HWND hwnd, int index, size_t size) {
    std::lock_guard lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->cls->wc.hInstance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return LONG_PTR(w->style);
    case GWL_EXSTYLE: return LONG_PTR(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: break;
    }
    if (!extraSlot(*w, index, size)) return 0;
    // GetWindowLong reads four bytes and sign-extends them to LONG_PTR.
    if (size == sizeof(LONG)) {
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
}

// Answers the previous value, or 0 for a dead handle or bad slot, so an old value of 0 looks the
// same as a failure. GWLP_HINSTANCE has no case here and fails the slot check.
LONG_PTR writeLong(HWND hwnd, int index, LONG_PTR value, size_t size) {
    std::lock_guard lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_ID: old = w->id; w->id = value; return old;
    case GWL_STYLE: old = LONG_PTR(w->style); w->style = DWORD(value); return old;
    case GWL_EXSTYLE: old = LONG_PTR(w->exStyle); w->exStyle = DWORD(value); return old;
    case GWLP_USERDATA: old = w->userData; w->userData = value; return old;
    // Sets the owner link only; the parent link stays as it was.
    case GWLP_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->owner);
        w->owner = reinterpret_cast<HWND>(value);
        return old;
    default: break;
    }
    if (!extraSlot(*w, index, size)) return 0;
    // SetWindowLong writes only four bytes, truncating the value.
    if (size == sizeof(LONG)) {
        LONG o, v = LONG(value);
        std::memcpy(&o, w->extra.data() + index, sizeof o);
        std::memcpy(w->extra.data() + index, &v, sizeof v);
        return o;
    }
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
}

// Destroys a window of the calling thread and, first, the windows that depend on it.
void destroyTree(HWND hwnd) {
    // Dependents are collected under the lock before WM_DESTROY is sent, so windows the procedure
    // creates during WM_DESTROY are not taken; ones already being destroyed are skipped.
    std::vector<HWND> dependents;
    {
        std::lock_guard lk(kernel::lock());
        for (auto& w : kernel::windowsWhere([&](const kernel::Window& x) {
                 return (x.parent == hwnd || x.owner == hwnd) && !x.destroying;
             }))
            dependents.push_back(w->handle);
    }
    // Sent without the lock, since the procedure may call back into this layer.
    kernel::callWindow(hwnd, WM_DESTROY, 0, 0);
    for (HWND d : dependents) {
        std::shared_ptr<kernel::Window> dw, gone;
        {
            std::lock_guard lk(kernel::lock());
            dw = kernel::findWindow(d);
            // Rechecked, because WM_DESTROY or an earlier dependent may already have destroyed
            // this one.
            if (!dw || dw->destroying) continue;
            dw->destroying = true;
            if (!ownedByCaller(*dw)) {
                // Another thread's window: it goes without messages, as at that thread's end.
                kernel::forgetWindowMessages(*dw->thread, d);
                // gone holds the record until after the inner lock guard ends, so the window and
                // its extension are freed outside the lock.
                gone = kernel::eraseWindow(d);
                continue;
            }
        }
        // The recursion gives each own-thread dependent its full WM_DESTROY, dependents,
        // WM_NCDESTROY sequence before this window's WM_NCDESTROY.
        destroyTree(d);
    }
    kernel::callWindow(hwnd, WM_NCDESTROY, 0, 0);
    // The back-end hears of the destruction while the handle still resolves.
    if (GuiBackend* b = guiBackend.load()) b->windowDestroyed(hwnd);
    // Declared before the lock guard, so the last reference is dropped after the lock is released.
    std::shared_ptr<kernel::Window> gone;
    std::lock_guard lk(kernel::lock());
    if (auto w = kernel::findWindow(hwnd)) kernel::forgetWindowMessages(*w->thread, hwnd);
    gone = kernel::eraseWindow(hwnd);
}

// Queues the message on the target thread, wakes it, then loops: serve sends addressed to this
// thread, return once the target marks the message done, else wait for either or the deadline. On
// time-out the record stays queued and only the shared pointer keeps it alive for the target's
// later answer.
LRESULT sendAcrossThreads(std::unique_lock<std::mutex>& lk, kernel::ThreadQueue& target, HWND hwnd, UINT message,
                          WPARAM wParam, LPARAM lParam, uint64_t deadline, bool& completed) {
    auto s = std::make_shared<kernel::SentMessage>();
    s->hwnd = hwnd;
    s->message = message;
    s->wParam = wParam;
    s->lParam = lParam;
    s->sender = kernel::currentShared();
    kernel::ThreadQueue& self = *s->sender;
    target.sent.push_back(s);
    kernel::newInput(target);
    for (;;) {
        // Serve what others send us meanwhile: two threads sending to each other never deadlock.
        kernel::serveSentMessages(lk, self);
        if (s->done) {
            completed = true;
            return s->result;
        }
        if (!kernel::waitUntil(lk, deadline, [&] { return s->done || !self.sent.empty(); })) {
            completed = false;
            return 0;
        }
    }
}

// A same-thread send calls the procedure directly with the lock released, so it never queues or
// times out; a dead handle or a target thread no longer alive answers 0 with completed false.
LRESULT sendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, uint64_t deadline, bool& completed) {
    std::unique_lock lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    completed = false;
    if (!w || !w->thread->alive) return 0;
    if (ownedByCaller(*w)) {
        lk.unlock();
        completed = true;
        return kernel::callWindow(hwnd, message, wParam, lParam);
    }
    return sendAcrossThreads(lk, *w->thread, hwnd, message, wParam, lParam, deadline, completed);
}

}  // namespace

namespace kernel {

// The procedure pointer is copied under the lock and called without it, so a procedure may
// re-enter this layer or replace itself; a null procedure falls back to DefWindowProc.
LRESULT callWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        std::lock_guard lk(lock());
        auto w = findWindow(hwnd);
        if (!w) return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace kernel

ATOM RegisterClass(const WNDCLASS* wc) {
    // Rejects a null record, a null or empty name, and below a name already taken ignoring case.
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName) return 0;
    std::lock_guard lk(kernel::lock());
    std::string key = lowerName(wc->lpszClassName);
    if (classes().byName.count(key)) return 0;
    auto c = std::make_shared<kernel::WindowClass>();
    c->name = wc->lpszClassName;
    c->wc = *wc;
    // The record's name pointer is redirected to the class's own copy, so the caller's string may
    // go away; the menu name is not kept and a negative cbWndExtra becomes 0.
    c->wc.lpszClassName = c->name.c_str();
    c->wc.lpszMenuName = nullptr;
    c->wc.cbWndExtra = std::max(0, wc->cbWndExtra);
    c->atom = classes().nextAtom++;
    classes().byName[key] = c;
    return c->atom;
}

BOOL UnregisterClass(const char* className, HINSTANCE) {
    std::lock_guard lk(kernel::lock());
    std::string key = lowerName(className);
    auto it = classes().byName.find(key);
    if (it == classes().byName.end()) return 0;
    // A class with any window still in the table cannot be unregistered.
    for (auto& w : kernel::allWindows())
        if (w->cls == it->second) return 0;  // still in use
    classes().byName.erase(it);
    return 1;
}

BOOL GetClassInfo(HINSTANCE, const char* className, WNDCLASS* out) {
    std::lock_guard lk(kernel::lock());
    auto it = classes().byName.find(lowerName(className));
    if (it == classes().byName.end()) return 0;
    // The copied record's name points into the class, valid only while it stays registered.
    if (out) *out = it->second->wc;
    return 1;
}

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, void* menu, HINSTANCE instance, void* param) {
    HWND hwnd;
    {
        // The record is built and given a handle under the lock; the creation messages go out
        // after it is released.
        std::lock_guard lk(kernel::lock());
        auto it = classes().byName.find(lowerName(className));
        if (it == classes().byName.end()) return nullptr;
        auto w = std::make_shared<kernel::Window>();
        // HWND_MESSAGE makes a parentless message-only window; any other parent must be live and
        // becomes the parent with WS_CHILD, else the owner.
        if (parent == HWND_MESSAGE) {
            w->messageOnly = true;
        } else if (parent) {
            if (!kernel::findWindow(parent)) return nullptr;
            (style & WS_CHILD ? w->parent : w->owner) = parent;
        }
        w->cls = it->second;
        w->proc = it->second->wc.lpfnWndProc;
        w->thread = kernel::currentShared();
        w->thread->messagesUsed = true;
        w->style = style;
        w->exStyle = exStyle;
        // The menu argument serves as the control id only for child windows.
        w->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
        w->extra.assign(size_t(it->second->wc.cbWndExtra), 0);
        w->text = windowName ? windowName : "";
        hwnd = kernel::newWindowHandle(std::move(w));
    }
    // The creation record lives on this stack frame, so procedures and the back-end may use it
    // only during these calls; hwndParent is null for message-only windows.
    CREATESTRUCT cs{param, instance, menu, parent == HWND_MESSAGE ? nullptr : parent, height, width, y, x, style,
                    windowName, className, exStyle};
    // A zero from WM_NCCREATE gets WM_NCDESTROY and removal, without WM_DESTROY or a back-end
    // call, since the back-end has not yet been told of the window.
    if (!kernel::callWindow(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        kernel::callWindow(hwnd, WM_NCDESTROY, 0, 0);
        std::shared_ptr<kernel::Window> gone;
        std::lock_guard lk(kernel::lock());
        gone = kernel::eraseWindow(hwnd);
        return nullptr;
    }
    if (GuiBackend* b = guiBackend.load()) b->windowCreated(hwnd, cs);
    // By now the back-end knows the window, so a -1 goes through DestroyWindow and its full
    // teardown.
    if (kernel::callWindow(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    return hwnd;
}

HWND CreateWindow(const char* className, const char* windowName, DWORD style, int x, int y, int width, int height,
                  HWND parent, void* menu, HINSTANCE instance, void* param) {
    return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

BOOL DestroyWindow(HWND hwnd) {
    {
        std::lock_guard lk(kernel::lock());
        auto w = kernel::findWindow(hwnd);
        if (!w || !ownedByCaller(*w)) return 0;
        if (w->destroying) return 1;
        w->destroying = true;
    }
    destroyTree(hwnd);
    return 1;
}

BOOL IsWindow(HWND hwnd) {
    std::lock_guard lk(kernel::lock());
    return kernel::findWindow(hwnd) ? 1 : 0;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    std::lock_guard lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    if (!w) return 0;
    if (processId) *processId = DWORD(::getpid());
    return w->thread->threadId;
}

HWND GetParent(HWND hwnd) {
    std::lock_guard lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    return w ? w->parent : nullptr;
}

HWND GetOwnerWindow(HWND hwnd) {
    std::lock_guard lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    return w ? w->owner : nullptr;
}

std::vector<HWND> ChildWindows(HWND parent) {
    std::lock_guard lk(kernel::lock());
    std::vector<HWND> out;
    if (!parent) return out;
    for (auto& w : kernel::windowsWhere([&](const kernel::Window& x) { return x.parent == parent; }))
        out.push_back(w->handle);
    return out;
}

std::vector<HWND> TopLevelWindows() {
    std::lock_guard lk(kernel::lock());
    std::vector<HWND> out;
    for (auto& w : kernel::allWindows())
        if (!w->parent && !w->messageOnly && !w->destroying) out.push_back(w->handle);
    return out;
}

HWND FindWindow(const char* className, const char* windowName) {
    // Only top-level, non-message-only windows not being destroyed are considered; a null class or
    // title matches any, and the title compares case-sensitively.
    std::lock_guard lk(kernel::lock());
    std::string cls = className ? lowerName(className) : "";
    for (auto& w : kernel::allWindows()) {
        if (w->parent || w->messageOnly || w->destroying) continue;
        if (className && lowerName(w->cls->name.c_str()) != cls) continue;
        if (windowName && w->text != windowName) continue;
        return w->handle;
    }
    return nullptr;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) { return readLong(hwnd, index, sizeof(LONG_PTR)); }
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) { return writeLong(hwnd, index, value, sizeof(LONG_PTR)); }
LONG GetWindowLong(HWND hwnd, int index) { return LONG(readLong(hwnd, index, sizeof(LONG))); }
LONG SetWindowLong(HWND hwnd, int index, LONG value) { return LONG(writeLong(hwnd, index, value, sizeof(LONG))); }

BOOL SetWindowText(HWND hwnd, const char* text) {
    std::lock_guard lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    if (!w) return 0;
    w->text = text ? text : "";
    return 1;
}

std::string GetWindowTextString(HWND hwnd) {
    std::lock_guard lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    return w ? w->text : std::string();
}

std::string GetClassNameString(HWND hwnd) {
    std::lock_guard lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    return w ? w->cls->name : std::string();
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Declared before the lock guard, so it is destroyed after the lock is released.
    kernel::WakesAfterUnlock wakes;
    std::lock_guard lk(kernel::lock());
    // A null handle posts a thread message to the caller and marks its queue as used.
    if (!hwnd) {
        kernel::ThreadQueue& q = kernel::current();
        q.messagesUsed = true;
        return kernel::postTo(q, nullptr, message, wParam, lParam) ? 1 : 0;
    }
    if (hwnd == HWND_BROADCAST) {
        // Broadcast answers TRUE even when some queues refuse the message.
        for (auto& w : kernel::allWindows())
            if (!w->parent && !w->messageOnly && !w->destroying)
                kernel::postTo(*w->thread, w->handle, message, wParam, lParam);
        return 1;
    }
    auto w = kernel::findWindow(hwnd);
    if (!w) return 0;
    return kernel::postTo(*w->thread, hwnd, message, wParam, lParam) ? 1 : 0;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    bool completed;
    return sendMessage(hwnd, message, wParam, lParam, kernel::kNoDeadline, completed);
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                           uintptr_t* result) {
    bool completed;
    // The flags are ignored; a timed-out send answers 0 and stores 0 in *result.
    LRESULT r = sendMessage(hwnd, message, wParam, lParam, kernel::deadlineAfter(timeoutMs), completed);
    if (result) *result = completed ? uintptr_t(r) : 0;
    return completed ? 1 : 0;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    // A WM_TIMER with a procedure in lParam calls it directly with the current tick count, but
    // only while the calling thread still has a timer with that window, id and procedure, so a
    // killed timer's queued message does nothing.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        {
            // Only a live timer of this thread with that procedure is called.
            std::lock_guard lk(kernel::lock());
            auto& timers = kernel::current().timers;
            bool live = std::any_of(timers.begin(), timers.end(), [&](const kernel::Timer& t) {
                return t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc;
            });
            if (!live) return 0;
        }
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    // Other messages need a live window of the calling thread; thread messages and other threads'
    // windows answer 0 without a call.
    if (!msg->hwnd) return 0;
    {
        std::lock_guard lk(kernel::lock());
        auto w = kernel::findWindow(msg->hwnd);
        if (!w || !ownedByCaller(*w)) return 0;
    }
    return kernel::callWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg) {
    GuiBackend* b = guiBackend.load();
    return msg && b && b->translate(*msg) ? 1 : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The back-end sees every message first. Unhandled ones get minimal defaults: WM_NCCREATE
    // answers 1 so creation proceeds, WM_CLOSE destroys the window, and WM_PAINT clears the paint
    // mark so it is not delivered again.
    if (GuiBackend* b = guiBackend.load()) {
        LRESULT r = 0;
        if (b->defaultProc(hwnd, message, wParam, lParam, r)) return r;
    }
    switch (message) {
    case WM_NCCREATE: return 1;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT: ValidateWindow(hwnd); return 0;
    default: return 0;
    }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

BOOL InvalidateWindow(HWND hwnd) {
    std::lock_guard lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    if (!w) return 0;
    kernel::setPaintPending(*w, true);
    return 1;
}

BOOL ValidateWindow(HWND hwnd) {
    std::lock_guard lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    if (!w) return 0;
    kernel::setPaintPending(*w, false);
    return 1;
}

bool IsPaintPending(HWND hwnd) {
    std::lock_guard lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    return w && w->paintPending;
}

BOOL UpdateWindow(HWND hwnd) {
    // IsWindow and IsPaintPending each take the lock on their own, and the send runs with it
    // released.
    if (!IsWindow(hwnd)) return 0;
    if (IsPaintPending(hwnd)) SendMessage(hwnd, WM_PAINT, 0, 0);
    return 1;
}

BOOL SetWindowExtension(HWND hwnd, std::shared_ptr<WindowExtension> extension) {
    std::shared_ptr<WindowExtension> old;  // dropped outside the lock
    std::lock_guard lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    if (!w) return 0;
    old = std::exchange(w->extension, std::move(extension));
    return 1;
}

std::shared_ptr<WindowExtension> GetWindowExtension(HWND hwnd) {
    std::lock_guard lk(kernel::lock());
    auto w = kernel::findWindow(hwnd);
    return w ? w->extension : nullptr;
}

void SetGuiBackend(GuiBackend* backend) { guiBackend.store(backend); }

}  // namespace os
