// CobolServer: a text file of fixed-layout records of several record types, one
// record per line (class COBOLSERVER). Lines end in CR LF or a bare LF (as line-
// sequential writers leave them); a line longer than 10,240 bytes continues as the
// next record. The server numbers the lines as records, finds their starts through
// a line index built lazily while moving forward, hands the current line to the
// record type whose tag it carries (record_reader.h), writes a changed record back
// in place, never past its own line, and appends new records at the end. Moves
// stop at the true first and last record. A change that cannot be written back
// fails the move (or Commit) that tries it; once that failure has been answered,
// the next move drops the change with a trace and goes on. Close always closes
// the file: a change it cannot write is dropped and Close answers FALSE. After
// Close no call touches the file again. One thread uses a server at a time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/array.h"
#include "platform/runtime/object.h"
#include "textserver/text/file_window.h"

namespace textserver::cobol {

inline constexpr size_t kMaxLine = 10240;

class RecordReader;

class CobolServer : public rt::Object {
public:
    explicit CobolServer(const rt::ClassDef* cls) : rt::Object(cls) {}
    ~CobolServer() override;

    void init(const rt::Usual& file);
    void addRecTypeInfo(const rt::Usual& defs, const rt::Usual& typeTag, const rt::Usual& recordSize);
    bool open();
    bool create();
    bool close();

    bool skip(const rt::Usual& count);
    bool goTo(const rt::Usual& record);
    bool goBottom();
    bool stable();

    rt::Usual fieldGet(const rt::Usual& field);
    rt::Usual fieldPut(const rt::Usual& field, const rt::Usual& value);
    size_t fieldPos(const rt::Usual& name) const;
    size_t fCount() const;
    bool commit();
    bool checkPending();
    bool append(const rt::Usual& typeTag);

    rt::Array types;  // one CobolRecordReader per declared type
    rt::Usual fileSpec;
    int handle = 0;
    int32_t recNo = 1;
    int32_t recCount = -1;
    rt::Usual record;  // the current record's reader, NIL when no type matched
    bool eof = false;
    bool bof = false;

private:
    bool fileOpen() const { return handle > 0 && !closed_; }
    RecordReader* current() const;
    bool attach(int h);
    void indexTo(size_t n);
    bool writeBack();
    // Writes back a pending change before a move; drops one whose failure was
    // already answered (`method` names the move in the trace).
    bool settlePending(const char* method);
    void dropPending(const char* method);
    bool moveTo(long long target);
    std::string path() const;

    bool closed_ = false;
    bool commitFailed_ = false;  // the pending change failed its last write back
    FileWindow window_;
    std::vector<int64_t> starts_;
    int64_t scanPos_ = 0;
    std::string line_;  // the current record's line as the file holds it
};

void registerCobolServerClass();

}  // namespace textserver::cobol
