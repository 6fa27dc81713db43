// The xBase conversions between a DBF field's stored bytes and a value: C as
// stored (binary-safe, no trimming, no code-page change), N and F as right-aligned
// decimal text (an exponent is read too), D as "YYYYMMDD" (blanks for the empty
// date), L as "T" or "F", and the memo block pointer of M and O fields (10 ASCII
// digits, or 4 bytes little-endian in a field of length 4; dBase's B fields of 10
// bytes are memos too). Visual FoxPro's binary fields: I as an integer, Y
// (currency) as a number with 4 decimals, B (8 bytes) as a number, and T (date
// and time) as the text "YYYYMMDD HH:MM:SS" (the time rounded to the second;
// blanks when empty), which a date or such a text (seconds optional) writes back.
// Their empty bytes are zeros. Pure functions; thread-safe.
#pragma once
#include <cstddef>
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

// The length of a T field's text.
inline constexpr size_t kDateTimeTextLength = 17;
// Whether a field's empty bytes are zeros (a binary field, a memo pointer of 4
// bytes) rather than blanks.
bool hasBinaryBlank(const FieldDesc& field);

// Memo pointers: block number 0 means no memo.
uint32_t memoBlock(const FieldDesc& field, const uint8_t* bytes);
void setMemoBlock(const FieldDesc& field, uint32_t block, uint8_t* bytes);

}  // namespace rdd
