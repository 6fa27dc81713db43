// The script engine's module state: settings, error text, last alert, debug stack
// and the statics and globals stores. The process's in a client program; each
// owner's own in a host that runs several (a server's sessions, area_owner.h),
// whose triggers run on threads of their own. Internal to the engine; callers
// outside use the exported accessors of script.h. Not synchronised: one thread
// of an owner compiles and runs scripts at a time.
#pragma once
#include <string>

#include "platform/runtime/array.h"

namespace lumcdx::script {

struct ScriptState {
    std::string sourceExtension = "VOS";
    std::string compiledExtension = "VOX";
    std::string debugExtension = "VOD";
    std::string scriptFolder;
    rt::Usual debugLevel = rt::Usual(0);
    std::string debugFileName;
    std::string errorText;
    rt::Usual lastLineNo = rt::Usual(0);
    rt::Usual runBlock;
    rt::Usual preprocessor;
    bool bombOut = false;

    std::string lastAlert;

    // The debug stack: one entry per script run through ExecuteScript.
    rt::Array debugNames;
    rt::Array debugSources;
    rt::Array debugObjects;
    std::string currentName;
    std::string currentSource;
    std::string currentObject;

    rt::Array statics;  // {SCRIPT NAME, VARIABLE NAME, value}
    rt::Array globals;  // {VARIABLE NAME, value}

    ScriptState();
};

ScriptState& state();
// Back to the values the library starts with (tests).
void resetScriptState();

}  // namespace lumcdx::script
