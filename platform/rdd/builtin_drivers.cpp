/*
 * Registers the DBF driver first and then the CDX drivers.
 */
#include "platform/rdd/builtin_drivers.h"

namespace rdd {

void registerBuiltinDrivers() {
    registerDbfDriver();
    registerCdxDrivers();
}

}  // namespace rdd
