// Loading the library registers the module "Zor40" 4.x, its exports and
// classes, and runs the start-up.
#include "platform/runtime/registry.h"
#include "zor40/crypto/crypto_api.h"
#include "zor40/exports.h"
#include "zor40/session/connection_close.h"
#include "zor40/session/startup.h"
#include "zor40/diag/zor_error.h"

namespace zor40 {
namespace {

constexpr int kMajorVersion = 4;
constexpr int kMinorVersion = 0;

// The constructor of a namespace-scope constant does all the registration while the library's
// statics are initialised.
struct ModuleLoad {
    ModuleLoad() {
        rt::registerModule("Zor40", kMajorVersion, kMinorVersion);
        registerBlobExports();
        registerLogExports();
        registerFrameLayerExports();
        registerDumpExports();
        registerProfileExports();
        registerConnectionExports();
        registerSocketExports();
        registerFrameExports();
        registerPendingByteExports();
        registerZorErrorClass();
        registerLogFileMethods();
        registerRequestExports();
        registerCloseExports();
        registerOpenExports();
        registerCryptoApiExports();
        registerRemoteObjectExports();
        // The client and the crypto engine are initialised only after every export and class above
        // is registered.
        initZorClient();
        initCryptoEngine();
        // closeConnectionsAtExit runs when the runtime exits.
        rt::RegisterExitHook(closeConnectionsAtExit);
    }
};

// Exists only so that its constructor runs; nothing reads it.
const ModuleLoad load;

}  // namespace
}  // namespace zor40
