/*
 * Keeps the process-wide tables of native functions, module versions, exit hooks and the host
 * application object in one Registry guarded by one shared mutex: lookups and reads take it
 * shared, changes take it exclusive. Each function registration appends an entry to a deque and
 * indexes it twice, by upper-cased module and symbol and by symbol alone, where the first
 * registration of a name keeps the by-name slot. Every function registration and lookup first has
 * the runtime's own functions registered, so those come first. Exit hooks are taken out once and
 * run newest first, on the calling thread or through an installed runner.
 */
#include "platform/runtime/registry.h"

#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/runtime/error.h"
#include "platform/runtime/stdfuncs.h"
#include "platform/runtime/trace.h"

namespace rt {
namespace {

struct Registry {
    std::shared_mutex mu;
    // Entries are only appended, never erased, and a deque does not move its elements on
    // emplace_back, so the pointers in first and byModule and those handed to callers stay valid.
    std::deque<FunctionEntry> entries;  // stable: lookups hand out pointers
    // Name to its first registration; a later registration of the same name never replaces it
    // here.
    std::unordered_map<Symbol, const FunctionEntry*> first;
    // Keyed by upper-cased module name, so each module holds at most one entry per name.
    std::map<std::pair<std::string, Symbol>, const FunctionEntry*> byModule;
    std::map<std::string, std::pair<int, int>> modules;
    std::vector<std::function<void()>> exitHooks;
    ExitHookRunner exitRunner;
    bool exitRan = false;
    Usual app;
};

Registry& reg() {
    // Allocated once and never deleted, so it is still valid when RunExitHooks runs from an atexit
    // handler while statics are torn down.
    static Registry* r = new Registry;
    return *r;
}

std::string moduleKey(std::string_view m) {
    std::string k(m);
    // Byte-wise upper case, e.g. "Zor40" and "ZOR40" give the same key; the unsigned char cast
    // keeps bytes above 127 valid for toupper.
    for (char& c : k) c = char(std::toupper(static_cast<unsigned char>(c)));
    return k;
}

// The runtime's own functions are registered before anything else is registered
// or looked up; the flag lets that registration pass through registerFunction.
thread_local bool registeringRuntime = false;

void ensureRuntimeFunctions() {
    // registerRuntimeFunctions calls registerFunction, which calls back here; on that thread the
    // flag returns early instead of re-entering call_once, which would block on itself.
    if (registeringRuntime) return;
    static std::once_flag once;
    std::call_once(once, [] {
        registeringRuntime = true;
        // Clears the flag even if registration throws; call_once then stays unset, so the next
        // call tries again.
        struct Reset {
            ~Reset() { registeringRuntime = false; }
        } reset;
        registerRuntimeFunctions();
    });
}

}  // namespace

void registerModule(std::string_view module, int major, int minor) {
    Registry& r = reg();
    std::unique_lock lk(r.mu);
    r.modules[moduleKey(module)] = {major, minor};
}

bool moduleVersion(std::string_view module, int& major, int& minor) {
    Registry& r = reg();
    std::shared_lock lk(r.mu);
    auto it = r.modules.find(moduleKey(module));
    // On false, major and minor keep whatever the caller had in them.
    if (it == r.modules.end()) return false;
    major = it->second.first;
    minor = it->second.second;
    return true;
}

void registerFunction(std::string_view module, std::string_view name, NativeFn fn) {
    registerFunction(module, name, std::move(fn), nullptr);
}

void registerFunction(std::string_view module, std::string_view name, NativeFn fn, NativeFnPtr consuming) {
    ensureRuntimeFunctions();
    // Non-null only when fn holds exactly a NativeFnPtr; a lambda or other callable stored in fn
    // gives a null direct.
    NativeFnPtr const* target = fn.target<NativeFnPtr>();
    NativeFnPtr direct = target ? *target : nullptr;
    Registry& r = reg();
    Symbol sym(name);
    std::string mod = moduleKey(module);
    std::string shadowed;
    {
        std::unique_lock lk(r.mu);
        auto key = std::make_pair(mod, sym);
        auto existing = r.byModule.find(key);
        if (existing != r.byModule.end()) {
            // Re-registration by the same module replaces its body in place.
            auto* e = const_cast<FunctionEntry*>(existing->second);
            // The entry keeps its place in entries, first and byModule; its pointers are cleared
            // before fn changes and set after, so a reader of them sees null rather than the old
            // body's pointers during the swap.
            e->direct.store(nullptr, std::memory_order_release);
            e->consuming.store(nullptr, std::memory_order_release);
            e->fn = std::move(fn);
            e->direct.store(direct, std::memory_order_release);
            e->consuming.store(consuming, std::memory_order_release);
            return;
        }
        FunctionEntry& e = r.entries.emplace_back();
        e.name = sym;
        e.module = mod;
        e.fn = std::move(fn);
        // Relaxed stores suffice: other threads reach the entry only through the maps, which they
        // read under the same mutex.
        e.direct.store(direct, std::memory_order_relaxed);
        e.consuming.store(consuming, std::memory_order_relaxed);
        r.byModule.emplace(key, &e);
        auto [it, inserted] = r.first.emplace(sym, &e);
        // The name is already taken by an earlier module: first keeps that entry, and its module
        // is kept for the trace line.
        if (!inserted) shadowed = it->second->module;
    }
    // Traced after the lock is released.
    if (!shadowed.empty())
        trace("runtime: " + sym.str() + " of " + mod + " stays behind the one of " + shadowed);
}

const FunctionEntry* findFunction(Symbol name) {
    ensureRuntimeFunctions();
    Registry& r = reg();
    std::shared_lock lk(r.mu);
    auto it = r.first.find(name);
    // The pointer stays valid after the lock goes, since entries are never moved or erased.
    return it == r.first.end() ? nullptr : it->second;
}

const FunctionEntry* findFunction(std::string_view module, Symbol name) {
    ensureRuntimeFunctions();
    Registry& r = reg();
    std::shared_lock lk(r.mu);
    auto it = r.byModule.find(std::make_pair(moduleKey(module), name));
    return it == r.byModule.end() ? nullptr : it->second;
}

std::vector<Symbol> moduleFunctions(std::string_view module) {
    ensureRuntimeFunctions();
    Registry& r = reg();
    std::string mod = moduleKey(module);
    std::shared_lock lk(r.mu);
    std::vector<Symbol> out;
    // Scans every entry; deque order is registration order, and a re-registration keeps its first
    // position.
    for (const auto& e : r.entries)
        if (e.module == mod) out.push_back(e.name);
    return out;
}

Usual CallFunction(Symbol name, Args args) {
    // fn runs without the registry lock, so the called function may itself register or look up
    // functions.
    if (const FunctionEntry* e = findFunction(name)) return e->fn(args);
    ErrorInfo ei;
    ei.gencode = EG_NOFUNC;
    ei.funcSym = name;
    ei.operation = name.str();
    ei.description = "Undefined function: " + name.str();
    return Raise(ei);
}

Usual CallFunction(std::string_view name, std::initializer_list<Usual> args) {
    // The vector gives the Args view storage that lives through the whole call.
    std::vector<Usual> v(args);
    return CallFunction(Symbol(name), Args(v));
}

void RegisterExitHook(std::function<void()> hook) {
    Registry& r = reg();
    static std::once_flag once;
    // The first hook installs the atexit handler once per process. A hook registered after
    // RunExitHooks has run is stored but never run, since exitRan stays true.
    std::call_once(once, [] { std::atexit([] { RunExitHooks(); }); });
    std::unique_lock lk(r.mu);
    r.exitHooks.push_back(std::move(hook));
}

void SetExitHookRunner(ExitHookRunner runner) {
    Registry& r = reg();
    std::unique_lock lk(r.mu);
    r.exitRunner = std::move(runner);
}

void RunExitHooks() {
    Registry& r = reg();
    // Held through shared_ptr so that runAll, which a runner may keep and call later, owns the
    // hooks.
    auto hooks = std::make_shared<std::vector<std::function<void()>>>();
    ExitHookRunner runner;
    {
        std::unique_lock lk(r.mu);
        if (r.exitRan) return;
        r.exitRan = true;
        hooks->swap(r.exitHooks);
        runner = r.exitRunner;
    }
    // With no hooks the runner is never called.
    if (hooks->empty()) return;
    std::function<void()> runAll = [hooks] {
        // Runs newest first; an exception from one hook is dropped so the rest still run.
        for (size_t i = hooks->size(); i-- > 0;) {
            try {
                (*hooks)[i]();
            } catch (...) {
            }
        }
    };
    if (runner) runner(std::move(runAll));
    else runAll();
}

Usual GetAppObject() {
    Registry& r = reg();
    std::shared_lock lk(r.mu);
    return r.app;
}

void SetAppObject(const Usual& app) {
    Registry& r = reg();
    std::unique_lock lk(r.mu);
    r.app = app;
}

}  // namespace rt
