// Loading the library registers the module "ZORCDX", its exports, and the
// driver under its name and file name, with no parent: the driver lays its
// methods over the file-less base driver. The start-up (LoadFuncsPtr) runs when
// the runtime first uses the driver.
#include "platform/rdd/core/driver_registry.h"
#include "zorcdx/driver_methods.h"
#include "zorcdx/export_helpers.h"

namespace zorcdx {
namespace {

constexpr int kMajorVersion = 1;
constexpr int kMinorVersion = 0;

struct ModuleLoad {
    ModuleLoad() {
        rt::registerModule(kModule, kMajorVersion, kMinorVersion);
        exports::registerUtilityExports();
        exports::registerPipeExports();
        exports::registerConnectionExports();
        exports::registerCacheExports();
        exports::registerTableExports();
        exports::registerEntryPoints();
        exports::registerNavigationExports();
        exports::registerRecordExports();
        exports::registerExtensionExports();
        exports::registerLookUpExports();
        rdd::registerDriver(kDriverName, RDDINIT, {}, {"ZORCDX.RDD"});
    }
};

const ModuleLoad load;

}  // namespace
}  // namespace zorcdx
