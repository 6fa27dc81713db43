/*
 * Defines the FILESPEC runtime class, whose four instance variables hold one file name split into
 * drive, path, file name and extension. INIT and the FULLPATH assignment run their text through
 * parseFileSpec and store the parts; the FULLPATH access and every disk query rebuild the whole
 * name with partsOf. registerFileSpecClass builds the class once per process, and makeFileSpec
 * registers it before creating an instance, so the class exists when CreateInstance looks it up.
 */
#include "platform/os/file_name_object.h"

#include <sys/stat.h>

#include <ctime>
#include <mutex>

#include "platform/os/dos_time.h"
#include "platform/os/path_map.h"

namespace os {
namespace {

using rt::Args;
using rt::Object;
using rt::Usual;

// Instance variable names in the order the class declares them; partsOf and store read and write
// the same four names.
const char* const kParts[] = {"DRIVE", "PATH", "FILENAME", "EXTENSION"};

FileSpecParts partsOf(Object& self) {
    FileSpecParts p;
    p.drive = self.ivarSlot(rt::Symbol("DRIVE"))->string();
    p.path = self.ivarSlot(rt::Symbol("PATH"))->string();
    p.fileName = self.ivarSlot(rt::Symbol("FILENAME"))->string();
    p.extension = self.ivarSlot(rt::Symbol("EXTENSION"))->string();
    return p;
}

void store(Object& self, const FileSpecParts& p) {
    *self.ivarSlot(rt::Symbol("DRIVE")) = Usual(p.drive);
    *self.ivarSlot(rt::Symbol("PATH")) = Usual(p.path);
    *self.ivarSlot(rt::Symbol("FILENAME")) = Usual(p.fileName);
    *self.ivarSlot(rt::Symbol("EXTENSION")) = Usual(p.extension);
}

// An empty full path answers false without calling stat; any other text is first translated with
// mapPath.
bool statOf(Object& self, struct stat& st) {
    std::string full = partsOf(self).fullPath();
    return !full.empty() && ::stat(mapPath(full).c_str(), &st) == 0;
}

// The text of an Init or FULLPATH argument: a string, or another FileSpec's full path.
std::string textOf(const Usual& v) {
    if (v.isString()) return v.string();
    if (rt::Object* o = v.object())
        if (o->classDef() && o->classDef()->derivesFrom(rt::Symbol(kFileSpecClass))) return partsOf(*o).fullPath();
    // Any other value, such as a number or an object of an unrelated class, gives empty text,
    // which parses to four empty parts.
    return {};
}

void defineFileSpecClass();

}  // namespace

// Splits from the left: a drive only when the text starts with an ASCII letter and a colon, then a
// path up to and including the last separator, then an extension from the last dot of what
// remains. "C:\DATA\CLIENTI.DBF" gives "C:", "\DATA\", "CLIENTI", ".DBF"; "a.tar.gz" gives file
// name "a.tar" and extension ".gz"; a dot inside a folder name never starts an extension.
FileSpecParts parseFileSpec(std::string_view text) {
    FileSpecParts p;
    bool letter = !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    if (text.size() >= 2 && letter && text[1] == ':') {
        p.drive = std::string(text.substr(0, 2));
        text.remove_prefix(2);
    }
    size_t sep = text.find_last_of("\\/");
    if (sep != std::string_view::npos) {
        p.path = std::string(text.substr(0, sep + 1));
        text.remove_prefix(sep + 1);
    }
    size_t dot = text.find_last_of('.');
    if (dot != std::string_view::npos) {
        p.extension = std::string(text.substr(dot));
        text = text.substr(0, dot);
    }
    p.fileName = std::string(text);
    return p;
}

void registerFileSpecClass() {
    static std::once_flag once;
    std::call_once(once, defineFileSpecClass);
}

namespace {

void defineFileSpecClass() {
    rt::ClassBuilder b(kFileSpecClass);
    for (const char* part : kParts) b.ivar(part);
    b.method("INIT", [](Object& self, Args a) {
        store(self, parseFileSpec(textOf(rt::arg(a, 0))));
        return Usual(rt::ObjectRef(&self));
    });
    b.access("FULLPATH", [](Object& self, Args) { return Usual(partsOf(self).fullPath()); });
    b.assign("FULLPATH", [](Object& self, Args a) {
        store(self, parseFileSpec(textOf(rt::arg(a, 0))));
        // Answers the argument as given, not the parsed full path.
        return rt::arg(a, 0);
    });
    b.assign("DRIVE", [](Object& self, Args a) {
        std::string d = rt::arg(a, 0).string();
        // A lone letter becomes a drive: "D" is stored as "D:"; any other text is stored
        // unchanged.
        if (d.size() == 1) d += ':';
        *self.ivarSlot(rt::Symbol("DRIVE")) = Usual(d);
        return rt::arg(a, 0);
    });
    b.assign("PATH", [](Object& self, Args a) {
        std::string p = rt::arg(a, 0).string();
        if (!p.empty() && p.back() != '\\' && p.back() != '/') p += '\\';
        *self.ivarSlot(rt::Symbol("PATH")) = Usual(p);
        return rt::arg(a, 0);
    });
    b.assign("EXTENSION", [](Object& self, Args a) {
        std::string e = rt::arg(a, 0).string();
        // "DBF" is stored as ".DBF"; an empty text stays empty.
        if (!e.empty() && e[0] != '.') e.insert(e.begin(), '.');
        *self.ivarSlot(rt::Symbol("EXTENSION")) = Usual(e);
        return rt::arg(a, 0);
    });
    b.access("DATECHANGED", [](Object& self, Args) {
        struct stat st;
        if (!statOf(self, st)) return Usual::date(0);
        std::tm tm{};
        localtime_r(&st.st_mtime, &tm);
        // struct tm counts years from 1900 and months from zero, hence the offsets; a missing file
        // answers date 0.
        return Usual::date(julianFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
    });
    b.access("TIMECHANGED", [](Object& self, Args) {
        struct stat st;
        return statOf(self, st) ? Usual(timeOfDayText(st.st_mtime)) : Usual("");
    });
    b.access("SIZE", [](Object& self, Args) {
        struct stat st;
        if (!statOf(self, st)) return Usual(0);
        // Sizes above the largest 32-bit signed value answer a float, so a 3 GB file does not wrap
        // to a negative integer.
        return st.st_size <= 0x7FFFFFFF ? Usual(int32_t(st.st_size)) : Usual::flt(double(st.st_size), 0, 0);
    });
    b.access("EXISTS", [](Object& self, Args) {
        struct stat st;
        return Usual(statOf(self, st));
    });
}

}  // namespace

rt::ObjectRef makeFileSpec(std::string_view fullPath) {
    registerFileSpecClass();
    Usual a[1] = {Usual(fullPath)};
    return rt::CreateInstance(rt::Symbol(kFileSpecClass), a).objectRef();
}

}  // namespace os
