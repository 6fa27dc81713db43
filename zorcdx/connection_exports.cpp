// By-name exports of the server connection and the remote calls.
#include "zorcdx/export_helpers.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/remote/server_connection.h"

namespace zorcdx::exports {
namespace {

// Connection handles travel as plain pointers, and the cast checks nothing, so any pointer
// argument reaches the callee as a handle.
zor40::ConnHandle connArg(rt::Args a, size_t i) { return static_cast<zor40::ConnHandle>(ptrArg(a, i)); }

}  // namespace

void registerConnectionExports() {
    // The new connection is returned wrapped as a pointer, the same form connArg reads back in the
    // other exports.
    exportFn("TRYTOCONNECT", rt::Usual::pointer(nullptr), [](rt::Args) { return rt::Usual::pointer(TryToConnect()); });
    exportFn("INIGETSTRING", rt::Usual(""), [](rt::Args a) {
        return rt::Usual(INIGetString(textArg(a, 0), textArg(a, 1), textArg(a, 2), rt::arg(a, 3)));
    });
    exportFn("__GETCONNECTION", rt::Usual::pointer(nullptr),
             [](rt::Args a) { return rt::Usual::pointer(__GetConnection(connArg(a, 0))); });
    exportFn("RDDZORONCLOSE", rt::Usual(), [](rt::Args a) {
        RddZorOnClose(connArg(a, 0));
        return rt::Usual();
    });
    exportFn("RDDREMOTEOBJECT_CREATE", rt::Usual(0), [](rt::Args a) {
        return rt::Usual(RddRemoteObject_Create(connArg(a, 0), symbolArg(a, 1), rt::arg(a, 2).array()));
    });
    exportFn("RDDREMOTEOBJECT_INVOKE", rt::Usual(false), [](rt::Args a) {
        // The callee's result is returned as it is, without wrapping; the third argument is read
        // directly as an array.
        return RddRemoteObject_Invoke(connArg(a, 0), areaArg(a, 1), rt::arg(a, 2).array(), u32Arg(a, 3));
    });
    exportFn("RDDREMOTEOBJECT_INVOKEEX", rt::Usual(false), [](rt::Args a) {
        // The sixth argument is read as a number and cast to int32_t before the call.
        return RddRemoteObject_InvokeEx(connArg(a, 0), areaArg(a, 1), rt::arg(a, 2).array(), u32Arg(a, 3),
                                        rt::arg(a, 4), int32_t(numArg(a, 5)));
    });
    exportFn("__GETRDDSPACE", rt::Usual(0), [](rt::Args) { return rt::Usual(__GetRddSpace()); });
    exportFn("CHECKPINGPONG", rt::Usual(false), [](rt::Args) { return rt::Usual(checkPingPong()); });
    exportFn("__ISLOCALHOST", rt::Usual(false), [](rt::Args a) { return rt::Usual(__IsLocalhost(connArg(a, 0))); });
}

}  // namespace zorcdx::exports
