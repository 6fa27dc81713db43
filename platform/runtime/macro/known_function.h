// knownFunction: the registry's function of a name, as the compiler looks it up for
// each call it compiles. A name's first registration never changes once made, so
// each thread remembers the ones it found; a name not yet registered is asked of
// the registry every time. Thread-safe (the memory is per thread). Internal to the
// macro compiler.
#pragma once
#include "platform/runtime/registry.h"

namespace rt::macro {

// The first registration of the name, or null; the entry lives as long as the registry.
const FunctionEntry* knownFunction(Symbol name);

}  // namespace rt::macro
