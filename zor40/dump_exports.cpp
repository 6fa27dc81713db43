/*
 * Registers the diagnostic exports and two LOGFILE methods in the runtime. Each export reads its
 * arguments through the export helpers, then calls a builder from diagnostic_dumps or the MD5
 * helpers. A body that fails answers the failure value given to exportFn. The LOGFILE methods look
 * up the log's file name on the object and append an error report or a reference dump to it;
 * without a name nothing is written. Local helpers supply argument defaults, the version record
 * and temporary files.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/runtime/callstack.h"
#include "platform/runtime/object.h"
#include "zor40/diag/client_log.h"
#include "zor40/diag/diagnostic_dumps.h"
#include "zor40/export_helpers.h"
#include "zor40/exports.h"
#include "zor40/wire/md5.h"
#include "zor40/diag/trace_out.h"
#include "zor40/diag/value_text.h"

namespace zor40 {
namespace {

// A longer folder answers "" before any file is created.
constexpr size_t kMaxTempFolder = 259;
// Only the first three prefix characters are used: "REPORT" gives "REP".
constexpr size_t kTempPrefixChars = 3;

// The reference dumps' filter, 0 when not given.
int32_t gcFilterArg(rt::Args a) { return int32_t(numArg(a, 0)); }

std::string nameArg(rt::Args a, size_t i) {
    std::string n = textArg(a, i);
    // A missing, empty or non-text name becomes "a".
    return n.empty() ? std::string("a") : n;
}

// Writes the shell's version record: size 20, version 4.9, build 0, platform 0.
void fillVersionRecord(void* p) {
    // Five 32-bit fields, 20 bytes in all: the caller's buffer must hold at least that many.
    const uint32_t record[5] = {20, 4, 9, 0, 0};
    std::memcpy(p, record, sizeof record);
}

// A new empty file "<folder>/<pre>XXXXXX.TMP" with a private mode; "" on failure.
std::string tempFile(const std::string& prefix, std::string folder) {
    if (folder.size() > kMaxTempFolder) return {};
    if (folder.empty()) {
        const char* t = std::getenv("TMPDIR");
        // TMPDIR is used only when it is set and not empty.
        folder = t && *t ? t : "/tmp";
    }
    if (folder.back() != '/') folder += '/';
    std::string path = folder + prefix.substr(0, kTempPrefixChars) + "XXXXXX.TMP";
    // The suffix length 4 keeps ".TMP" while the six X's are replaced. The file stays on disk
    // after close, and removing it is the caller's task.
    int fd = mkstemps(path.data(), 4);
    if (fd < 0) return {};
    close(fd);
    return path;
}

}  // namespace

void registerDumpExports() {
    exportFn("MSGTOSTRING", rt::Usual(""), [](rt::Args a) { return rt::Usual(msgToString(u32Arg(a, 0))); });
    exportFn("MYGCDUMP", rt::Usual(), [](rt::Args a) {
        // Up to 1000 records go to the trace, with no collection run first.
        for (const std::string& l : gcDumpLines(kGcDumpTraceRecords, gcFilterArg(a), false)) xqOut(l);
        return rt::Usual();
    });
    exportFn("DUMPARRAY", rt::Usual(""),
             [](rt::Args a) { return rt::Usual(dumpArray(rt::arg(a, 0).array(), nameArg(a, 1))); });
    exportFn("XSHOWARRAY", rt::Usual(""),
             [](rt::Args a) { return rt::Usual(xShowArray(rt::arg(a, 0).array(), nameArg(a, 1))); });
    // Both names share one body that answers the element count.
    for (const char* name : {"QSHOWARRAY", "__SHOWARRAY"})
        exportFn(name, rt::Usual(0),
                 [](rt::Args a) { return rt::Usual(int32_t(qShowArray(rt::arg(a, 0).array(), nameArg(a, 1)))); });
    exportFn("DUMPELEMENTS", rt::Usual(""), [](rt::Args a) { return rt::Usual(dumpElements(rt::arg(a, 0).array())); });
    exportFn("DUMPPTR", rt::Usual(""),
             [](rt::Args a) { return rt::Usual(dumpPtr(ptrArg(a, 0), ptrArg(a, 0) ? size_t(numArg(a, 1)) : 0)); });
    exportFn("_DUMPSTATUS", rt::Usual(), [](rt::Args a) {
        // Appends the value's text plus CR LF to the client log.
        appendToFile(kClientLogName, valueText(rt::arg(a, 0)) + "\r\n");
        return rt::Usual();
    });
    exportFn("DLLGETVERSION", rt::Usual(0), [](rt::Args a) {
        // Writes only when a pointer was given; the answer is 0 either way.
        if (void* p = ptrArg(a, 0)) fillVersionRecord(p);
        return rt::Usual(0);
    });
    exportFn("VOGETTEMPFILE", rt::Usual(""),
             [](rt::Args a) { return rt::Usual(tempFile(textArg(a, 0), textArg(a, 1))); });
    exportFn("MC_MD5", rt::Usual(false), [](rt::Args a) {
        // Cleared first, so a failed hash leaves "" in the by-reference argument; on success it
        // gets the raw digest bytes, not hex.
        setRef(a, 1, rt::Usual(""));
        Md5Digest d;
        if (!md5(rt::arg(a, 0).str(), d)) return rt::Usual(false);
        setRef(a, 1, rt::Usual(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())));
        return rt::Usual(true);
    });
    exportFn("CALCMD5", rt::Usual(""), [](rt::Args a) {
        std::string_view text = rt::arg(a, 0).str();
        // The text may be a password: only its length reaches the trace.
        xqOut("CALCMD5 " + std::to_string(text.size()) + " bytes");
        std::string hex = md5Hex(text);
        // Only a marker follows the hash; the digest itself is not traced.
        xqOut(std::string_view("->"));
        return rt::Usual(hex);
    });
}

void registerLogFileMethods() {
    // The runtime's log class gains two methods; its file name is taken from the object.
    auto fileOf = [](rt::Object& self) -> std::string {
        // Tries FILENAME, CFILENAME and CFILE as string slots, in that order, then a FILENAME
        // access; "" when none of them gives a name.
        for (const char* name : {"FILENAME", "CFILENAME", "CFILE"})
            if (rt::Usual* slot = self.ivarSlot(rt::Symbol(name)); slot && slot->isString()) return slot->string();
        rt::Usual me{rt::ObjectRef(&self)};
        if (rt::IsAccess(me, rt::Symbol("FILENAME"))) return rt::IVarGet(me, rt::Symbol("FILENAME")).string();
        return {};
    };
    rt::ClassBuilder("LOGFILE")
        .method("MYDUMPERROR",
                [fileOf](rt::Object& self, rt::Args a) {
                    rt::CallFrame f("LOGFILE:MYDUMPERROR");
                    std::string path = fileOf(self);
                    // An empty name skips the report; the method answers self either way.
                    if (!path.empty()) writeErrorReport(path, rt::arg(a, 0));
                    return rt::Usual(rt::ObjectRef(&self));
                })
        .method("MYGCDUMP", [fileOf](rt::Object& self, rt::Args a) {
            rt::CallFrame f("LOGFILE:MYGCDUMP");
            std::string path = fileOf(self);
            std::string text;
            // Up to 100 records, with pending finalisers run first, joined with CR LF. The text is
            // built even when there is no file to receive it.
            for (const std::string& l : gcDumpLines(kGcDumpLogRecords, gcFilterArg(a), true)) text += l + "\r\n";
            if (!path.empty()) appendToFile(path, text);
            return rt::Usual(rt::ObjectRef(&self));
        });
}

}  // namespace zor40
