#include "lumcdx/driver/triggers.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "lumcdx/driver/paths.h"
#include "lumcdx/driver/support.h"
#include "lumcdx/script/script.h"
#include "platform/rdd/core/area_table.h"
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
const std::array<TriggerKind, 6> kKinds = {{
    {"TriggerBeforeEdit", "UBEFOREEDIT", &LumArea::ABTRIGGEREDIT},
    {"TriggerBeforeInsert", "UBEFOREINSERT", &LumArea::ABTRIGGERNEW},
    {"TriggerBeforeDelete", "UBEFOREDELETE", &LumArea::ABTRIGGERDELETE},
    {"TriggerAfterEdit", "UAFTEREDIT", &LumArea::ABTRIGGERAFTEREDIT},
    {"TriggerAfterInsert", "UAFTERINSERT", &LumArea::ABTRIGGERAFTERNEW},
    {"TriggerAfterDelete", "UAFTERDELETE", &LumArea::ABTRIGGERAFTERDELETE},
}};

// {settings file, table section} -> RDDTRIGGERS; exact texts, for the process's life.
std::unordered_map<std::string, rt::Usual>& cache() {
    static auto* c = new std::unordered_map<std::string, rt::Usual>;
    return *c;
}

std::string cacheKey(std::string_view settingsFile, std::string_view section) {
    std::string k(settingsFile);
    k += '\0';
    k += section;
    return k;
}

rt::Usual buildTriggers(std::string_view settingsFile, std::string_view section) {
    registerTriggerClass();
    rt::Usual triggers = rt::CreateInstance(rt::Symbol(kTriggerClass));
    for (const TriggerKind& kind : kKinds) {
        const std::string scriptSection = GetString(settingsFile, section, kind.key);
        if (scriptSection.empty()) continue;
        rt::IVarPut(triggers, rt::Symbol(kind.member), __BUILDSCRIPTFROMFILE(settingsFile, scriptSection));
    }
    return triggers;
}

}  // namespace

rt::Usual runTrigger(const rt::Usual& trigger, uint32_t area) {
    if (!trigger.isObject()) return rt::Usual();
    rdd::AreaSelection selected(area);
    rt::Usual result;
    trapped([&] {
        rt::Usual args[] = {rt::Usual(int32_t(area))};
        result = rt::Send(trigger, rt::Symbol("EXECUTE"), rt::Args(args));
    });
    return result;
}

bool vetoes(const rt::Usual& result) { return result.isNumeric() && result.asDouble() == -1.0; }

rt::Usual __BUILDSCRIPTFROMFILE(std::string_view settingsFile, std::string_view section) {
    std::string source;
    for (int line = 1;; ++line) {
        const std::string text = GetString(settingsFile, section, std::to_string(line));
        if (text.empty()) break;
        source += text;
        source += "\r\n";
    }
    if (source.empty()) return rt::Usual();
    rt::Usual script;
    bool compiled = false;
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

void loadTriggers(LumArea& st, std::string_view settingsFile, std::string_view section) {
    auto [it, made] = cache().try_emplace(cacheKey(settingsFile, section));
    if (made) it->second = buildTriggers(settingsFile, section);
    for (const TriggerKind& kind : kKinds) {
        rt::Usual script = it->second.isObject() ? rt::IVarGet(it->second, rt::Symbol(kind.member)) : rt::Usual();
        if (script.isObject()) st.*kind.areaMember = script;
    }
}

void registerTriggerClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        rt::ClassBuilder b(kTriggerClass);
        for (const TriggerKind& kind : kKinds) b.ivar(kind.member);
    });
}

}  // namespace lumcdx::driver
