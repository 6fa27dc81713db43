/*
 * Serves a text file as numbered records, one per line, through a FileWindow over the open handle.
 * attach resets the position state, and every move goes settlePending → moveTo → indexTo → stable.
 * stable reads the current line into line_ and hands it to the first matching RecordReader in
 * types. fieldPut changes that reader's copy and marks it pending, and commit/writeBack puts it
 * back in place. starts_, scanPos_ and recCount form a line index grown only forward; recCount
 * stays -1 until the scan reaches the file's end.
 */
#include "textserver/cobol/cobol_server.h"

#include "platform/os/file_handles.h"
#include "platform/os/file_name_object.h"
#include "platform/runtime/convert.h"
#include "textserver/cobol/record_reader.h"
#include "textserver/text/physical_line.h"
#include "textserver/textserver.h"

namespace textserver::cobol {
namespace {

using rt::Usual;

// Caps at INT32_MAX so the record number fits recNo; moveTo has already raised any target below 1
// to 1.
int32_t clampRecord(long long n) { return n > INT32_MAX ? INT32_MAX : int32_t(n); }

}  // namespace

CobolServer::~CobolServer() {
    if (fileOpen()) os::FClose(handle);
}

RecordReader* CobolServer::current() const { return recordReaderOf(record); }

std::string CobolServer::path() const {
    return fileSpec.isObject() ? rt::asStringText(rt::IVarGet(fileSpec, rt::Symbol("FULLPATH"))) : std::string();
}

void CobolServer::init(const Usual& file) {
    types = rt::Array();
    std::string text = file.isObject() ? rt::asStringText(rt::IVarGet(file, rt::Symbol("FULLPATH")))
                                       : (file.isString() ? file.string() : std::string());
    fileSpec = Usual(os::makeFileSpec(text));
    starts_.clear();
    recCount = -1;
}

void CobolServer::addRecTypeInfo(const Usual& defs, const Usual& typeTag, const Usual& recordSize) {
    registerRecordReaderClass();
    Usual a[3] = {defs, typeTag, recordSize};
    types.push_back(rt::CreateInstance(rt::Symbol(kRecordReaderClass), a));
}

// Fails on a network error, F_ERROR or 0, closing only a positive handle. On success it resets the
// index and position to record 1, with the count unknown.
bool CobolServer::attach(int h) {
    // An earlier file goes first; a failed open leaves no file at all.
    if (fileOpen()) os::FClose(handle);
    if (os::NetErr() || h == os::F_ERROR || h == 0) {
        if (h > 0) os::FClose(h);
        handle = 0;
        return false;
    }
    handle = h;
    closed_ = false;
    window_.attach(h, os::FSize(h));
    starts_.clear();
    scanPos_ = 0;
    recNo = 1;
    recCount = -1;
    record = Usual();
    line_.clear();
    eof = false;
    bof = false;
    return true;
}

bool CobolServer::open() {
    // Without a record type no line could be read as a record.
    if (types.empty()) return false;
    // moveTo(1) loads the first record, or marks an empty file EOF.
    if (!attach(os::FOpen(path(), os::FO_READWRITE))) return false;
    moveTo(1);
    return true;
}

bool CobolServer::create() {
    if (!attach(os::FCreate(path()))) return false;
    // A new file is known to be empty, so no scan is needed and no record is loaded.
    recCount = 0;
    eof = true;
    return true;
}

bool CobolServer::close() {
    if (!fileOpen()) return false;
    // The file is closed whatever happens to a pending change.
    RecordReader* r = current();
    // kept is TRUE when there is no reader, nothing pending, or the commit succeeded. closed_ is
    // set even when it failed, so no later call touches the handle.
    const bool kept = !r || !r->writePending || commit();
    if (!kept) dropPending("CLOSE");
    closed_ = true;
    window_.detach();
    return os::FClose(handle) && kept;
}

// reported is read before commit, since commit overwrites commitFailed_. The first failed
// write-back fails the move and sets the flag. The next move with the flag set tries once more,
// then drops the change and moves on.
bool CobolServer::settlePending(const char* method) {
    RecordReader* r = current();
    if (!r || !r->writePending) return true;
    const bool reported = commitFailed_;
    if (commit()) return true;
    if (!reported) return false;
    dropPending(method);
    return true;
}

void CobolServer::dropPending(const char* method) {
    XQOut(Usual(std::string("COBOLSERVER:") + method + " change to record " + std::to_string(recNo) + " dropped"));
    // set reloads the line as the file holds it and clears writePending.
    if (RecordReader* r = current()) r->set(Usual(line_));
    commitFailed_ = false;
}

// Records one start per physical line (LF end, at most kMaxLine bytes) until n starts are known or
// the end is reached. Example: a 3-line file with n = SIZE_MAX gives 3 starts and recCount 3. An
// empty file gives recCount 0 with no starts. Once recCount >= 0 the loop never runs again.
void CobolServer::indexTo(size_t n) {
    while (recCount < 0 && starts_.size() < n) {
        if (scanPos_ >= window_.size()) {
            recCount = int32_t(starts_.size());
            break;
        }
        starts_.push_back(scanPos_);
        scanPos_ = readPhysicalLine(window_, scanPos_, LineEnd::Lf, kMaxLine).next;
        if (scanPos_ >= window_.size()) recCount = int32_t(starts_.size());
    }
}

bool CobolServer::moveTo(long long target) {
    if (target < 1) {
        target = 1;
        bof = true;
    } else {
        bof = false;
    }
    // Scans only as far as the target, so a move near the start costs no full scan.
    indexTo(size_t(clampRecord(target)));
    // Example: 5 records, skip 10 from record 3: target 13 becomes record 5 with EOF set. An empty
    // file stays at record 1.
    if (recCount >= 0 && target > recCount) {
        target = recCount > 0 ? recCount : 1;
        eof = true;
    } else {
        eof = false;
    }
    recNo = clampRecord(target);
    return stable();
}

bool CobolServer::stable() {
    // A pending change that cannot be committed fails the refresh before any line is read.
    if (!fileOpen() || !checkPending()) return false;
    indexTo(size_t(recNo));
    if (recNo < 1 || size_t(recNo) > starts_.size()) {
        // An empty file: no record at all.
        record = Usual();
        line_.clear();
        eof = true;
        return true;
    }
    // Where the next record starts, once known, is where this line ends: a record
    // visited again costs at most one read, whichever way the server moves.
    const int64_t from = starts_[size_t(recNo) - 1];
    // The next start, when already indexed, bounds the read; -1 reads up to the line end.
    const int64_t to = size_t(recNo) < starts_.size() ? starts_[size_t(recNo)] : -1;
    if (to >= 0) window_.hold(from, to);
    PhysicalLine line = readPhysicalLine(window_, from, LineEnd::Lf, kMaxLine, TextUnits::Bytes, to);
    line_.assign(line.content);
    // Reaching the file's end while reading this line fixes the count at this record.
    if (line.next >= window_.size()) recCount = recNo;
    else eof = false;
    record = Usual();
    commitFailed_ = false;
    for (const Usual& t : types) {
        RecordReader* r = recordReaderOf(t);
        // A single type takes every line without a test; otherwise the first reader whose first
        // field equals its tag wins. A line no type claims is traced and leaves record NIL.
        if (r && (types.size() == 1 || r->test(line_))) {
            r->set(Usual(line_));
            record = t;
            break;
        }
    }
    if (record.isNil()) XQOut(Usual(line_));
    return true;
}

bool CobolServer::skip(const Usual& count) {
    if (!fileOpen() || !settlePending("SKIP")) return false;
    // A non-numeric count skips 1. A skip that goes before the first record lands on record 1 with
    // BOF set.
    long long n = count.isNumeric() ? count.toInt64() : 1;
    return moveTo((long long)recNo + n);
}

bool CobolServer::goTo(const Usual& target) {
    if (!fileOpen() || !settlePending("GOTO")) return false;
    // A non-numeric target becomes 0, which moveTo turns into record 1 with BOF.
    return moveTo(target.isNumeric() ? target.toInt64() : 0);
}

bool CobolServer::goBottom() {
    if (!fileOpen() || !settlePending("GOBOTTOM")) return false;
    // The whole file is indexed so recCount is the true last record. An empty file keeps the EOF
    // that stable set.
    indexTo(SIZE_MAX);
    bool ok = moveTo(recCount > 0 ? recCount : 1);
    if (recCount > 0) eof = false;
    return ok;
}

Usual CobolServer::fieldGet(const Usual& field) {
    RecordReader* r = current();
    if (!r) return Usual();
    // A negative number becomes 0. A name unknown to the current type gives 0 too, and 0 answers
    // NIL.
    size_t n = field.isNumeric() ? size_t(field.toInt64() < 0 ? 0 : field.toInt64()) : r->fieldPos(field);
    return n == 0 ? Usual() : r->readValue(n);
}

Usual CobolServer::fieldPut(const Usual& field, const Usual& value) {
    // No record type or no such field: nothing is written, NIL.
    RecordReader* r = current();
    if (!r) return Usual();
    size_t n = field.isNumeric() ? size_t(field.toInt64() < 0 ? 0 : field.toInt64()) : r->fieldPos(field);
    if (n == 0) return Usual();
    const bool written = r->writeValue(n, value);
    // A new change has its own failure to report before a move may drop it.
    if (written) commitFailed_ = false;
    return writeAnswer(written);
}

size_t CobolServer::fieldPos(const Usual& name) const {
    RecordReader* r = current();
    return r ? r->fieldPos(name) : 0;
}

size_t CobolServer::fCount() const {
    RecordReader* r = current();
    return r ? r->defs.size() : 0;
}

bool CobolServer::commit() {
    const bool ok = writeBack();
    // settlePending reads this flag to tell an answered failure from a new one.
    commitFailed_ = !ok;
    return ok;
}

bool CobolServer::writeBack() {
    RecordReader* r = current();
    // Fails when no file or reader is current, or when the record number lies outside the index.
    if (!fileOpen() || !r || recNo < 1 || size_t(recNo) > starts_.size()) return false;
    const std::string& rec = r->record;
    const size_t size = size_t(r->recordSize);
    // In place only: the whole record when the line holds it, else up to the line's
    // end when what lies beyond it is blank (a line-sequential writer dropped it).
    size_t n = size;
    // Example: recordSize 80 and a 72-byte line. Bytes 72..79 of the record must be blanks, and
    // then 72 bytes are written; any other byte there refuses the commit.
    if (line_.size() < size) {
        for (size_t i = line_.size(); i < size && i < rec.size(); ++i)
            if (rec[i] != ' ') {
                XQOut(Usual("COBOLSERVER:COMMIT record " + std::to_string(recNo) + " longer than its line"));
                return false;
            }
        n = line_.size();
    }
    std::string bytes = rec.substr(0, n);
    // A record shorter than n is padded with blanks so the line keeps its length.
    bytes.resize(n, ' ');
    for (size_t i = 0; i < n; ++i)
        if ((bytes[i] == '\n' || bytes[i] == '\r') && (i >= line_.size() || line_[i] != bytes[i])) {
            XQOut(Usual("COBOLSERVER:COMMIT line break in record " + std::to_string(recNo)));
            return false;
        }
    if (os::FWriteAt(handle, starts_[size_t(recNo) - 1], bytes.data(), n) != n) {
        XQOut(Usual("COBOLSERVER:COMMIT write err " + std::to_string(recNo)));
        return false;
    }
    // The window and line_ take the new bytes, so the next read sees them without going back to
    // the file.
    window_.patch(starts_[size_t(recNo) - 1], bytes);
    line_.replace(0, n, bytes);
    r->writePending = false;
    return true;
}

bool CobolServer::checkPending() {
    RecordReader* r = current();
    return !r || !r->writePending || commit();
}

bool CobolServer::append(const Usual& typeTag) {
    if (typeTag.isNil() || !fileOpen() || !settlePending("APPEND")) return false;
    Usual found;
    // A non-string tag is turned into text. An empty tag takes the first reader; otherwise the
    // first reader whose test accepts the tag is used.
    std::string tag = typeTag.isString() ? typeTag.string() : rt::asStringText(typeTag);
    for (const Usual& t : types) {
        RecordReader* r = recordReaderOf(t);
        if (r && (tag.empty() || r->test(tag))) {
            found = t;
            break;
        }
    }
    RecordReader* r = recordReaderOf(found);
    if (!r) {
        XQOut(Usual(tag));
        return false;
    }
    indexTo(SIZE_MAX);
    int64_t end = window_.size();
    std::string bytes;
    // The last line gets its line end first, so that the new record stays a line of its own.
    if (end > 0) {
        std::string_view last = window_.view(end - 1, 1);
        // Example: a file ending in "ABC" gets "\r\n" first, and one ending in a bare CR gets
        // "\n", so the new record starts a line of its own.
        if (last.empty() || last[0] != '\n') bytes = (!last.empty() && last[0] == '\r') ? "\n" : "\r\n";
    }
    const int64_t start = end + int64_t(bytes.size());
    // A NIL text gives recordSize blanks as the new record.
    r->set(Usual());
    bytes += r->record;
    bytes += "\r\n";
    if (os::FWriteAt(handle, end, bytes.data(), bytes.size()) != bytes.size()) {
        // A failed write cuts the file back to its old length and the window with it.
        os::FChSize(handle, end);
        window_.setSize(end);
        XQOut(Usual("COBOLSERVER:APPEND write err"));
        return false;
    }
    window_.setSize(end + int64_t(bytes.size()));
    // The new line becomes the last indexed record and the current one, so no rescan is needed.
    starts_.push_back(start);
    scanPos_ = window_.size();
    recCount = int32_t(starts_.size());
    recNo = recCount;
    eof = false;
    bof = false;
    record = found;
    line_ = r->record;
    // Writing the tag into field 1 leaves the record pending, so the tag reaches the file on the
    // next commit or move.
    if (!tag.empty()) r->writeValue(1, Usual(tag));
    return true;
}

}  // namespace textserver::cobol
