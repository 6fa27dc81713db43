// A program that knows the remote driver only by its name, as the runtime
// does: exit 0 when "ZORCDX" loads from the library beside the program and its
// exports are registered, 1 otherwise.
#include "platform/rdd/core/driver_registry.h"
#include "platform/runtime/registry.h"

int main() {
    if (!rdd::loadDriver("ZORCDX")) return 1;
    if (!rt::findFunction(rt::Symbol("TRYTOCONNECT"))) return 1;
    return rdd::driverChain("ZORCDX.RDD") == std::vector<std::string>{"ZORCDX"} ? 0 : 1;
}
