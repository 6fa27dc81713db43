#include "lumcdx/driver/triggers.h"

#include "platform/runtime/object.h"

namespace lumcdx::driver {

rt::Usual runTrigger(const rt::Usual& trigger, uint32_t area) {
    if (!trigger.isObject()) return rt::Usual();
    rt::Usual args[] = {rt::Usual(int32_t(area))};
    return rt::Send(trigger, rt::Symbol("EXECUTE"), rt::Args(args));
}

bool vetoes(const rt::Usual& result) { return result.isNumeric() && result.asDouble() == -1.0; }

}  // namespace lumcdx::driver
