// Registers TextServer's functions and classes when the library loads.
#include <mutex>

#include "platform/db/database_classes.h"
#include "textserver/cobol/cobol_server.h"
#include "textserver/cobol/record_reader.h"
#include "textserver/csv/csv_server.h"
#include "textserver/text/exported.h"
#include "textserver/textserver.h"

namespace textserver {
namespace {

using rt::arg;
using rt::Usual;

// A non-numeric code page, such as NIL or a string, becomes 0. A negative number wraps around
// through the unsigned cast.
uint32_t codePageArg(const Usual& v) { return v.isNumeric() ? uint32_t(v.toInt64()) : 0; }

void registerAll() {
    rt::registerModule(kModule, 1, 0);
    db::registerDatabaseClasses();
    exportFunction("XQOut", [](rt::Args a) {
        XQOut(arg(a, 0));
        return Usual();
    });
    exportFunction("XShowArray", [](rt::Args a) { return Usual(int32_t(XShowArray(arg(a, 0), arg(a, 1)))); });
    exportFunction("ConvertFromCodePageToCodePage", [](rt::Args a) {
        return Usual(ConvertFromCodePageToCodePage(arg(a, 0).str(), codePageArg(arg(a, 1)), codePageArg(arg(a, 2))));
    });
    exportFunction("FReadLine0", [](rt::Args a) {
        // The count goes to the line read as the runtime's FGetS takes it.
        const Usual& n = arg(a, 1);
        // A negative count becomes 0, and a missing or non-numeric one gives 256, so FReadLine0(h)
        // reads at most 256 bytes.
        size_t nMax = n.isNumeric() ? size_t(n.toInt64() < 0 ? 0 : n.toInt64()) : 256;
        return Usual(FReadLine0(int(arg(a, 0).toInt64()), nMax));
    });
    exportFunction("CToDFormat", [](rt::Args a) {
        return Usual::date(CToDFormat(arg(a, 0).str(), arg(a, 1).str()));
    });
    csv::registerCsvServerClass();
    cobol::registerRecordReaderClass();
    cobol::registerCobolServerClass();
}

// Initialising this constant at namespace scope runs the registration during static
// initialisation, when the library loads. The bool itself is never read.
const bool registeredOnLoad = (registerTextServer(), true);

}  // namespace

void registerTextServer() {
    // call_once lets the load-time call and any later explicit call register the module only once,
    // even when several threads call at the same time.
    static std::once_flag once;
    std::call_once(once, registerAll);
}

}  // namespace textserver
