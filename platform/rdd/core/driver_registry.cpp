/*
 * Keeps one process-wide map, guarded by one recursive mutex, from upper-cased driver names and
 * file names to an RDDINIT function and a parent name. loadDriver and driverChain first register
 * the built-in drivers once, then look a name up. A name that is not found goes to
 * loadLibraryDriver, which opens lib<NAME>.so and keeps the handle, then answers what the library
 * registered while loading or its exported RDDINIT. buildMethodTable runs the base driver, the
 * main driver's chain (parents first) and then the additional drivers over one table, in that
 * order.
 */
#include "platform/rdd/core/driver_registry.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <map>
#include <mutex>

#include "platform/os/file_system.h"
#include "platform/rdd/core/builtin_drivers.h"
#include "platform/runtime/text.h"
#include "platform/runtime/trace.h"

namespace rdd {
namespace {

struct DriverEntry {
    RddInitFn init = nullptr;
    std::string parent;
};

struct Registry {
    // Recursive because dlopen runs under this lock, and a library's load-time code may call
    // registerDriver on the same thread.
    std::recursive_mutex mu;
    std::map<std::string, DriverEntry> byName;   // upper-case names and file names
    std::map<std::string, void*> libraries;      // loaded libraries by upper-case name
};

Registry& registry() {
    // Never deleted, so the registry is still usable from code that runs during static
    // destruction.
    static Registry* r = new Registry;
    return *r;
}

void ensureBuiltins() {
    static std::once_flag once;
    // Runs registerBuiltinDrivers once, even with concurrent first callers, and before mu is
    // taken.
    std::call_once(once, [] { registerBuiltinDrivers(); });
}

// Trims and upper-cases, so " dbfcdx " and "DBFCDX" reach the same entry.
std::string key(std::string_view name) { return rt::upper(rt::trimView(name)); }

// "LUMCDX.RDD" -> "LUMCDX"
std::string withoutRddExtension(const std::string& upperName) {
    // The size must exceed 4, so ".RDD" alone is kept whole rather than becoming an empty name.
    if (upperName.size() > 4 && upperName.compare(upperName.size() - 4, 4, ".RDD") == 0)
        return upperName.substr(0, upperName.size() - 4);
    return upperName;
}

const DriverEntry* findEntry(Registry& r, const std::string& k) {
    auto it = r.byName.find(k);
    return it == r.byName.end() ? nullptr : &it->second;
}

// The folders the program's own libraries are searched in, in the loader's
// order (LD_LIBRARY_PATH, the program's RUNPATH, the system's folders): a
// driver built beside the libraries the program links is found there, even
// when the library that asks for it has no RUNPATH of its own.
std::vector<std::string> programLibraryFolders() {
    std::vector<std::string> folders;
    // dlinfo is called twice: the first call reports the buffer size and the path count, and the
    // second fills the list.
    void* self = ::dlopen(nullptr, RTLD_LAZY);
    if (!self) return folders;
    Dl_serinfo size{};
    if (::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        // Rounded up to whole max_align_t elements so Dl_serinfo is aligned; a dls_size of 100
        // with 16-byte elements gives 7 elements, or 112 bytes.
        std::vector<std::max_align_t> buffer((size.dls_size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
        auto* list = reinterpret_cast<Dl_serinfo*>(buffer.data());
        // The second dlinfo call expects the size and count from the first call to be set in the
        // buffer.
        list->dls_size = size.dls_size;
        list->dls_cnt = size.dls_cnt;
        if (::dlinfo(self, RTLD_DI_SERINFO, list) == 0)
            for (unsigned i = 0; i < list->dls_cnt; ++i)
                if (list->dls_serpath[i].dls_name && *list->dls_serpath[i].dls_name)
                    folders.emplace_back(list->dls_serpath[i].dls_name);
    }
    ::dlclose(self);
    return folders;
}

// Loads lib<NAME>.so once; answers its RDDINIT export or what it registered.
RddInitFn loadLibraryDriver(Registry& r, const std::string& k) {
    std::string base = withoutRddExtension(k);
    // A name holding '/' is rejected, so it cannot turn into a path for dlopen.
    if (base.empty() || base.find('/') != std::string::npos) return nullptr;
    void* handle = nullptr;
    // Handles are cached by base name, so a library is opened only once.
    auto lib = r.libraries.find(base);
    if (lib != r.libraries.end()) {
        handle = lib->second;
    } else {
        // A driver installed beside the program comes first, then the
        // system's library path.
        std::string file = "lib" + base + ".so";
        std::string beside = os::programFolder() + file;
        if (::access(beside.c_str(), F_OK) == 0) handle = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_GLOBAL);
        // The folder list is built once for the loop, which stops at the first folder that yields
        // a handle; "/usr/lib" gets a '/' added, "/usr/lib/" does not.
        for (const std::string& folder : programLibraryFolders()) {
            if (handle) break;
            std::string path = folder + (folder.back() == '/' ? "" : "/") + file;
            if (::access(path.c_str(), F_OK) == 0) handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        }
        // As a last resort, the bare file name lets dlopen's own search apply.
        if (!handle) handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            rt::trace("RDD load failed: " + file);
            return nullptr;
        }
        // Only successful opens are kept, so a failed name is tried again on the next request.
        r.libraries[base] = handle;
    }
    // Registration made while loading wins over the export: the full key first (for example a file
    // name "X.RDD"), then the base name.
    if (const DriverEntry* e = findEntry(r, k)) return e->init;
    if (const DriverEntry* e = findEntry(r, base)) return e->init;
    auto fn = reinterpret_cast<RddInitFn>(::dlsym(handle, "RDDINIT"));
    // Stored under the base name with no parent, so later lookups skip dlsym.
    if (fn) r.byName[base] = DriverEntry{fn, {}};
    return fn;
}

}  // namespace

void registerDriver(std::string_view name, RddInitFn init, std::string_view parent,
                    std::vector<std::string> fileNames) {
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    // One entry is copied under the name and each file name, so all of them share init and parent;
    // existing keys are replaced.
    DriverEntry e{init, key(parent)};
    r.byName[key(name)] = e;
    for (const auto& f : fileNames) r.byName[key(f)] = e;
}

RddInitFn loadDriver(std::string_view nameOrFile) {
    ensureBuiltins();
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    std::string k = key(nameOrFile);
    // A blank name answers null without any library search.
    if (k.empty()) return nullptr;
    if (const DriverEntry* e = findEntry(r, k)) return e->init;
    return loadLibraryDriver(r, k);
}

std::vector<std::string> driverChain(std::string_view name) {
    ensureBuiltins();
    Registry& r = registry();
    std::lock_guard lk(r.mu);
    std::vector<std::string> chain;
    std::string k = withoutRddExtension(key(name));
    // The limit of 16 ends a parent cycle such as A -> B -> A instead of looping forever.
    while (!k.empty() && chain.size() < 16) {
        const DriverEntry* e = findEntry(r, k);
        if (!e && loadLibraryDriver(r, k)) e = findEntry(r, k);
        // Any link that cannot be found empties the whole chain.
        if (!e) return {};
        // Inserting at the front puts parents first: "DBFCDX" gives CAVODBF, _DBFCDX, DBFCDX.
        chain.insert(chain.begin(), k);
        k = e->parent;
    }
    return chain;
}

std::vector<std::string> buildMethodTable(MethodTable& table, uint32_t area, DbErrorInfo* errorInfo,
                                          std::string_view driver, const std::vector<std::string>& additional,
                                          std::string* failed) {
    // Reset so that nothing from an earlier fill is left in the table.
    table = MethodTable{};
    std::string driverName = key(driver);
    if (baseRddInit(nullptr, &table, nullptr, area, errorInfo) != SUCCESS) {
        if (failed) *failed = "base";
        return {};
    }
    std::vector<std::string> names = driverChain(driverName);
    if (names.empty()) {
        if (failed) *failed = driverName;
        return {};
    }
    // Additional names are appended as given; their parents are not resolved.
    for (const auto& extra : additional) {
        std::string k = withoutRddExtension(key(extra));
        if (!k.empty()) names.push_back(k);
    }
    for (const auto& n : names) {
        // Each name is looked up again; the first failure stops the loop and leaves the table
        // partly filled.
        RddInitFn init = loadDriver(n);
        // The first two arguments a driver passes on unread: its name and the chain.
        if (!init || init(const_cast<char*>(n.c_str()), &table, &names, area, errorInfo) != SUCCESS) {
            if (failed) *failed = n;
            return {};
        }
    }
    return names;
}

}  // namespace rdd
