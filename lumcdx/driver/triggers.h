// A table's trigger scripts. The table's section of "lumcdx-settings.db" names,
// under six keys, the sections that hold the scripts' lines ("1", "2", ...);
// the first open of a (settings file, table) pair in the process compiles them
// into an RDDTRIGGERS object, which the trigger cache keeps for the life of the
// process, and every open of the pair copies them into its area. A host of
// several owners (a server's sessions, area_owner.h) has a cache per owner: a
// session compiles the scripts at its own first open, and keeps them until it
// ends.
//
// Running a trigger sends #EXECUTE to its compiled RAVURIRI object with the
// work-area number as the one argument, the area selected; what the script
// returns is the trigger's result, and the number -1 vetoes. A script that
// fails to run answers NIL and vetoes nothing. The settings file is read once
// for all the scripts of a table.
//
// Runs on the thread of the table operation; the cache is its owner's, used by
// one thread at a time.
#pragma once
#include <cstdint>
#include <string_view>

#include "lumcdx/driver/area_state.h"
#include "platform/os/ini_file.h"
#include "platform/rdd/core/work_area.h"
#include "platform/runtime/usual.h"

namespace lumcdx::driver {

// The six events, in the order Open reads their keys.
enum class TriggerEvent { BeforeEdit, BeforeInsert, BeforeDelete, AfterEdit, AfterInsert, AfterDelete };

// Whether the area has a trigger for the event.
bool hasTrigger(const rdd::WorkArea* area, TriggerEvent event);
// Runs the area's trigger of the event; answers the script's result, NIL when
// the area has no such trigger or the run broke. A trigger does not run again
// while the same event's trigger runs on the same area: that run is refused
// with an error (EG_LIMIT, logged) and answers -1, a veto, so that scripts that
// append from their insert triggers cannot feed each other without end.
rt::Usual runTrigger(rdd::WorkArea* area, TriggerEvent event);
// A result that vetoes: equal to the number -1.
bool vetoes(const rt::Usual& result);

// What a method knows of its area before it runs a trigger, to tell afterwards
// whether the area is still open on the same table: a script may close it
// (DbCloseArea, DbCloseAll, an error block), which frees the driver's state of
// it. The work-area record itself stays.
class AreaWatch {
public:
    explicit AreaWatch(const rdd::WorkArea* area);
    bool open() const;
    // Raises "work area closed by a trigger" (EG_NOTABLE) for the operation;
    // answers FAILURE.
    int closed(const char* operation) const;

private:
    const rdd::WorkArea* area_;
    uint32_t number_;
    uint32_t generation_;
    const LumArea* state_;
};

// The script of a section's lines "1", "2", ... (up to the first missing or
// empty one), compiled: a RAVURIRI object, or NIL when there is no line or the
// script does not compile (logged).
rt::Usual __BUILDSCRIPTFROMFILE(std::string_view settingsFile, std::string_view section);

// The triggers of the table's section (from the cache, compiled on first use
// from the settings as read once) into the area's trigger members.
void loadTriggers(LumArea& state, std::string_view settingsFile, const os::IniSnapshot& settings,
                  std::string_view section);

// Registers the class RDDTRIGGERS (once).
void registerTriggerClass();

}  // namespace lumcdx::driver
