// The function registry: every deliverable registers its exported functions here,
// per module, when it loads. A call by name reaches the first registration of the
// name; a later registration of the same name (another module's copy of a helper)
// is logged to the trace channel and stays reachable through its own module.
// By-reference arguments: the function changes args[i]; the caller copies the
// value back to the referenced variable. Thread-safe.
#pragma once
#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/object.h"

namespace rt {

using NativeFn = std::function<Usual(Args args)>;
using NativeFnPtr = Usual (*)(Args args);

struct FunctionEntry {
    Symbol name;
    std::string module;
    NativeFn fn;
    // fn's target when it is a plain function, so that a caller may skip the
    // std::function; null otherwise.
    std::atomic<NativeFnPtr> direct{nullptr};
    // A form of fn that may take the values of its arguments (move them away,
    // change a string that only its argument holds), for a caller that drops the
    // arguments after the call and passes none by reference; null when there is none.
    std::atomic<NativeFnPtr> consuming{nullptr};
};

// Module versions ("Zor40" 4.x); registering a module again updates its version.
void registerModule(std::string_view module, int major, int minor = 0);
bool moduleVersion(std::string_view module, int& major, int& minor);

void registerFunction(std::string_view module, std::string_view name, NativeFn fn);
// The same with the function's consuming form (see FunctionEntry).
void registerFunction(std::string_view module, std::string_view name, NativeFn fn, NativeFnPtr consuming);
// The first registration of the name, or null.
const FunctionEntry* findFunction(Symbol name);
// The registration made by a given module, or null.
const FunctionEntry* findFunction(std::string_view module, Symbol name);
// Names of a module's functions, in registration order.
std::vector<Symbol> moduleFunctions(std::string_view module);

// Calls by name; an unknown name raises EG_NOFUNC and answers the raise's result.
Usual CallFunction(Symbol name, Args args = {});
Usual CallFunction(std::string_view name, std::initializer_list<Usual> args);

// Argument helpers for native functions: missing positions read as NIL.
inline const Usual& arg(Args args, size_t i) {
    static const Usual nil;
    return i < args.size() ? args[i] : nil;
}

// Exit hooks run once, in reverse order of registration, at RunExitHooks or process
// exit. The OS layer runs them when the process's main thread ends, before that
// thread's queues and windows go; the process's atexit handlers run them otherwise.
void RegisterExitHook(std::function<void()> hook);
void RunExitHooks();
// How RunExitHooks runs the hooks it took: the runner is handed a function that
// runs them all (it owns them and may outlive the call). Without a runner they run
// on the calling thread. The OS layer installs one when it loads.
using ExitHookRunner = std::function<void(std::function<void()> runAll)>;
void SetExitHookRunner(ExitHookRunner runner);

// The host application object (GetAppObject); NIL until a host sets one.
Usual GetAppObject();
void SetAppObject(const Usual& app);

}  // namespace rt
