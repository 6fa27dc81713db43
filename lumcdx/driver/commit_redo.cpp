/*
 * Makes a multi-table commit recoverable through one redo file per table. Before the commit
 * touches a table, CommitRedo::prepare writes a "<table>.commit" file for each one. Every file
 * carries the same 16-byte id, the full table list, that table's rows as journal entries and a
 * hashed trailer, and each is synced. finish marks the files done and erases them. When a file is
 * found later, finishCutCommit holds every sibling file exclusively. A sibling that is missing,
 * incomplete, done or of another id drops the commit; otherwise each table's rows are rewritten in
 * an area of its own and the files are retired. Writer and Reader define the little-endian format
 * that both sides share.
 */
#include "lumcdx/driver/commit_redo.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "lumcdx/driver/area_state.h"
#include "lumcdx/driver/record_cipher.h"
#include "lumcdx/driver/row_id.h"
#include "lumcdx/driver/support.h"
#include "lumcdx/driver/transaction.h"
#include "platform/os/clock.h"
#include "platform/os/file_handles.h"
#include "platform/os/file_system.h"
#include "platform/os/guid.h"
#include "platform/os/path_map.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/lock_list.h"
#include "platform/rdd/core/workarea_functions.h"

namespace lumcdx::driver {
namespace {

// Header and trailer markers; readFile answers an incomplete file unless both match.
constexpr char kMagic[8] = {'L', 'U', 'M', 'C', 'O', 'M', 'I', 'T'};
constexpr char kTrailerMagic[8] = {'L', 'U', 'M', 'C', 'O', 'M', 'O', 'K'};
// Header layout: 8 marker bytes, a state byte at 8, a flags byte at 9, then the 16-byte id from
// 10, so the header takes 26 bytes.
constexpr size_t kStateOffset = 8;
constexpr size_t kFlagsOffset = 9;
constexpr size_t kIdOffset = 10;
constexpr size_t kIdSize = 16;
constexpr size_t kHeaderSize = kIdOffset + kIdSize;
// Trailer layout: 8 marker bytes, then the body length and the body hash as 8 bytes each.
constexpr size_t kTrailerSize = 24;
// State values. The hash is always taken with the state at kWritten, so markDone can change the
// byte in place without spoiling the check.
constexpr uint8_t kWritten = 0;
constexpr uint8_t kDone = 1;
constexpr uint8_t kEnciphered = 1;
// Row flag bits, which combine: 3 means deleted and appended.
constexpr uint8_t kRowDeleted = 1;
constexpr uint8_t kRowAppended = 2;
// The largest file read back: far above what a commit writes.
constexpr int64_t kMaxFileBytes = int64_t(1) << 31;
constexpr const char* kSuffix = ".commit";

// This thread's depth of cut-commit finishing, raised by Finishing; finishingCutCommit answers
// from it.
thread_local int finishing = 0;

void logLine(const std::string& what) { AddLog(rt::Usual("LUMCDX " + what)); }

// The FNV-1a step for each byte (xor, then multiply) gives the body checksum stored in the
// trailer.
uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

class Writer {
public:
    void u8(uint8_t v) { out.push_back(char(v)); }
    // Little-endian, lowest byte first: u32(0x01020304) appends 04 03 02 01.
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) out.push_back(char(v >> (8 * i)));
    }
    void bytes(std::string_view b) { out.append(b); }
    // Length-prefixed: a 4-byte length, then the bytes.
    void text(std::string_view t) {
        u32(uint32_t(t.size()));
        bytes(t);
    }
    std::string out;
};

// Reads what a Writer wrote; every length is checked against the bytes there are.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    uint8_t u8() { return uint8_t(take(1)[0]); }
    uint32_t u32() {
        const std::string_view b = take(4);
        uint32_t v = 0;
        // Rebuilds the little-endian value from the highest byte down.
        for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[size_t(i)]);
        return v;
    }
    uint64_t u64() {
        const std::string_view b = take(8);
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(b[size_t(i)]);
        return v;
    }
    std::string_view bytes(size_t n) { return take(n); }
    // The length is read first; a length beyond the remaining bytes fails the reader instead of
    // reading past the end.
    std::string_view text() { return take(u32()); }
    size_t left() const { return ok_ ? in_.size() - at_ : 0; }

private:
    std::string_view take(size_t n) {
        static const char zeros[8] = {};
        // After any failure every read fails and answers up to 8 zero bytes, so u8, u32 and u64
        // can still index the view. Callers check ok() once at the end.
        if (!ok_ || n > in_.size() - at_) {
            ok_ = false;
            return std::string_view(zeros, std::min<size_t>(n, sizeof zeros));
        }
        const std::string_view b = in_.substr(at_, n);
        at_ += n;
        return b;
    }
    std::string_view in_;
    size_t at_ = 0;
    bool ok_ = true;
};

// A journalled value as the file holds it; FALSE for a kind no field takes
// (its write fails at commit too, and is not tried again).
bool putValue(Writer& w, const rt::Usual& v) {
    // Each value is a kind byte and then its payload. Integer and Date take 4 bytes. Float takes
    // the double's 8 raw bytes plus width and decimals. Logic takes 1 byte, and String is
    // length-prefixed.
    switch (v.kind()) {
        case rt::Kind::Integer:
            w.u8(uint8_t(rt::Kind::Integer));
            // Stored as the 32-bit pattern; getValue turns it back into a signed int32.
            w.u32(uint32_t(v.asInt()));
            return true;
        case rt::Kind::Float: {
            w.u8(uint8_t(rt::Kind::Float));
            const double d = v.asDouble();
            uint64_t bits = 0;
            std::memcpy(&bits, &d, sizeof bits);
            w.u64(bits);
            w.u8(uint8_t(v.width()));
            w.u8(uint8_t(v.decimals()));
            return true;
        }
        case rt::Kind::Date:
            w.u8(uint8_t(rt::Kind::Date));
            w.u32(uint32_t(v.asDate()));
            return true;
        case rt::Kind::Logic:
            w.u8(uint8_t(rt::Kind::Logic));
            w.u8(v.asLogic() ? 1 : 0);
            return true;
        case rt::Kind::String:
            w.u8(uint8_t(rt::Kind::String));
            w.text(v.str());
            return true;
        default: return false;
    }
}

std::optional<rt::Usual> getValue(Reader& r) {
    // An unknown kind byte gives nullopt, which entriesOf reports as a row that cannot be read.
    switch (rt::Kind(r.u8())) {
        case rt::Kind::Integer: return rt::Usual(int32_t(r.u32()));
        case rt::Kind::Float: {
            const uint64_t bits = r.u64();
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            const int width = r.u8();
            const int decimals = r.u8();
            return rt::Usual::flt(d, width, decimals);
        }
        case rt::Kind::Date: return rt::Usual::date(int32_t(r.u32()));
        case rt::Kind::Logic: return rt::Usual(r.u8() != 0);
        case rt::Kind::String: return rt::Usual(r.text());
        default: return std::nullopt;
    }
}

// One table's part of a commit.
struct TablePart {
    rdd::WorkArea* area = nullptr;
    std::vector<const JournalEntry*> entries;
};

// Layout: the row count, then for each row its record number, a flags byte, a value count and the
// values. Each value is preceded by its 0-based field index.
std::string rowsOf(const TablePart& part) {
    Writer w;
    w.u32(uint32_t(part.entries.size()));
    for (const JournalEntry* e : part.entries) {
        w.u32(e->recno);
        w.u8(uint8_t((e->deleted ? kRowDeleted : 0) | (e->appended ? kRowAppended : 0)));
        Writer values;
        uint32_t count = 0;
        for (uint32_t i = 0; i < e->values.size(); ++i) {
            // NIL marks a field the entry leaves unchanged, so it is not stored.
            if (e->values[i].isNil()) continue;
            Writer one;
            one.u32(i);
            // Each value is built in its own writer, so a kind that putValue refuses leaves no
            // partial bytes. count only counts what was written.
            if (!putValue(one, e->values[i])) continue;
            values.bytes(one.out);
            ++count;
        }
        w.u32(count);
        w.bytes(values.out);
    }
    return w.out;
}

std::string fileBody(const std::string& id, const std::vector<std::string>& tables, const TablePart& part) {
    const LumArea* st = lumArea(part.area);
    // Rows are enciphered only when the area has encryption on and holds a non-empty key.
    const bool enciphered = st && st->LISENCRYPTED && !st->LPENCKEY.empty();
    Writer w;
    w.bytes(std::string_view(kMagic, sizeof kMagic));
    w.u8(kWritten);
    w.u8(enciphered ? kEnciphered : 0);
    w.bytes(id);
    w.u32(uint32_t(tables.size()));
    // Every file lists all the tables of the commit, so any one file leads to its siblings.
    for (const std::string& t : tables) w.text(t);
    // The field count lets a later finish refuse rows once the table's structure has changed.
    w.u32(part.area->uiFieldCount);
    std::string rows = rowsOf(part);
    // The rows of an enciphered table stay out of sight on disk too.
    if (enciphered) PgCryptBA(reinterpret_cast<uint8_t*>(rows.data()), rows.size(), st->LPENCKEY);
    w.text(rows);
    // The hash and the length cover the body only, taken before the trailer is appended.
    const uint64_t hash = fnv1a(reinterpret_cast<const uint8_t*>(w.out.data()), w.out.size());
    const uint64_t length = w.out.size();
    w.bytes(std::string_view(kTrailerMagic, sizeof kTrailerMagic));
    w.u64(length);
    w.u64(hash);
    return w.out;
}

// A redo file as read back.
struct RedoFile {
    // complete: every check passed and the body parsed with no bytes left over. done: the state
    // byte said done.
    bool complete = false;
    bool done = false;
    bool enciphered = false;
    std::string id;
    std::vector<std::string> tables;
    uint32_t fieldCount = 0;
    std::string rows;
};

// Any failed check answers with complete false, which finishCutCommit treats as a commit whose
// files were never fully written.
RedoFile readFile(int h) {
    RedoFile f;
    const int64_t size = os::FSize(h);
    // Too short to hold the 26-byte header and the 24-byte trailer, or above the 2 GiB cap.
    if (size < int64_t(kHeaderSize + kTrailerSize) || size > kMaxFileBytes) return f;
    std::string all(size_t(size), '\0');
    if (os::FReadAt(h, 0, all.data(), all.size()) != all.size()) return f;
    const size_t bodyLength = all.size() - kTrailerSize;
    Reader trailer(std::string_view(all).substr(bodyLength));
    // The trailer's length must equal the file size minus 24, so a file that was cut off or
    // extended fails here.
    if (trailer.bytes(8) != std::string_view(kTrailerMagic, 8) || trailer.u64() != bodyLength) return f;
    const uint64_t hash = trailer.u64();
    if (std::string_view(all).substr(0, 8) != std::string_view(kMagic, 8)) return f;
    // The done state is read, then the copy is reset to kWritten, because the hash was taken
    // before any markDone.
    f.done = all[kStateOffset] == char(kDone);
    all[kStateOffset] = char(kWritten);
    if (fnv1a(reinterpret_cast<const uint8_t*>(all.data()), bodyLength) != hash) return f;
    Reader r(std::string_view(all).substr(0, bodyLength));
    // Skips the 8 marker bytes and the state byte, so the flags byte is read next.
    r.bytes(kFlagsOffset);
    f.enciphered = (r.u8() & kEnciphered) != 0;
    f.id = std::string(r.bytes(kIdSize));
    const uint32_t tables = r.u32();
    for (uint32_t i = 0; i < tables && r.ok(); ++i) f.tables.emplace_back(r.text());
    f.fieldCount = r.u32();
    f.rows = std::string(r.text());
    // Complete only when every length fitted and nothing is left over.
    f.complete = r.ok() && r.left() == 0;
    return f;
}

// The rows of a file as journal entries of the area's table.
bool entriesOf(const RedoFile& f, rdd::WorkArea* a, std::vector<JournalEntry>& out, std::string& why) {
    std::string rows = f.rows;
    if (f.enciphered) {
        const LumArea* st = lumArea(a);
        if (!st || st->LPENCKEY.empty()) {
            why = "the table's key is not known";
            return false;
        }
        PgCryptBA(reinterpret_cast<uint8_t*>(rows.data()), rows.size(), st->LPENCKEY);
    }
    // A file written for 12 fields is refused by a table that now has 13.
    if (f.fieldCount != a->uiFieldCount) {
        why = "the table's fields changed";
        return false;
    }
    Reader r(rows);
    const uint32_t count = r.u32();
    for (uint32_t n = 0; n < count && r.ok(); ++n) {
        JournalEntry e;
        e.area = a->uiArea;
        e.table = a->symTable;
        e.recno = r.u32();
        const uint8_t flags = r.u8();
        e.deleted = (flags & kRowDeleted) != 0;
        e.appended = (flags & kRowAppended) != 0;
        // Fields absent from the file stay NIL, that is, unchanged.
        e.values.resize(a->uiFieldCount);
        const uint32_t values = r.u32();
        for (uint32_t k = 0; k < values && r.ok(); ++k) {
            const uint32_t field = r.u32();
            std::optional<rt::Usual> v = getValue(r);
            // A field index at or beyond the table's current field count is refused.
            if (!v || field >= e.values.size()) {
                why = "a row cannot be read";
                return false;
            }
            e.values[field] = *v;
        }
        out.push_back(std::move(e));
    }
    if (!r.ok() || r.left() != 0) {
        // For an enciphered file, a length mismatch here is reported as a key that does not
        // decipher the rows.
        why = f.enciphered ? "the rows do not decipher with the table's key" : "a row cannot be read";
        return false;
    }
    return true;
}

// Rewrites only the state byte; the trailer's hash still checks, because readFile hashes with that
// byte reset.
void markDone(int h) {
    const uint8_t done = kDone;
    os::FWriteAt(h, kStateOffset, &done, 1);
}

// A file held by this thread: open alone (nobody else has it open), closed at the end.
class Held {
public:
    explicit Held(std::string path) : path_(std::move(path)) {
        // A failed exclusive open leaves the handle at 0, which callers read as the file being
        // held elsewhere or gone.
        handle_ = os::FOpen(path_, os::FO_READWRITE | os::FO_EXCLUSIVE);
        if (handle_ == os::F_ERROR) handle_ = 0;
    }
    ~Held() { close(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    int handle() const { return handle_; }
    const std::string& path() const { return path_; }
    void close() {
        if (handle_ > 0) os::FClose(handle_);
        handle_ = 0;
    }
    // Done and gone.
    void retire() {
        // The file is marked done before it is erased, so one that cannot be erased reads as done
        // later and is dropped, not replayed.
        if (handle_ > 0) markDone(handle_);
        close();
        os::FErase(path_);
    }

private:
    std::string path_;
    int handle_ = 0;
};

// A row lock of the finishing area, waited for as the row-id counter is.
bool lockRowWaiting(rdd::WorkArea* a, uint32_t recno) {
    // Retries the parent's multiple lock every millisecond until counterWaitMs has passed since
    // start.
    const uint32_t start = os::GetTickCount(), wait = counterWaitMs();
    for (;;) {
        rdd::DbLockInfo info;
        info.itmRecID = rt::Usual(int32_t(recno));
        info.uiMethod = rdd::DBLM_MULTIPLE;
        // Success also needs fResult, meaning the lock was actually granted.
        if (parent<rdd::Slot::Lock>(a, &info) == rdd::SUCCESS && info.fResult) return true;
        if (os::tickElapsed(start, wait, os::GetTickCount())) return false;
        os::Sleep(1);
    }
}

// A free area number kept for one finisher from its pick to its close: an
// area counts as in use only once its open ends, and two threads finishing
// cut commits at once would otherwise pick the same one.
class PickedArea {
public:
    explicit PickedArea(uint32_t busyArea) {
        std::lock_guard lk(mu());
        // Picks the lowest number that is not the caller's busy area, not open, and not picked by
        // another finisher. It stays 0 when none is free.
        for (uint32_t n = 1; n <= rdd::kMaxAreas && number_ == 0; ++n)
            if (n != busyArea && !rdd::workingArea(n) && !picked().count(n)) number_ = n;
        if (number_) picked().insert(number_);
    }
    ~PickedArea() {
        std::lock_guard lk(mu());
        // With nothing picked this erases 0, which is never inserted.
        picked().erase(number_);
    }
    PickedArea(const PickedArea&) = delete;
    PickedArea& operator=(const PickedArea&) = delete;
    uint32_t number() const { return number_; }

private:
    static std::mutex& mu() {
        static std::mutex m;
        return m;
    }
    static std::set<uint32_t>& picked() {
        static std::set<uint32_t> s;
        return s;
    }
    uint32_t number_ = 0;
};

// Writes a cut commit's rows of one table, in an area of its own.
bool writeTable(const std::string& table, const RedoFile& f, uint32_t busyArea, std::string& why) {
    // Holds the picked number until the return, covering the open, the writes and the close.
    const PickedArea pick(busyArea);
    const uint32_t number = pick.number();
    if (number == 0) {
        why = "no work area is left to open " + table;
        return false;
    }
    // DbUseArea and DbCloseArea act on the selected area, so the picked one is selected first.
    rdd::AreaSelection selected(number);
    bool opened = false;
    trapped([&] {
        // A failure inside the open leaves opened false. The alias carries the area number, so two
        // finishers never share an alias.
        opened = rdd::DbUseArea(false, "LUMCDX", table, "LUMCOMMIT" + std::to_string(number), true, false);
    });
    if (!opened) {
        why = "cannot open " + table;
        return false;
    }
    // Closes the area on every return from here on, including the failures below.
    struct Close {
        ~Close() {
            trapped([] { rdd::DbCloseArea(); });
        }
    } close;
    rdd::WorkArea* a = rdd::areaRecord(number);
    std::vector<JournalEntry> entries;
    if (!entriesOf(f, a, entries, why)) {
        why += ": " + table;
        return false;
    }
    // Every row is locked before any row is written; a row this area already has locked is not
    // locked again.
    for (const JournalEntry& e : entries)
        if (!rdd::isRecordLocked(a, e.recno) && !lockRowWaiting(a, e.recno)) {
            why = "cannot lock record " + std::to_string(e.recno) + " of " + table;
            // Nothing has been written yet, so the locks are dropped and the table is left as it
            // was.
            parent<rdd::Slot::Unlock>(a, rt::Usual());
            return false;
        }
    bool ok = true;
    // Writing goes on after a failed row; ok records that any row failed.
    for (const JournalEntry& e : entries) ok = writeJournalEntry(a, e) && ok;
    bool flushed = false;
    // Flushed before the caller retires the redo files, so the rows reach the table first.
    trapped([&] { flushed = rdd::dispatch<rdd::Slot::Flush>(a) == rdd::SUCCESS; });
    parent<rdd::Slot::Unlock>(a, rt::Usual());
    if (!ok || !flushed) why = "cannot write the rows of " + table;
    return ok && flushed;
}

class Finishing {
public:
    // fresh_ is declared before bound_, so the fresh journal exists when it is bound and outlives
    // the binding. The count drops in the destructor body, before the binding ends.
    Finishing() : bound_(fresh_) { ++finishing; }
    ~Finishing() { --finishing; }
    Finishing(const Finishing&) = delete;
    Finishing& operator=(const Finishing&) = delete;

private:
    // The rows are written outside any transaction of the thread.
    Journal fresh_;
    JournalBinding bound_;
};

}  // namespace

// "C:\DATA\SALES.DBF" gives "C:\DATA\SALES.DBF.commit".
std::string commitRedoPath(const std::string& tableFile) { return tableFile + kSuffix; }

// Maps the text through the OS layer, makes it absolute and normalises it, so different spellings
// of one table give one redo path. If absolute fails, the mapped text is normalised as it is.
std::string systemTablePath(std::string_view text) {
    const std::string mapped = os::mapPath(text);
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(mapped, ec);
    return (ec ? std::filesystem::path(mapped) : p).lexically_normal().string();
}

bool finishingCutCommit() { return finishing > 0; }

CommitRedo::~CommitRedo() { finish(); }

// Answers false when a file cannot be made or written. Files made so far stay in files_, so
// finish, which the destructor also calls, marks them done and erases them.
bool CommitRedo::prepare(const std::vector<JournalEntry>& entries) {
    std::map<std::string, TablePart> parts;
    // Each area's path is made once, not once per row.
    std::map<uint32_t, TablePart*> partOfArea;
    for (const JournalEntry& e : entries) {
        // Entries with area 0, or whose area cannot be found, get no redo file.
        if (e.area == 0) continue;
        rdd::WorkArea* a = entryArea(e);
        if (!a) continue;
        // Areas open on the same table share one part, keyed by the system path; the first area
        // seen supplies the key and the field count.
        TablePart*& known = partOfArea[e.area];
        if (!known) known = &parts[systemTablePath(tablePathOf(a))];
        if (!known->area) known->area = a;
        known->entries.push_back(&e);
    }
    // No table to protect, so no file is written.
    if (parts.empty()) return true;
    os::GUID guid{};
    os::CoCreateGuid(guid);
    std::string id(kIdSize, '\0');
    // The GUID's raw bytes become the 16-byte id shared by every file of this commit.
    std::memcpy(id.data(), &guid, std::min(sizeof guid, kIdSize));
    std::vector<std::string> tables;
    for (const auto& [table, part] : parts) tables.push_back(table);
    // One deadline covers the waiting on all the tables.
    const uint32_t start = os::GetTickCount(), wait = counterWaitMs();
    // In the order of the tables' names, so that two commits never wait for each other.
    for (const auto& [table, part] : parts) {
        const std::string path = commitRedoPath(table);
        int h = os::F_ERROR;
        for (;;) {
            h = os::FCreateNew(path);
            // FCreateNew fails when the file exists. A failure with no file present is a plain
            // error and stops the loop.
            if (h != os::F_ERROR || !os::fileExists(path)) break;
            // Another commit's: a living one finishes it; one cut short is finished now.
            const CutCommit before = finishCutCommit(table, part.area->uiArea);
            // Stops when the earlier commit's finish failed or the wait ran out. After Dropped,
            // Finished or None the create is tried again at once; after Busy, 1 ms later.
            if (before == CutCommit::Failed || os::tickElapsed(start, wait, os::GetTickCount())) break;
            if (before == CutCommit::Busy) os::Sleep(1);
        }
        if (h == os::F_ERROR) {
            logLine("commit cannot make its redo file " + path);
            return false;
        }
        // Recorded before the write, so finish erases the file even when the write below fails.
        files_.push_back({path, h});
        const std::string body = fileBody(id, tables, part);
        // Synced before any table is touched; still under its name (an open
        // that found it in the moment before it was held may have taken it).
        if (os::FWriteAt(h, 0, body.data(), body.size()) != body.size() || !os::FCommit(h) ||
            !os::handleNamedBy(h, path)) {
            logLine("commit cannot write its redo file " + path);
            return false;
        }
    }
    return true;
}

void CommitRedo::finish() {
    // Each file is marked done before it is closed and erased, so one that cannot be erased is
    // later dropped, not replayed. A second call finds files_ empty.
    for (File& f : files_) {
        if (f.handle > 0) {
            markDone(f.handle);
            os::FClose(f.handle);
            f.handle = 0;
        }
        os::FErase(f.path);
    }
    files_.clear();
}

CutCommit finishCutCommit(const std::string& tableFile, uint32_t busyArea, std::string* whyOut) {
    const std::string path = commitRedoPath(tableFile);
    // No redo file, so no commit was cut short on this table.
    if (!os::fileExists(path)) return CutCommit::None;
    std::string why;
    auto failed = [&](const std::string& text) {
        logLine("a commit cut short cannot be finished (" + text + "); its redo file stays: " + path);
        if (whyOut) *whyOut = text;
        return CutCommit::Failed;
    };
    auto own = std::make_unique<Held>(path);
    // Either someone else holds the file (Busy) or it vanished between the two checks (None).
    if (own->handle() == 0) return os::fileExists(path) ? CutCommit::Busy : CutCommit::None;
    const RedoFile mine = readFile(own->handle());
    // An incomplete file means prepare never finished, so no table was touched; a done file means
    // the commit went through. Either way the file is retired.
    if (!mine.complete || mine.done) {
        own->retire();
        return CutCommit::Dropped;
    }
    // Every table's file, held; a table whose file is gone, incomplete, done or
    // of another commit says that no table was written, or every one was.
    std::vector<std::unique_ptr<Held>> held;
    std::vector<RedoFile> files;
    bool dropped = false;
    // The set sorts the names and removes duplicates, so files are held in the same name order
    // that prepare creates them in.
    std::set<std::string> tables(mine.tables.begin(), mine.tables.end());
    // A file that does not list its own table cannot belong to a commit of that table, so it is
    // dropped.
    if (!tables.count(tableFile)) dropped = true;
    for (const std::string& table : tables) {
        if (dropped) break;
        if (table == tableFile) {
            held.push_back(std::move(own));
            files.push_back(mine);
            continue;
        }
        auto other = std::make_unique<Held>(commitRedoPath(table));
        if (other->handle() == 0) {
            // A sibling held elsewhere makes the whole finish Busy; the files held so far close as
            // their Held objects go out of scope.
            if (os::fileExists(other->path())) return CutCommit::Busy;
            dropped = true;
            break;
        }
        RedoFile f = readFile(other->handle());
        // A sibling that is missing, incomplete, done or of another id means the commit either
        // never reached its tables or completed, so nothing is replayed.
        if (!f.complete || f.done || f.id != mine.id) {
            dropped = true;
            break;
        }
        held.push_back(std::move(other));
        files.push_back(std::move(f));
    }
    if (dropped) {
        // own is null once it has been moved into held, hence both the check and the search. Only
        // this table's file is retired; each sibling is closed and left for its own table's
        // finish.
        if (own) own->retire();
        for (auto& h : held)
            if (h->path() == path) h->retire();
        return CutCommit::Dropped;
    }
    {
        // The writes go through a fresh journal, not through a transaction the thread may have
        // open.
        const Finishing finishingNow;
        for (size_t i = 0; i < files.size(); ++i) {
            // Strips ".commit" to get the table path back.
            const std::string table = held[i]->path().substr(0, held[i]->path().size() - std::strlen(kSuffix));
            // On failure every file stays undone, so a later finish replays the whole commit,
            // including rows already written now.
            if (!writeTable(table, files[i], busyArea, why)) return failed(why);
        }
    }
    // Files are retired only after every table is written, so a stop midway leaves them all for a
    // full replay.
    for (auto& h : held) h->retire();
    logLine("a commit cut short was finished: " + path);
    return CutCommit::Finished;
}

}  // namespace lumcdx::driver
