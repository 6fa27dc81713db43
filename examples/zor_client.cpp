// A client program of the remote table driver: appends a customer to the
// table "customer" that the engine server serves, finds it again through the
// order "ID" and reads it back. The driver connects on the first open with
// "Zor.ini" in the working folder. Usage: zor-client-example [ID]
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/text.h"

int main(int argc, char** argv) {
    int32_t id = argc > 1 ? std::atoi(argv[1]) : 900001;
    // A failing operation raises an error: print its description; the
    // operation then answers FALSE. The cause is also in "ZORCDX.RDD.LOG".
    rt::ErrorBlock(rt::Usual(rt::makeBlock(
        [](rt::Args a) {
            const rt::Usual& e = rt::arg(a, 0);
            std::cerr << "error: " << (e.isObject() ? rt::errGet(e.objectRef(), "DESCRIPTION").string() : "?") << "\n";
            return rt::Usual();
        },
        1)));

    // The driver is loaded by name ("libZORCDX.so"), the table opened shared.
    if (!rdd::DbUseArea(true, "ZORCDX", "customer", "CUST", true)) {
        std::cerr << "cannot open customer\n";
        return 1;
    }
    rdd::OrdSetFocus(rt::Usual("ID"));

    // Append: the new record is locked until the commit writes it.
    if (!rdd::DbAppend()) return 1;
    rdd::FieldPut(rdd::FieldPos("ID"), rt::Usual(id));
    rdd::FieldPut(rdd::FieldPos("NAME"), rt::Usual("Example client"));
    if (!rdd::DbCommit()) return 1;
    uint32_t appended = rdd::RecNo();

    // Seek by the order's key, then read the record found.
    rdd::DbGoTop();
    if (!rdd::DbSeek(rt::Usual(id)) || !rdd::Found()) {
        std::cerr << "ID " << id << " not found\n";
        return 1;
    }
    std::cout << "appended record " << appended << "; ID " << id << " found at record " << rdd::RecNo()
              << ", NAME \"" << rt::rtrimView(rdd::FieldGet(rdd::FieldPos("NAME")).str()) << "\"\n";
    rdd::DbCloseArea();
    return 0;
}
