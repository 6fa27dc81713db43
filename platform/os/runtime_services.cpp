/*
 * Registers the os file, directory, environment and clock functions as native functions of the
 * runtime module "Platform", then the classes through their own registration calls. Each lambda
 * reads its arguments through arg() and converts them with str(), toInt64() or the count rules
 * below. It then calls the os function and wraps the result in a Usual, with 64-bit results going
 * through number(). A namespace-scope initializer runs registerRuntimeServices as the library
 * loads, and a once flag makes any later call do nothing.
 */
#include "platform/os/runtime_services.h"

#include <mutex>

#include "platform/os/clock.h"
#include "platform/os/environment.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_name_object.h"
#include "platform/os/file_system.h"
#include "platform/os/hyper_label.h"
#include "platform/os/last_error.h"
#include "platform/os/log_file.h"
#include "platform/runtime/argcheck.h"
#include "platform/runtime/registry.h"

namespace os {
namespace {

using rt::arg;
using rt::Args;
using rt::Usual;

constexpr std::string_view kModule = "Platform";

// Numbers past 32 bits (positions, sizes) become floats without decimals.
Usual number(int64_t n) {
    // Example: 70000 stays an int32, while 5000000000 becomes the float 5000000000 with no
    // decimals.
    if (n >= INT32_MIN && n <= INT32_MAX) return Usual(int32_t(n));
    return Usual::flt(double(n), 0, 0);
}

int handleArg(Args a) { return int(arg(a, 0).toInt64()); }

size_t countArg(const Usual& v, size_t fallback) {
    // A non-numeric count, such as an omitted argument, takes the function's default. A negative
    // one means zero bytes, e.g. -3 gives 0.
    if (!v.isNumeric()) return fallback;
    long long n = v.toInt64();
    return n < 0 ? 0 : size_t(n);
}

void registerFileFunctions() {
    auto reg = [](std::string_view name, rt::NativeFn fn) { rt::registerFunction(kModule, name, std::move(fn)); };
    reg("FOPEN", [](Args a) { return Usual(FOpen(arg(a, 0).str(), int(arg(a, 1).toInt64()))); });
    reg("FCREATE", [](Args a) { return Usual(FCreate(arg(a, 0).str(), int(arg(a, 1).toInt64()))); });
    reg("FCLOSE", [](Args a) { return Usual(FClose(handleArg(a))); });
    // FRead(h, @cBuffer, n): the buffer receives the bytes read over its start;
    // what lies beyond them in a longer buffer stays.
    reg("FREAD", [](Args a) {
        std::string bytes;
        // Without a count, as many bytes as the passed buffer holds are asked for.
        size_t got = FRead(handleArg(a), bytes, countArg(arg(a, 2), arg(a, 1).str().size()));
        // The buffer is written back only when the caller passed one; this is how the by-reference
        // argument receives the bytes.
        if (a.size() > 1) {
            std::string_view old = a[1].str();
            // Example: buffer "ABCDEF" and 3 bytes "xyz" read give "xyzDEF"; reading 0 bytes
            // leaves the buffer as it was.
            if (old.size() > got) bytes += old.substr(got);
            a[1] = Usual(bytes);
        }
        return number(int64_t(got));
    });
    reg("FREADSTR", [](Args a) { return Usual(FReadStr(handleArg(a), countArg(arg(a, 1), 0))); });
    reg("FWRITE", [](Args a) {
        std::string_view data = arg(a, 1).str();
        // Without a count, the whole string is written.
        return number(int64_t(FWrite(handleArg(a), data, countArg(arg(a, 2), data.size()))));
    });
    reg("FSEEK", [](Args a) { return number(FSeek(handleArg(a), arg(a, 1).toInt64(), int(arg(a, 2).toInt64()))); });
    reg("FTELL", [](Args a) { return number(FTell(handleArg(a))); });
    reg("FEOF", [](Args a) { return Usual(FEof(handleArg(a))); });
    reg("FGETS", [](Args a) { return Usual(FGetS(handleArg(a), countArg(arg(a, 1), 256))); });
    reg("FPUTS", [](Args a) {
        std::string_view text = arg(a, 1).str();
        size_t n = countArg(arg(a, 2), text.size());
        // The count cuts the text but never reaches past its end: "hello" with count 3 writes
        // "hel", and with count 9 writes "hello".
        return number(int64_t(FPutS(handleArg(a), text.substr(0, n < text.size() ? n : text.size()))));
    });
    reg("FCHSIZE", [](Args a) { return number(FChSize(handleArg(a), arg(a, 1).toInt64())); });
    reg("FFLUSH", [](Args a) { return Usual(FFlush(handleArg(a))); });
    reg("FCOMMIT", [](Args a) { return Usual(FCommit(handleArg(a))); });
    reg("FERASE", [](Args a) { return Usual(FErase(arg(a, 0).str())); });
    reg("FRENAME", [](Args a) { return Usual(FRename(arg(a, 0).str(), arg(a, 1).str())); });
    reg("FILE", [](Args a) { return Usual(File(arg(a, 0).str())); });
    reg("FERROR", [](Args) { return Usual(FError()); });
    reg("NETERR", [](Args) { return Usual(NetErr()); });
    reg("CURDRIVE", [](Args) { return Usual(CurDrive()); });
    reg("CURDIR", [](Args a) {
        // An omitted argument is allowed; any other non-string is an argument error.
        if (!arg(a, 0).isNil() && !arg(a, 0).isString()) return rt::argError("CURDIR", {arg(a, 0)});
        return Usual(CurDir(arg(a, 0).str()));
    });
    reg("DOSERRSTRING", [](Args a) {
        if (!arg(a, 0).isNumeric()) return rt::argError("DOSERRSTRING", {arg(a, 0)});
        return Usual(DosErrString(DWORD(arg(a, 0).toInt64())));
    });
    reg("DIRMAKE", [](Args a) {
        if (!arg(a, 0).isString()) return rt::argError("DIRMAKE", {arg(a, 0)});
        return Usual(DirMake(arg(a, 0).str()));
    });
    reg("MEMOREAD", [](Args a) {
        if (!arg(a, 0).isString()) return rt::argError("MEMOREAD", {arg(a, 0)});
        return Usual(MemoRead(arg(a, 0).str()));
    });
    reg("MEMOWRIT", [](Args a) {
        if (!arg(a, 0).isString() || !arg(a, 1).isString()) return rt::argError("MEMOWRIT", {arg(a, 0), arg(a, 1)});
        return Usual(MemoWrit(arg(a, 0).str(), arg(a, 1).str()));
    });
    reg("GETENV", [](Args a) {
        if (!arg(a, 0).isString()) return rt::argError("GETENV", {arg(a, 0)});
        // The empty string is passed as the default for an unset variable.
        return Usual(os::GetEnv(arg(a, 0).str(), ""));
    });
    reg("GETTICKCOUNT", [](Args) { return number(int64_t(GetTickCount())); });
    // Directory(cMask, cAttributes): {name, size, date, time, attributes} per entry.
    reg("DIRECTORY", [](Args a) {
        rt::Array out;
        for (const DirEntry& e : Directory(arg(a, 0).str(), arg(a, 1).str()))
            out.push_back(rt::Array{Usual(e.name), number(e.size), Usual::date(e.date), Usual(e.time),
                                    Usual(e.attributes)});
        return Usual(out);
    });
}

void registerAll() {
    registerFileFunctions();
    registerFileSpecClass();
    registerLogFileClass();
    registerHyperLabelClass();
}

// The platform library registers its services as it loads.
const bool registeredAtLoad = (registerRuntimeServices(), true);

}  // namespace

void registerRuntimeServices() {
    // call_once makes concurrent first callers wait until registration finishes, so no caller sees
    // it half done.
    static std::once_flag once;
    std::call_once(once, registerAll);
}

}  // namespace os
