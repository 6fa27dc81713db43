// A table's trigger scripts. The table's section of "lumcdx-settings.db" names,
// under six keys, the sections that hold the scripts' lines ("1", "2", ...);
// the first open of a (settings file, table) pair in the process compiles them
// into an RDDTRIGGERS object, which the trigger cache keeps for the life of the
// process, and every open of the pair copies them into its area.
//
// Running a trigger sends #EXECUTE to its compiled RAVURIRI object with the
// work-area number as the one argument, the area selected; what the script
// returns is the trigger's result, and the number -1 vetoes. A script that
// fails to run answers NIL and vetoes nothing.
//
// Runs on the thread of the table operation; the cache is module state without
// locks, as the rest of the driver's.
#pragma once
#include <cstdint>
#include <string_view>

#include "lumcdx/driver/area_state.h"
#include "platform/runtime/usual.h"

namespace lumcdx::driver {

// The script's result; NIL when the slot holds no trigger or the run broke.
rt::Usual runTrigger(const rt::Usual& trigger, uint32_t area);
// A result that vetoes: equal to the number -1.
bool vetoes(const rt::Usual& result);

// The script of a section's lines "1", "2", ... (up to the first missing or
// empty one), compiled: a RAVURIRI object, or NIL when there is no line or the
// script does not compile (logged).
rt::Usual __BUILDSCRIPTFROMFILE(std::string_view settingsFile, std::string_view section);

// The triggers of the table's section (from the cache, compiled on first use)
// into the area's trigger members.
void loadTriggers(LumArea& state, std::string_view settingsFile, std::string_view section);

// Registers the class RDDTRIGGERS (once).
void registerTriggerClass();

}  // namespace lumcdx::driver
