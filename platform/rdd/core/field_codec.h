// The xBase conversions between a DBF field's stored bytes and a value: C as
// stored (binary-safe, no trimming, no code-page change), N and F as right-aligned
// decimal text, D as "YYYYMMDD" (blanks for the empty date), L as "T" or "F",
// and the memo block pointer of M and O fields (10 ASCII digits, or 4 bytes
// little-endian in a field of length 4). Pure functions; thread-safe.
#pragma once
#include <cstdint>

#include "platform/rdd/core/work_area.h"

namespace rdd {

// The value of a non-memo field's bytes; a blank or unreadable N reads as 0, a
// blank or invalid D as the empty date. N and F values carry the field's length
// and decimals as their display width and decimals.
rt::Usual decodeField(const FieldDesc& field, const uint8_t* bytes);
// The date a D field's eight stored bytes hold: 0 (the empty date) for blanks
// and for anything that is no valid date.
int32_t dateFromBytes(const uint8_t* bytes);
// Writes the value into the field's bytes. Answers 0, or the generic error code
// (EG_DATATYPE for a value of the wrong kind, EG_DATAWIDTH for a number that does
// not fit) with the bytes left as they were.
int encodeField(const FieldDesc& field, const rt::Usual& value, uint8_t* bytes);
// The empty value of a field: 0, the empty date, FALSE, or spaces of the field's
// length ("" for a memo).
rt::Usual emptyValue(const FieldDesc& field);
// The stored length of a field ("C" fields longer than 255 keep the high byte in
// the decimals).
uint32_t storedLength(char type, uint8_t length, uint8_t decimals);

// Memo pointers: block number 0 means no memo.
uint32_t memoBlock(const FieldDesc& field, const uint8_t* bytes);
void setMemoBlock(const FieldDesc& field, uint32_t block, uint8_t* bytes);

}  // namespace rdd
