// The runtime's standard functions in one include, and their registration by
// xBase name in the function registry (module "Runtime"). The registry calls
// registerRuntimeFunctions once, before its first registration or lookup, so the
// runtime's names always come first and a call by name such as
// CallFunction("UPPER") always finds them. Thread-safe.
#pragma once
#include "platform/runtime/arrayfuncs.h"
#include "platform/runtime/char_class.h"
#include "platform/runtime/console.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/crypt.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/descend.h"
#include "platform/runtime/memoline.h"
#include "platform/runtime/numbers.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/object_functions.h"
#include "platform/runtime/setfuncs.h"
#include "platform/runtime/strfuncs.h"
#include "platform/runtime/times.h"
#include "platform/runtime/transform.h"
#include "platform/runtime/typefuncs.h"
#include "platform/runtime/wallclock.h"

namespace rt {

inline constexpr std::string_view kRuntimeModule = "Runtime";

// Registers every standard function; running it again changes nothing.
void registerRuntimeFunctions();

}  // namespace rt
