// Folder zorcdx/records: the current record of a remote area: its field values
// read and written, the record made hot and written back (commit, append,
// delete, recall), the area's list of locked records, and the relation entry
// points that every method calls first. Uses replies/, cache/, remote/ and
// driver/.
//
// The fields of a remote table's current record: read from the record buffer
// (the DBF texts at the offsets the open recorded) or from the record's BLOB
// block, written into them once the record is hot (going hot asks a shared
// table for the record's lock), whole record images, field values moved to and
// from files, and the record information codes. A write that the field cannot take
// (a value of another kind into a numeric field with decimals, a number wider
// than its field) leaves the field as it was and raises the runtime's data-type
// or data-width error. On the area's thread.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/rdd/core/work_area.h"
#include "zorcdx/driver/area_info.h"

namespace zorcdx {

int zorGetValue(rdd::WorkArea* a, uint32_t index, rt::Usual* result);
int zorPutValue(rdd::WorkArea* a, uint32_t index, const rt::Usual& value);
int zorGetRec(rdd::WorkArea* a, uint8_t** buffer);
int zorPutRec(rdd::WorkArea* a, const uint8_t* image);
// Makes the record hot before a change: a shared table needs the record or
// the file locked (else the runtime's unlocked error).
int zorGoHot(rdd::WorkArea* a);
// Record information: 1 deleted, 2 locked, 3 record size, 4 record number,
// 5 not hot, 6 a null pointer; NIL (and a driver log line) for other codes.
rt::Usual _Zor_RecordInfo(rdd::WorkArea* a, uint32_t code);
// The field's value as the whole content of a new file; FAILURE when the file
// cannot be written.
int zorGetValueFile(rdd::WorkArea* a, uint32_t index, std::string_view file);
// The file's whole content into the field; FAILURE (the field untouched) when
// the file cannot be read.
int zorPutValueFile(rdd::WorkArea* a, uint32_t index, std::string_view file);
// The value an item holds (items are values here: NIL stays NIL).
rt::Usual UsualCopyItem(const rt::Usual& item);
// The value of a memo or object field in the current BLOB block; NIL when the
// block holds none.
rt::Usual currentBlobValue(const AreaInfo& info, uint32_t index);

}  // namespace zorcdx
