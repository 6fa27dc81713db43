/*
 * Implements the FOLDERFILESYSTEM runtime class that the loader tests talk to in place of a
 * server, answering from the files in served().root. define registers the class on the first
 * makeServedFileSystem call. Every method records its arguments in served().calls, except
 * READBLOCK, which appends the size and offset it was asked for to served().reads instead.
 * OPENFILE loads a whole file into the object, and READBLOCK slices that copy by offset, with the
 * switches in served() bending the answers. jumpTicks and resetTicks move the runtime's tick
 * offset, so that reads can seem to take time.
 */
#include "served_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/os/clock.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/error.h"
#include "platform/runtime/object.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/text.h"

namespace loadertest {
namespace {

namespace fs = std::filesystem;
using rt::Args;
using rt::Object;
using rt::Usual;

// Total milliseconds added so far; os::setTickOffset receives this running sum, not the single
// step.
uint32_t g_ticks = 0;

// Gives the text of one argument in a recorded call: numbers through their integer value, and
// logical values as .T. and .F.
std::string textOf(const Usual& v) {
    if (v.isNil()) return "NIL";
    if (v.isString()) return v.string();
    if (v.isNumeric()) return std::to_string(v.toInt64());
    if (v.isLogic()) return v.asLogic() ? ".T." : ".F.";
    return "?";
}

// Appends the method name and each argument's text, separated by spaces, to served().calls, for
// example "OPENFILE a.dll".
void record(const char* method, Args a) {
    std::string line = method;
    for (const Usual& v : a) line += " " + textOf(v);
    served().calls.push_back(line);
}

struct Stamp {
    int32_t date;
    std::string time;
};

// Gives a file's modification day and time as the server lists them. The time is 24-hour, or with
// twelveHour 12-hour with AM or PM: hour 0 shows as 12 AM and hour 13 as 01 PM.
Stamp stampOf(const fs::path& p) {
    // If stat fails, st stays zeroed, so the stamp is the local time of moment 0.
    struct stat st{};
    ::stat(p.c_str(), &st);
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    char buf[32];
    if (served().twelveHour) {
        int h = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %s", h, tm.tm_min, tm.tm_sec, tm.tm_hour < 12 ? "AM" : "PM");
    } else {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
    return {rt::julianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), buf};
}

// The file a client name reaches: only a plain name inside the root.
fs::path inRoot(const Usual& name) {
    // Backslashes become slashes so that both separators are cut. Any ".." in the text refuses the
    // name with an empty path, even inside a..b.txt. Otherwise only the part after the last slash
    // is kept, so sub\a.dll reaches root/a.dll.
    std::string n = name.string();
    std::replace(n.begin(), n.end(), '\\', '/');
    if (n.find("..") != std::string::npos) return {};
    size_t slash = n.find_last_of('/');
    if (slash != std::string::npos) n = n.substr(slash + 1);
    return fs::path(served().root) / n;
}

// Per-object state of one opened file. define declares the class as native<FolderObject>, and self
// casts each method's object to this type on that basis.
struct FolderObject : Object {
    using Object::Object;
    std::string data;  // the open file
    // Offset just past the last block handed out; EOF compares it with the size of data.
    int64_t pos = 0;
    bool open = false;
    // Bytes handed out since OPENFILE, checked against stopAfterBytes.
    int64_t served = 0;
    std::ofstream out;
};

FolderObject& self(Object& o) { return static_cast<FolderObject&>(o); }

// Raises a runtime read error; READBLOCK calls it once stopAfterBytes has been reached.
void raiseServerError(const char* text) {
    rt::ErrorInfo e;
    e.gencode = rt::EG_READ;
    e.subsystem = "Z.O.R.";
    e.description = text;
    rt::Raise(e);
}

void define() {
    rt::ClassBuilder("FOLDERFILESYSTEM")
        .native<FolderObject>()
        .method("DIR",
                [](Object&, Args a) {
                    // DIR answers one row per regular file in the root, sorted by path: name, size
                    // in bytes, date, and time text. The extraEntries rows follow exactly as
                    // given.
                    record("DIR", a);
                    rt::Array out;
                    std::vector<fs::path> files;
                    for (const auto& e : fs::directory_iterator(served().root))
                        if (e.is_regular_file()) files.push_back(e.path());
                    std::sort(files.begin(), files.end());
                    for (const fs::path& p : files) {
                        Stamp s = stampOf(p);
                        out.push_back(Usual(rt::Array{Usual(p.filename().string()), Usual(double(fs::file_size(p))),
                                                      Usual::date(s.date), Usual(s.time)}));
                    }
                    for (const rt::Array& extra : served().extraEntries) out.push_back(Usual(extra));
                    return Usual(out);
                })
        .method("OPENFILE",
                [](Object& o, Args a) {
                    record("OPENFILE", a);
                    FolderObject& f = self(o);
                    // Marked closed first, so any refusal below leaves the object closed.
                    f.open = false;
                    fs::path p = inRoot(rt::arg(a, 0));
                    // An empty path means inRoot refused the name. cannotOpen holds upper-case
                    // names, so the file name is upper-cased before the lookup.
                    if (p.empty() || served().cannotOpen.count(rt::upper(p.filename().string()))) return Usual(false);
                    std::ifstream in(p, std::ios::binary);
                    if (!in) return Usual(false);
                    // The whole file is read at once, sized by file_size; READBLOCK slices this
                    // copy.
                    f.data.assign(size_t(fs::file_size(p)), '\0');
                    in.read(f.data.data(), std::streamsize(f.data.size()));
                    f.pos = 0;
                    // Starts the count anew, so stopAfterBytes applies to each opened file
                    // separately.
                    f.served = 0;
                    f.open = true;
                    return Usual(true);
                })
        .method("READBLOCK",
                [](Object& o, Args a) {
                    FolderObject& f = self(o);
                    int64_t size = rt::arg(a, 0).toInt64(), offset = rt::arg(a, 1).toInt64();
                    served().reads.push_back({size, offset});
                    size_t n = served().reads.size() - 1;
                    // Read n (from 0) jumps the clock by readMs[n]; reads beyond the list add no
                    // time.
                    if (n < served().readMs.size()) jumpTicks(served().readMs[n]);
                    if (served().emptyBlocksForever) return Usual("");
                    // The error comes only on a call made after the limit was reached; the call
                    // that reaches the limit still returns its part.
                    if (served().stopAfterBytes >= 0 && f.served >= served().stopAfterBytes)
                        raiseServerError("the server stopped");
                    // A closed file, a negative value or an offset past the end gives an empty
                    // block. An offset equal to the size passes this check, and substr then
                    // returns "".
                    if (!f.open || offset < 0 || size < 0 || size_t(offset) > f.data.size()) return Usual("");
                    // substr shortens a block that runs past the end, so the last block is just
                    // the rest of the file.
                    std::string block = f.data.substr(size_t(offset), size_t(size));
                    if (served().stopAfterBytes >= 0)
                        block = block.substr(0, size_t(std::max<int64_t>(0, served().stopAfterBytes - f.served)));
                    f.pos = offset + int64_t(block.size());
                    f.served += int64_t(block.size());
                    return Usual(block);
                })
        .method("EOF",
                [](Object& o, Args a) {
                    record("EOF", a);
                    FolderObject& f = self(o);
                    // With emptyBlocksForever, EOF stays false however many empty blocks were
                    // returned.
                    if (served().emptyBlocksForever) return Usual(false);
                    // A closed file counts as at its end.
                    return Usual(!f.open || size_t(f.pos) >= f.data.size());
                })
        .method("CLOSEFILE",
                [](Object& o, Args a) {
                    record("CLOSEFILE", a);
                    FolderObject& f = self(o);
                    f.open = false;
                    if (f.out.is_open()) f.out.close();
                    return Usual(true);
                })
        .method("GETFILEATTRIBUTES",
                [](Object&, Args a) {
                    record("GETFILEATTRIBUTES", a);
                    fs::path p = inRoot(rt::arg(a, 0));
                    // A refused or missing name gives an empty array instead of a date and time.
                    if (p.empty() || !fs::exists(p)) return Usual(rt::Array());
                    Stamp s = stampOf(p);
                    // The time is attributeTime when that is set, otherwise the file's own stamp.
                    return Usual(rt::Array{Usual::date(s.date),
                                           served().attributeTime.isNil() ? Usual(s.time) : served().attributeTime});
                })
        .method("CREATEFILE",
                [](Object&, Args a) {
                    record("CREATEFILE", a);
                    // The name is fixed by the test and does not depend on the arguments.
                    return Usual(served().createdName);
                })
        .method("CREATEFILETMP",
                [](Object&, Args a) {
                    record("CREATEFILETMP", a);
                    return Usual(served().createdName);
                })
        .method("WRITEBLOCK", [](Object&, Args a) {
            // The first argument is the data. It is left out of calls and appended to uploaded
            // instead.
            record("WRITEBLOCK", a.subspan(1));
            served().uploaded += rt::arg(a, 0).string();
            if (!served().writeReply.isNil()) return served().writeReply;
            // Without writeReply, the answer is the data's length, as if everything was written.
            return Usual(int32_t(rt::arg(a, 0).str().size()));
        });
}

}  // namespace

ServedFolder& served() {
    // A function-local static, built on the first call and shared by every object and test in the
    // process.
    static ServedFolder s;
    return s;
}

void resetServed(const std::string& root) {
    // Assigns a fresh ServedFolder, so the switches, calls, reads and uploads of the previous test
    // are cleared.
    served() = ServedFolder();
    served().root = root;
}

Usual makeServedFileSystem() {
    static std::once_flag once;
    // call_once registers the class before the first instance; later calls only create objects.
    std::call_once(once, define);
    return rt::CreateInstance(rt::Symbol("FOLDERFILESYSTEM"));
}

void jumpTicks(uint32_t ms) {
    // Jumps add up: 200 and then 300 leave the offset at 500.
    g_ticks += ms;
    os::setTickOffset(g_ticks);
}

void resetTicks() {
    g_ticks = 0;
    os::setTickOffset(0);
}

}  // namespace loadertest
