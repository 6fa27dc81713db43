// A program that opens a connection to the engine server and returns from main
// without closing it: the library's exit hook must end the session.
// Arguments: port, then "compress" to switch frame compression on first.
#include <cstdlib>
#include <string>

#include "platform/runtime/runtime.h"
#include "zor40/connection/connection_table.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    rt::Usual port(int32_t(std::atoi(argv[1])));
    if (!rt::CallFunction("OPENHTTPZORCONNECTION", {rt::Usual("127.0.0.1"), rt::Usual("u"), rt::Usual("p"), port})
             .asLogic())
        return 1;
    if (argc > 2 && std::string(argv[2]) == "compress") {
        rt::CallFunction("ZOR_ENABLECOMPRESSION", {rt::Usual::pointer(zor40::currentConnection()), rt::Usual(true)});
    }
    return 0;
}
