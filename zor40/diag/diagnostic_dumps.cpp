/*
 * Produces diagnostic text: an error report built from the ivars of a runtime error object, a list
 * of live objects after a forced collection, hex dumps of raw memory, and recursive listings of
 * arrays. Lines end in CR LF. errorReportText only builds the report, while writeErrorReport
 * appends it to an existing file under logFileMutex. xShowArray and qShowArray send their listings
 * to the trace one line at a time through traceLines.
 */
#include "zor40/diag/diagnostic_dumps.h"

#include <algorithm>
#include <cstdio>

#include "platform/runtime/convert.h"
#include "platform/runtime/error.h"
#include "platform/runtime/live_objects.h"
#include "platform/runtime/object.h"
#include "zor40/diag/client_log.h"
#include "zor40/diag/trace_out.h"
#include "zor40/diag/value_text.h"

namespace zor40 {
namespace {

constexpr const char* kRuntimeVersion = "Zor xBase runtime 2.7 (Linux)";
constexpr int kOsExceptionSubCode = 5333;
constexpr size_t kBytesPerDumpLine = 50;
constexpr size_t kShownPerLevel = 50;
constexpr size_t kLongString = 500;
// The reference records: the kind number of objects, the lines per record and the
// room for a value's text (48 bytes with its terminating zero).
constexpr int32_t kObjectKind = 6;
constexpr size_t kLinesPerReference = 7;
constexpr size_t kValueTextChars = 47;

// Unknown kind numbers print as their digits; kind 4, for example, prints as 4.
std::string typeName(int kind) {
    switch (kind) {
        case 0: return "NIL";
        case 1: return "LONGINT";
        case 2: return "DATE";
        case 3: return "FLOAT";
        case 5: return "ARRAY";
        case 6: return "OBJECT";
        case 7: return "STRING";
        case 8: return "LOGIC";
        case 9: return "CODEBLOCK";
        case 10: return "SYMBOL";
        case 18: return "PTR";
        default: return std::to_string(kind);
    }
}

rt::Usual field(const rt::Usual& err, std::string_view name) {
    rt::Object* o = err.object();
    // A non-object or a missing ivar gives NIL, which fieldInt then turns into 0.
    if (!o) return rt::Usual();
    rt::Usual* slot = o->ivarSlot(rt::Symbol(name));
    return slot ? *slot : rt::Usual();
}

int fieldInt(const rt::Usual& err, std::string_view name) {
    rt::Usual v = field(err, name);
    // A non-numeric value counts as 0, so an absent field and a zero field look alike.
    return v.isNumeric() ? int(v.toInt64()) : 0;
}

std::string fieldText(const rt::Usual& err, std::string_view name) { return valueText(field(err, name)); }

void arrayLines(const rt::Array& a, const std::string& name, size_t limit, bool shortStrings, std::string& out) {
    const auto& items = a.items();
    // A limit of 0 means no limit; with limit 50 and 120 items, the header reads first 50 items of
    // 120.
    if (limit && items.size() > limit) out += "first " + std::to_string(limit) + " items of " + std::to_string(items.size()) + "\r\n";
    size_t shown = limit ? std::min(limit, items.size()) : items.size();
    for (size_t i = 0; i < shown; ++i) {
        const rt::Usual& v = items[i];
        // Element names nest with 1-based indices, so the first item of the second element is
        // name[2][1].
        std::string elemName = name + "[" + std::to_string(i + 1) + "]";
        // With shortStrings, a string longer than 500 bytes prints as its length, for example 600
        // bytes.
        std::string text = shortStrings && v.isString() && v.str().size() > kLongString
                               ? std::to_string(v.str().size()) + " bytes"
                               : valueText(v);
        out += elemName + " = " + text + " (" + rt::valType(v) + ")\r\n";
        if (v.isArray()) arrayLines(v.array(), elemName, limit, shortStrings, out);
    }
}

void traceLines(const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        xqOut(std::string_view(text).substr(start, end - start));
        // start steps over the CR LF pair, so a trailing CR LF adds no empty last line.
        start = end + 2;
    }
}

}  // namespace

std::string errorReportText(const rt::Usual& e) {
    std::string r;
    auto line = [&](const std::string& s) { r += s + "\r\n"; };
    line("***********************ERROR********************************");
    line(kRuntimeVersion);
    line(nowText());
    line(" ");
    int argType = fieldInt(e, "ARGTYPE");
    // ARG appears in the header only when it is a non-empty string, and its type follows only when
    // ARGTYPE is set.
    std::string arg = field(e, "ARG").isString() ? field(e, "ARG").string() : std::string();
    if (!arg.empty()) {
        line("Argument: " + arg);
        if (argType != 0) line("Type: " + typeName(argType));
    }
    if (int n = fieldInt(e, "ARGNUM")) line("Argument Number: " + std::to_string(n));
    int reqType = fieldInt(e, "ARGTYPEREQ");
    // The requested type appears only when it is set and differs from the argument type.
    if (reqType != 0 && reqType != argType) line("Requested type: " + typeName(reqType));
    line("Error Object created:");
    line("--------------------");
    line("SubSystem       :" + fieldText(e, "SUBSYSTEM"));
    line("SubCode         :" + fieldText(e, "SUBCODE"));
    line("GenCode         :" + std::string(rt::genCodeText(fieldInt(e, "GENCODE"))));
    // For this sub code the same fields are relabelled as exception data, with ARGTYPE shown as
    // hex flags.
    if (fieldInt(e, "SUBCODE") == kOsExceptionSubCode) {
        line("ExceptionCode   :" + rt::hex32(uint32_t(fieldInt(e, "OSCODE"))));
        line("ExceptionFlags  :" + rt::hex32(uint32_t(argType)));
        line("ExceptionAddress:" + fieldText(e, "FUNCPTR"));
        line("ParamNumber     :" + fieldText(e, "ARGNUM"));
        line("ExceptionInfo   :" + fieldText(e, "FUNCSYM"));
    } else {
        line("OsCode          :" + fieldText(e, "OSCODE"));
        line("ArgType         :" + typeName(argType));
        line("FuncPtr         :" + fieldText(e, "FUNCPTR"));
        line("ArgNum          :" + fieldText(e, "ARGNUM"));
        line("FuncSym         :" + fieldText(e, "FUNCSYM"));
    }
    // These fields print as plain text, in this fixed order, after the code block.
    static const std::pair<const char*, const char*> kPlain[] = {
        {"Severity        :", "SEVERITY"},   {"CanDefault      :", "CANDEFAULT"},
        {"CanRetry        :", "CANRETRY"},   {"CanSubstitute   :", "CANSUBSTITUTE"},
        {"Operation       :", "OPERATION"},  {"Description     :", "DESCRIPTION"},
        {"FileName        :", "FILENAME"},   {"Tries           :", "TRIES"},
        {"FileHandle      :", "FILEHANDLE"}, {"SubCodeText     :", "SUBCODETEXT"},
        {"Arg             :", "ARG"},
    };
    for (const auto& [label, name] : kPlain) line(label + fieldText(e, name));
    line("ArgTypeReq      :" + typeName(reqType));
    line("MaxSize         :" + fieldText(e, "MAXSIZE"));
    line("SubstituteType  :" + typeName(fieldInt(e, "SUBSTITUTETYPE")));
    line("CallFuncSym     :" + fieldText(e, "CALLFUNCSYM"));
    line("Callstack:");
    // callStackLines brings its own lines, and one more CR LF closes the block.
    r += callStackLines() + "\r\n";
    line("--------------------");
    return r;
}

bool writeErrorReport(const std::string& path, const rt::Usual& error) {
    std::lock_guard lk(logFileMutex());
    // The r+b mode fails on a missing file, so a report is appended only to a file that already
    // exists; nothing is created here.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return false;
    std::string text = errorReportText(error);
    // ok requires the whole text to be written after the seek to the end, and a failing close
    // still makes the result false.
    bool ok = std::fseek(f, 0, SEEK_END) == 0 && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<std::string> gcDumpLines(size_t capacity, int32_t filter, bool collectFirst) {
    // A collection is forced first unless one is already running, so the list is taken after
    // collecting.
    if (collectFirst && !rt::InCollect()) rt::CollectForced();
    std::vector<rt::LiveObjectInfo> live;
    // Only filter 0 or the object kind gives entries; any other kind gives an empty list and a
    // count of 0.
    if (filter == 0 || filter == kObjectKind) live = rt::LiveObjects();
    // The stable sort keeps LiveObjects' order among objects of the same class.
    std::stable_sort(live.begin(), live.end(), [](const rt::LiveObjectInfo& a, const rt::LiveObjectInfo& b) {
        return a.className.name() < b.className.name();
    });
    // Cutting after the sort keeps the first capacity objects by class name, and the count line
    // shows the reduced size.
    if (live.size() > capacity) live.resize(capacity);
    std::vector<std::string> lines;
    // One count line, plus seven lines per record.
    lines.reserve(1 + live.size() * kLinesPerReference);
    lines.push_back("Number of Active References: " + std::to_string(live.size()));
    size_t i = 0;
    for (const rt::LiveObjectInfo& o : live) {
        // Objects come from running code; nothing here registers kids.
        lines.push_back(std::to_string(++i) + ":");
        lines.push_back("Created by : Compiler");
        lines.push_back("Var. Type  : OBJECT");
        lines.push_back("Dyn. Addr. : " + rt::hexAddress(o.address));
        lines.push_back("Size (bytes): " + std::to_string(o.size));
        lines.push_back("Ref. Addr. : " + rt::hexAddress(o.counter));
        // Class names are cut to 47 characters, the room a value's text has.
        lines.push_back("Value      : " + std::string(o.className.name().substr(0, kValueTextChars)));
    }
    return lines;
}

std::string dumpPtr(const void* p, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    auto* b = static_cast<const uint8_t*>(p);
    std::string out;
    // A null pointer gives an empty string even when n is above zero.
    if (!b) return out;
    // Four characters per byte, plus a CR LF after each full line of 50; 120 bytes give 480
    // characters and two line breaks.
    out.reserve(n * 4 + n / kBytesPerDumpLine * 2);
    for (size_t i = 0; i < n; ++i) {
        out += '[';
        // High nibble first, then low nibble, so the byte 0x3C prints as [3C].
        out += kDigits[b[i] >> 4];
        out += kDigits[b[i] & 15];
        out += ']';
        if ((i + 1) % kBytesPerDumpLine == 0) out += "\r\n";
    }
    return out;
}

std::string dumpArray(const rt::Array& a, const std::string& name) {
    std::string out;
    arrayLines(a, name, 0, false, out);
    return out;
}

// Caps each level at 50 items and shortens long strings, traces the listing, and returns its text.
std::string xShowArray(const rt::Array& a, const std::string& name) {
    std::string out;
    arrayLines(a, name, kShownPerLevel, true, out);
    traceLines(out);
    return out;
}

size_t qShowArray(const rt::Array& a, const std::string& name) {
    traceLines(dumpArray(a, name));
    // Returns the top-level item count, not the number of lines traced.
    return a.size();
}

std::string dumpElements(const rt::Array& a) {
    std::string out;
    // Each item gets a "/" before its text, and an empty array gives an empty string.
    for (const rt::Usual& v : a.items()) out += "/" + valueText(v);
    return out;
}

}  // namespace zor40
