/*
 * Registers the DBF driver, then the CDX drivers layered over it.
 */
#include "platform/rdd/core/builtin_drivers.h"

namespace rdd {

void registerBuiltinDrivers() {
    registerDbfDriver();
    registerCdxDrivers();
}

}  // namespace rdd
