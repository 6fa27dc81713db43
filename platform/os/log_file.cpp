/*
 * Implements the LOGFILE runtime class and the text formatting its methods use. Each write reopens
 * the mapped path with O_APPEND and closes it again, so no descriptor is held between writes;
 * truncation is a separate open with O_TRUNC. An object carries only two instance variables: the
 * file name, and a flag asking for one truncation before the next write, which INIT sets and
 * writeThrough clears. DUMPERROR's report is built by errorReport from the error object's fields
 * through logValueText, which renders each runtime value kind and formats dates itself when no
 * DTOC function is registered.
 */
#include "platform/os/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/os/dos_time.h"
#include "platform/os/path_map.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/settings.h"

namespace os {
namespace {

using rt::Args;
using rt::Object;
using rt::Usual;

const rt::Symbol& symFileName() { static const rt::Symbol s("FILENAME"); return s; }
const rt::Symbol& symFresh() { static const rt::Symbol s("LFRESH"); return s; }

// Loops because write may accept fewer bytes than asked. EINTR retries; any other failure or a
// zero-byte write returns false, possibly after part of the text was written.
bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += size_t(w);
    }
    return true;
}

bool truncateLog(std::string_view fileName) {
    // O_TRUNC empties an existing file and O_CREAT makes a missing one. The descriptor is closed
    // at once since nothing is written here.
    int fd = ::open(mapPath(fileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Writes through the object: starts the file afresh once when it was made without lAppend.
Usual writeThrough(Object& self, std::string_view bytes) {
    std::string file = self.ivarSlot(symFileName())->string();
    Usual* fresh = self.ivarSlot(symFresh());
    // The flag is cleared after the first write, so later writes through the same object append;
    // it is cleared even when the truncation did not succeed.
    if (fresh->asLogic()) {
        truncateLog(file);
        *fresh = Usual(false);
    }
    appendToLog(file, bytes);
    // Answers the object itself.
    return Usual(rt::ObjectRef(&self));
}

std::string fieldText(const rt::ObjectRef& err, std::string_view field) {
    return logValueText(rt::errGet(err, field));
}

std::string twoDigits(int n) {
    char b[8];
    // %02d pads 7 to "07"; values above 99 keep all their digits.
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

void defineLogFileClass() {
    rt::ClassBuilder(kLogFileClass)
        .ivars({"FILENAME", "LFRESH"})
        .method("INIT",
                [](Object& self, Args a) {
                    std::string file = rt::arg(a, 0).string();
                    bool overwrite = rt::arg(a, 1).asLogic();
                    // Any non-logic third argument counts as TRUE.
                    bool append = rt::arg(a, 2).isLogic() ? rt::arg(a, 2).asLogic() : true;
                    *self.ivarSlot(symFileName()) = Usual(file);
                    *self.ivarSlot(symFresh()) = Usual(!append && !overwrite);
                    if (overwrite) truncateLog(file);
                    return Usual(rt::ObjectRef(&self));
                })
        .method("DEBUGMSG",
                [](Object& self, Args a) { return writeThrough(self, logValueText(rt::arg(a, 0)) + "\r\n"); })
        .method("DUMPERROR", [](Object& self, Args a) { return writeThrough(self, errorReport(rt::arg(a, 0))); })
        .method("CLOSE", [](Object&, Args) { return Usual(); });
}

}  // namespace

void registerLogFileClass() {
    // call_once makes the class definition run once per process, even when several threads create
    // log files at the same time.
    static std::once_flag once;
    std::call_once(once, defineLogFileClass);
}

rt::ObjectRef makeLogFile(std::string_view fileName, bool overwrite, bool append) {
    registerLogFileClass();
    Usual a[3] = {Usual(fileName), Usual(overwrite), Usual(append)};
    return rt::CreateInstance(rt::Symbol(kLogFileClass), a).objectRef();
}

bool appendToLog(std::string_view fileName, std::string_view bytes) {
    // An empty name fails without touching the file system.
    if (fileName.empty()) return false;
    int fd = ::open(mapPath(fileName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes);
    // Closes even after a failed write; the answer is false when either the write or the close
    // failed.
    return ::close(fd) == 0 && ok;
}

std::string logDateText() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Turns today's local calendar date into a julian day number, so it goes through the same date
    // formatting as any date value; tm_year counts from 1900 and tm_mon from 0.
    int32_t julian = julianFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return logValueText(Usual::date(julian));
}

std::string logTimeText() { return timeOfDayText(std::time(nullptr)); }

std::string logValueText(const Usual& v) {
    switch (v.kind()) {
        case rt::Kind::Nil: return "NIL";
        case rt::Kind::String: return v.string();
        case rt::Kind::Logic: return v.asLogic() ? ".T." : ".F.";
        case rt::Kind::Integer: return std::to_string(v.asInt());
        case rt::Kind::Float: {
            char b[64];
            // With a decimals count the float prints exactly that many places, so 3.5 with 2
            // decimals gives "3.50". Otherwise %.15g gives up to 15 significant digits without
            // trailing zeros, so 3.5 gives "3.5".
            if (v.decimals() > 0)
                std::snprintf(b, sizeof b, "%.*f", v.decimals(), v.asDouble());
            else
                std::snprintf(b, sizeof b, "%.15g", v.asDouble());
            return b;
        }
        case rt::Kind::Symbol: return "#" + v.asSymbol().str();
        case rt::Kind::Date: {
            // The runtime's own date text when a module registered it.
            if (rt::findFunction(rt::Symbol("DTOC"))) {
                Usual a[1] = {v};
                Usual text = rt::CallFunction(rt::Symbol("DTOC"), a);
                // A DTOC answer that is not a string falls back to the formatting below.
                if (text.isString()) return text.string();
            }
            CivilDate c = civilFromJulian(v.asDate());
            // Year 0 from civilFromJulian is treated as an empty date and printed as blanks and
            // slashes.
            if (c.year == 0) return "  /  /    ";
            // Substitutes into the runtime's date format text, replacing only the first occurrence
            // of each token. YYYY is replaced before YY so that a four-digit year token is not cut
            // to two digits.
            std::string f = rt::setDateFormat();
            auto put = [&f](const std::string& token, const std::string& value) {
                size_t at = f.find(token);
                if (at != std::string::npos) f.replace(at, token.size(), value);
            };
            put("YYYY", std::to_string(c.year));
            put("YY", twoDigits(c.year % 100));
            put("MM", twoDigits(c.month));
            put("DD", twoDigits(c.day));
            return f;
        }
        case rt::Kind::Array: {
            rt::Array a = v.array();
            std::string s = "{";
            // Elements are rendered recursively and joined with ", ": an array of 1 and "a" gives
            // {1, a}, since strings appear without quotes.
            for (size_t i = 0; i < a.size(); ++i) s += (i ? ", " : "") + logValueText(a[i]);
            return s + "}";
        }
        // Objects show only their class name in braces, not their contents.
        case rt::Kind::Object: return "{" + v.object()->className().str() + "}";
        case rt::Kind::Codeblock: return "{|| ... }";
        case rt::Kind::Pointer: {
            char b[32];
            // The pointer's address in uppercase hex, padded to at least eight digits.
            std::snprintf(b, sizeof b, "0x%08llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v.asPointer())));
            return b;
        }
    }
    // Reached only for a kind the switch does not list; yields an empty text.
    return {};
}

std::string errorReport(const Usual& error) {
    static const char* const kFields[][2] = {
        {"Description     :", "DESCRIPTION"}, {"SubSystem       :", "SUBSYSTEM"}, {"SubCode         :", "SUBCODE"},
        {"SubCodeText     :", "SUBCODETEXT"}, {"OsCode          :", "OSCODE"},    {"Severity        :", "SEVERITY"},
        {"Operation       :", "OPERATION"},   {"FileName        :", "FILENAME"},  {"FileHandle      :", "FILEHANDLE"},
        {"FuncSym         :", "FUNCSYM"},     {"CallFuncSym     :", "CALLFUNCSYM"}, {"Arg             :", "ARG"},
        {"ArgNum          :", "ARGNUM"},      {"Args            :", "ARGS"},      {"Tries           :", "TRIES"},
        {"CanDefault      :", "CANDEFAULT"},  {"CanRetry        :", "CANRETRY"},  {"CanSubstitute   :", "CANSUBSTITUTE"},
    };
    // Every line of the report ends in CR LF, including the framing rows.
    std::string r = "**************************** ERROR ****************************\r\n";
    r += logDateText() + " " + logTimeText() + "\r\n";
    rt::ObjectRef err = error.objectRef();
    // A value that yields no object reference is reported as a single Value line instead of the
    // class, code and field lines.
    if (!err) {
        r += "Value           :" + logValueText(error) + "\r\n";
    } else {
        r += "Class           :" + err->className().str() + "\r\n";
        Usual gen = rt::errGet(err, "GENCODE");
        r += "GenCode         :" + logValueText(gen);
        std::string_view genText = rt::genCodeText(gen.asInt());
        // The general code's text follows its number on the same line when genCodeText knows one.
        if (!genText.empty()) r += " " + std::string(genText);
        r += "\r\n";
        // One line per kFields entry, in table order; every field is printed, each rendered
        // through logValueText.
        for (const auto& f : kFields) r += std::string(f[0]) + fieldText(err, f[1]) + "\r\n";
    }
    r += "Callstack:\r\n" + rt::callStackText();
    r += "***************************************************************\r\n";
    return r;
}

}  // namespace os
