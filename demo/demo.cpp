// A small tour of what stands so far, printed to the terminal.
#include <cstdio>

#include "platform/runtime/runtime.h"

using namespace rt;

int main() {
    Array customers{Usual("Rossi"), Usual("Bianchi"), Usual("Verdi")};
    std::printf("values: %zu customers, first %s\n", customers.size(), customers[0].string().c_str());
    // The block gets the receiving object and the call's arguments, and puts the greeting before
    // argument 0 with the runtime's addition.
    ClassBuilder("GREETER").method("HELLO", [](Object&, Args a) {
        return opAdd(Usual("Buongiorno, "), arg(a, 0));
    });
    Usual g = CreateInstance(Symbol("GREETER"));
    // Send takes its arguments as an array; here only the second customer.
    Usual who[1] = {customers[1]};
    std::printf("late-bound send: %s\n", Send(g, Symbol("hello"), who).string().c_str());
    Usual recovered;
    // Calling an unknown function raises an error, which Sequence catches and hands back through
    // recovered.
    Sequence([] { CallFunction("NOSUCHFUNCTION", {}); }, &recovered);
    std::printf("error recovered: %s\n", errGet(recovered.objectRef(), "DESCRIPTION").string().c_str());
    return 0;
}
