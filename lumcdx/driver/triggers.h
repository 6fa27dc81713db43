// Running a table's trigger scripts: the trigger object (a compiled RAVURIRI)
// receives #EXECUTE with the work-area number as its one argument; what it
// returns is the trigger's result, and the number -1 vetoes. Runs on the
// calling thread, inside the driver method, with the area's table current.
#pragma once
#include <cstdint>

#include "platform/runtime/usual.h"

namespace lumcdx::driver {

// The script's result; NIL when the slot holds no trigger.
rt::Usual runTrigger(const rt::Usual& trigger, uint32_t area);
// A result that vetoes: equal to the number -1.
bool vetoes(const rt::Usual& result);

}  // namespace lumcdx::driver
