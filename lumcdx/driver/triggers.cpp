/*
 * Loads each table's trigger scripts from settings, caches them and runs them for a work area.
 * loadTriggers builds one RDDTRIGGERS object per settings file and section, per owner, and copies
 * its script objects into the area's members. runTrigger sends EXECUTE to such a script with the
 * area number and refuses to run one (area, event) pair inside itself. AreaWatch lets callers see
 * whether a script closed the area meanwhile.
 */
#include "lumcdx/driver/triggers.h"

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/paths.h"
#include "lumcdx/driver/support.h"
#include "lumcdx/script/script.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/owner_state.h"
#include "platform/runtime/error.h"
#include "platform/runtime/object.h"

namespace lumcdx::driver {
namespace {

constexpr const char* kTriggerClass = "RDDTRIGGERS";

// The six triggers in the order Open reads them: the key of the table's
// section, the member of RDDTRIGGERS, the member of the area.
struct TriggerKind {
    const char* key;
    const char* member;
    rt::Usual LumArea::*areaMember;
};
// Indexed by TriggerEvent, so the enum's values must follow this order from 0 to 5.
const std::array<TriggerKind, 6> kKinds = {{
    {"TriggerBeforeEdit", "UBEFOREEDIT", &LumArea::ABTRIGGEREDIT},
    {"TriggerBeforeInsert", "UBEFOREINSERT", &LumArea::ABTRIGGERNEW},
    {"TriggerBeforeDelete", "UBEFOREDELETE", &LumArea::ABTRIGGERDELETE},
    {"TriggerAfterEdit", "UAFTEREDIT", &LumArea::ABTRIGGERAFTEREDIT},
    {"TriggerAfterInsert", "UAFTERINSERT", &LumArea::ABTRIGGERAFTERNEW},
    {"TriggerAfterDelete", "UAFTERDELETE", &LumArea::ABTRIGGERAFTERDELETE},
}};

// The (area, event) pairs whose trigger runs now, of the calling thread's owner.
std::set<std::pair<uint32_t, int>>& runningTriggers() {
    static auto* r = new rdd::PerOwner<std::set<std::pair<uint32_t, int>>>;
    return r->current();
}

// {settings file, table section} -> RDDTRIGGERS; exact texts, for the process's
// life. A host of several owners (area_owner.h) keeps one per owner: a script
// object runs on one thread at a time, and its runs keep state.
std::unordered_map<std::string, rt::Usual>& cache() {
    static auto* c = new rdd::PerOwner<std::unordered_map<std::string, rt::Usual>>;
    return c->current();
}

// The NUL between the parts keeps ("ab", "c") and ("a", "bc") on different keys.
std::string cacheKey(std::string_view settingsFile, std::string_view section) {
    std::string k(settingsFile);
    k += '\0';
    k += section;
    return k;
}

// The script of a section's lines "1", "2", ... as the settings hold them.
rt::Usual buildScript(const os::IniSnapshot& settings, std::string_view settingsFile, std::string_view section) {
    std::string source;
    for (int line = 1;; ++line) {
        const std::string text = GetString(settings, section, std::to_string(line));
        if (text.empty()) break;
        source += text;
        source += "\r\n";
    }
    if (source.empty()) return rt::Usual();
    rt::Usual script;
    bool compiled = false;
    // Any runtime error while creating or compiling leaves compiled false, so it is logged and NIL
    // returned.
    trapped([&] {
        script = rt::CreateInstance(rt::Symbol("RAVURIRI"));
        rt::IVarPut(script, rt::Symbol("SOURCECODE"), rt::Usual(source));
        compiled = rt::Send(script, rt::Symbol("COMPILE")).asLogic();
    });
    if (!compiled) {
        AddLog(rt::Usual("LUMCDX trigger script [" + std::string(section) + "] of " + std::string(settingsFile) +
                         " does not compile: " + GetVOSError()));
        return rt::Usual();
    }
    return script;
}

rt::Usual buildTriggers(std::string_view settingsFile, const os::IniSnapshot& settings, std::string_view section) {
    registerTriggerClass();
    rt::Usual triggers = rt::CreateInstance(rt::Symbol(kTriggerClass));
    for (const TriggerKind& kind : kKinds) {
        // The table's key names another section holding the script; a missing key leaves that
        // member NIL.
        const std::string scriptSection = GetString(settings, section, kind.key);
        if (scriptSection.empty()) continue;
        rt::IVarPut(triggers, rt::Symbol(kind.member), buildScript(settings, settingsFile, scriptSection));
    }
    return triggers;
}

}  // namespace

bool hasTrigger(const rdd::WorkArea* a, TriggerEvent event) {
    const LumArea* st = lumArea(a);
    // An area holds a trigger only when a compiled script object was copied into its member.
    return st && (st->*kKinds[size_t(event)].areaMember).isObject();
}

rt::Usual runTrigger(rdd::WorkArea* a, TriggerEvent event) {
    const LumArea* st = lumArea(a);
    if (!st) return rt::Usual();
    // A copy: the script may close the area, and its state with it.
    const rt::Usual trigger = st->*kKinds[size_t(event)].areaMember;
    if (!trigger.isObject()) return rt::Usual();
    const uint32_t area = a->uiArea;
    const std::pair<uint32_t, int> running{area, int(event)};
    // A second run of the same event in the same area raises an EG_LIMIT error and answers -1,
    // which vetoes() takes as a veto.
    if (!runningTriggers().insert(running).second) {
        const std::string what = std::string(kKinds[size_t(event)].key) + " of " + std::string(a->symTable.name()) +
                                 " already running in work area " + std::to_string(area);
        AddLog(rt::Usual("LUMCDX " + what + ": not run again"));
        rdd::DbErrorInfo info;
        info.dwGenCode = rt::EG_LIMIT;
        info.pszDescription = what;
        info.pszOperation = kKinds[size_t(event)].key;
        info.pszFileName = std::string(a->symTable.name());
        lumError(a, &info, 0);
        return rt::Usual(int32_t(-1));
    }
    // Erases the pair on every way out, a trapped script error included.
    struct Done {
        std::pair<uint32_t, int> running;
        ~Done() { runningTriggers().erase(running); }
    } done{running};
    rdd::AreaSelection selected(area);
    rt::Usual result;
    // A script error breaks out here and leaves the result NIL.
    trapped([&] {
        rt::Usual args[] = {rt::Usual(int32_t(area))};
        result = rt::Send(trigger, rt::Symbol("EXECUTE"), rt::Args(args));
    });
    return result;
}

AreaWatch::AreaWatch(const rdd::WorkArea* a)
    : area_(a), number_(a->uiArea), generation_(a->dwGeneration), state_(lumArea(a)) {}

// A reused area number fails the check: its state object or its generation differs.
bool AreaWatch::open() const {
    return state_ && rdd::usedArea(number_) && lumArea(number_) == state_ && area_->dwGeneration == generation_;
}

// Raises the error, then answers FAILURE for the caller to return.
int AreaWatch::closed(const char* operation) const {
    rt::ErrorInfo info;
    info.gencode = rt::EG_NOTABLE;
    info.subsystem = "LUMCDX";
    info.description = "work area closed by a trigger";
    info.operation = operation;
    rt::Raise(info);
    return rdd::FAILURE;
}

// Only a numeric -1 vetoes; integer -1 and -1.0 both match.
bool vetoes(const rt::Usual& result) { return result.isNumeric() && result.asDouble() == -1.0; }

rt::Usual __BUILDSCRIPTFROMFILE(std::string_view settingsFile, std::string_view section) {
    // Reads the settings file afresh on each call; nothing is cached.
    return buildScript(os::IniSnapshot::load(settingsFile), settingsFile, section);
}

void loadTriggers(LumArea& st, std::string_view settingsFile, const os::IniSnapshot& settings,
                  std::string_view section) {
    // A built object is cached even when some of its scripts did not compile, so those triggers
    // stay missing for this owner.
    auto [it, made] = cache().try_emplace(cacheKey(settingsFile, section));
    if (made) it->second = buildTriggers(settingsFile, settings, section);
    for (const TriggerKind& kind : kKinds) {
        rt::Usual script = it->second.isObject() ? rt::IVarGet(it->second, rt::Symbol(kind.member)) : rt::Usual();
        // Only script objects are copied; other members of the area keep what they held.
        if (script.isObject()) st.*kind.areaMember = script;
    }
}

void registerTriggerClass() {
    static std::once_flag once;
    // call_once defines the class once, whichever thread asks first.
    std::call_once(once, [] {
        rt::ClassBuilder b(kTriggerClass);
        for (const TriggerKind& kind : kKinds) b.ivar(kind.member);
    });
}

}  // namespace lumcdx::driver
