// Folder zorcdx/navigation: record movement, the seek shortcuts and keyed
// seeks, and the resolution of a child area's pending relation (a seek of the
// parent's key). Uses records/ and the folders below it.
//
// Record movement on a remote table: the skip, go-top, go-bottom, go-to and
// go-to-id methods, the positional questions (BOF, EOF, found, record number,
// record count, record information) and the two internal movers. A movement is
// served from the area's skip cache (the pipes' neighbour links), the skip
// window and the record cache when they can answer; otherwise one command
// (#SKIPFROM, #GOTO, #GOTOP, #GOBOTTOM) goes to the table object and its reply
// is applied. Every movement clears the found flag, and a landing served without
// the server gets the flags the server would give (BOF only where a rule says
// so, EOF past the last record). A skip back from the end of file into a view
// with nothing in it stands at both ends, as on the local driver. Methods of the driver's table; on the area's
// thread.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"

namespace zorcdx {

int zorBof(rdd::WorkArea* a, bool* result);
int zorEof(rdd::WorkArea* a, bool* result);
int zorFound(rdd::WorkArea* a, bool* result);
int zorGoBottom(rdd::WorkArea* a);
// A runtime error inside answers FAILURE.
int zorGoTo(rdd::WorkArea* a, uint32_t recno);
// A negative id is a go-top; with a local append pending only the record number is set.
int zorGoToId(rdd::WorkArea* a, const rt::Usual& id);
int zorGoTop(rdd::WorkArea* a);
int zorSkip(rdd::WorkArea* a, int32_t count);
int zorReccount(rdd::WorkArea* a, uint32_t* count);
// The value of _Zor_RecordInfo for the code; FALSE and FAILURE when a runtime error ended it.
int zorRecinfo(rdd::WorkArea* a, const rt::Usual& id, uint32_t code, rt::Usual* result);
int zorRecno(rdd::WorkArea* a, rt::Usual* result);

// Stands the area on record n (the caller applies the last reply afterwards):
// from the record cache, on the phantom record without a call for the record
// count + 1 when the skip cache holds entries or the table is empty, else with
// #GOTO. FALSE when the server refused.
bool _Zor_Goto(rdd::WorkArea* a, uint32_t recno);
// Reads the record the area stands on again (from the server once the caches
// dropped it) without moving: found and BOF stay, and so do the children of
// relations, as where the local driver reads nothing again. At end of file
// nothing is read. A refused read stands the area at end of file and raises.
int readRecordAgain(rdd::WorkArea* a);
// The phantom record (end of file) after going cold.
int _GotoPhantom(rdd::WorkArea* a);
// After a seek under a filter given as a block alone: a landing the block
// refuses goes on in the seek's direction to a record it shows, found when
// that record's key is the sought one; not found, a hard seek ends at end of
// file, as on the local driver. FAILURE when a movement failed.
int settleClientSeek(rdd::WorkArea* a, const rt::Usual& key, bool soft, bool last);

// A movement whose request the server did not answer, or refused: take()
// stands the area at end of file with nothing cached (positions, records,
// window), so that a loop waiting for the end of file ends; raise() then gives
// the program the call's error (a read error when there was none), as the
// local driver raises a read error. raise() runs outside guarded calls, whose
// error block would keep the error from the program.
struct MoveFailure {
    bool happened = false;
    const char* operation = "";
    rt::Usual error;
    void take(rdd::WorkArea* a, const char* op);
    int raise(rdd::WorkArea* a) const;  // FAILURE
};
// take() then raise(): for a movement outside guarded calls.
int failMove(rdd::WorkArea* a, const char* operation);
// A change of SET DELETED since the area last looked drops everything it
// cached of the visible records (positions, window, seek results) and makes
// the next go-top ask the server.
void followSetDeleted(rdd::WorkArea* a);

}  // namespace zorcdx
