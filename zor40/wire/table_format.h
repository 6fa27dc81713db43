// The table protocol between the remote table driver and the engine server's
// table objects (#RDDSPACE, one per connection; #RDDSERVER2, one per open
// table), as named constants: the creation arguments, the init values, the
// navigation reply that every positioning command answers with, its record
// block in both forms, the skip window and the order description. Positions
// are 1-based; the constants are 0-based indexes into the arrays. Included by
// the driver's reply and open code and by the engine's table classes only.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zor40::table {

// {#NEW, #RDDSERVER2, args...}: the creation arguments.
inline constexpr size_t kCreateSource = 0;     // table name, query text or query-file request
inline constexpr size_t kCreateShared = 1;     // logic
inline constexpr size_t kCreateReadOnly = 2;   // logic
inline constexpr size_t kCreateDriver = 3;     // the driver the server serves the table through ("DBFCDX")
inline constexpr size_t kCreateRddInfo = 4;    // the client's driver setting 104, passed on unread
inline constexpr size_t kCreateArea = 5;       // the client's work-area number
inline constexpr size_t kCreateDeleted = 6;    // the client's SET DELETED: the object's own setting
inline constexpr size_t kCreateAlias = 7;      // symbol
inline constexpr size_t kCreateArgs = 8;

// Init values (element 1 of the creation's extras, or of the #_GETINITVALUES reply).
inline constexpr size_t kInitFields = 0;       // {{name, type letter, length, decimals}, ...}
inline constexpr size_t kInitFullPath = 2;     // text answered for Info 24
inline constexpr size_t kInitAnsi = 4;         // logic answered for Info 25
inline constexpr size_t kInitTableInfo = 5;    // number answered for Info 39
inline constexpr size_t kInitValues = 6;
inline constexpr size_t kFieldName = 0, kFieldType = 1, kFieldLength = 2, kFieldDecimals = 3, kFieldEntry = 4;

// Navigation reply.
inline constexpr size_t kReplyResult = 0;
inline constexpr size_t kReplyFlags = 1;       // kFlagEof | kFlagBof | kFlagDeleted
inline constexpr size_t kReplyRecno = 2;
inline constexpr size_t kReplyCount = 3;       // record count: the last record number
inline constexpr size_t kReplyPosition = 4;    // visible ordinal in the current order, 0 unknown
inline constexpr size_t kReplyOrder = 5;       // controlling order number, 0 natural
inline constexpr size_t kReplyBlock = 6;       // record block, possibly empty
inline constexpr size_t kReplyWindow = 7;      // skip window or NIL
inline constexpr size_t kReplyQueryRefresh = 8;
inline constexpr size_t kReplyLength = 8;      // a reply carries elements up to the window
inline constexpr uint32_t kFlagEof = 1, kFlagBof = 2, kFlagDeleted = 4;

// Record block, list form: one entry per record.
inline constexpr size_t kEntryFlags = 0;
inline constexpr size_t kEntryRecno = 1;
inline constexpr size_t kEntryData = 2;        // record data, below
inline constexpr size_t kEntryPosition = 4;
inline constexpr size_t kEntryNext = 5;        // position of the next visible record, 0 at the end
inline constexpr size_t kEntryPrevious = 6;    // position of the previous visible record, 0 at the start
inline constexpr size_t kEntryLength = 7;
inline constexpr size_t kEntryWithoutLinks = 5;

// Record data, and the single-record form of a block: {image, NIL, BLOB values}.
inline constexpr size_t kDataImage = 0;        // deletion byte, the DBF fields, one trailing blank
inline constexpr size_t kDataBlobs = 2;        // one value per memo or object field, in field order
inline constexpr size_t kDataLength = 3;

// Skip window: {{record number, key}, {record number, key}}, lowest key first.
inline constexpr size_t kWindowLow = 0, kWindowHigh = 1;
inline constexpr size_t kWindowRecno = 0, kWindowKey = 1;

// Order description ({#_ALLORDERINFO, n, bag}, {#_ALLORDERINFOCOMPLETE, bag}).
inline constexpr size_t kOrderNumber = 0;
inline constexpr size_t kOrderExpression = 1;  // empty: the description describes no order
inline constexpr size_t kOrderName = 2;
inline constexpr size_t kOrderIsCond = 3;      // logic answered for order info 45
inline constexpr size_t kOrderCount = 4;       // the table's number of orders
inline constexpr size_t kOrderCondition = 5;
inline constexpr size_t kOrderBag = 6;
inline constexpr size_t kOrderDescending = 7;
inline constexpr size_t kOrderCustom = 8;      // logic answered for order info 43
inline constexpr size_t kOrderFullPath = 9;
inline constexpr size_t kOrderScopeTop = 10;
inline constexpr size_t kOrderScopeBottom = 11;
inline constexpr size_t kOrderMinLength = 10;
inline constexpr size_t kOrderLength = 12;

// The record image is the DBF record (deletion byte first) and one trailing
// blank: 2 bytes more than the field lengths, field n at 1-based offset
// 2 + the lengths of the fields before it.
inline constexpr uint32_t kImageOverhead = 2;

}  // namespace zor40::table
