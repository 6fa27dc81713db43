// The DBF table file as common xBase tools write it, and the lock layout that
// processes sharing a table agree on. Only the DBF layer's reader and writer
// include this header.
//
//   header (32 bytes)  version, date of last update, record count, header and
//                      record length, reserved bytes, table flags, code page
//   field descriptors  32 bytes each, ended by 0x0D (and one 0x00 byte)
//   records            deletion flag (' ' or '*') then the fields' bytes
//   0x1A               after the last record
#pragma once
#include <cstdint>

namespace rdd::dbf {

// Header.
inline constexpr uint32_t kVersion = 0;          // 1 byte
inline constexpr uint8_t kVersionPlain = 0x03;   // no memo file
inline constexpr uint8_t kVersionFpt = 0xF5;     // with an FPT memo file
// Versions of other programs' tables that a header write keeps.
inline constexpr uint8_t kVersionDbase3Memo = 0x83;  // with a dBase III DBT memo file
inline constexpr uint8_t kVersionDbase4Memo = 0x8B;  // with a dBase IV DBT memo file
inline constexpr uint8_t kVersionDbase4SqlMemo = 0xCB;
inline constexpr uint32_t kUpdateYear = 1;       // 1 byte each: year - 1900, month, day
inline constexpr uint32_t kUpdateMonth = 2;
inline constexpr uint32_t kUpdateDay = 3;
inline constexpr uint32_t kRecordCount = 4;      // u32 little-endian
inline constexpr uint32_t kHeaderLength = 8;     // u16 little-endian: bytes before the first record
inline constexpr uint32_t kRecordLength = 10;    // u16 little-endian, the deletion flag included
// Bytes 16 to 22 belong to the local driver (row-id counter, encryption marks):
// every header write keeps them.
inline constexpr uint32_t kKeptFrom = 16;
inline constexpr uint32_t kKeptLength = 7;
inline constexpr uint32_t kTableFlags = 28;      // 0x01 production index, 0x02 memo
inline constexpr uint32_t kCodePage = 29;        // code-page mark
inline constexpr uint8_t kCodePageAnsi = 0x03;   // Windows ANSI (1252)
inline constexpr uint32_t kHeaderSize = 32;

// Field descriptor.
inline constexpr uint32_t kDescriptorSize = 32;
inline constexpr uint32_t kFieldName = 0;        // 11 bytes, zero-padded
inline constexpr uint32_t kFieldNameSize = 11;
inline constexpr uint32_t kFieldType = 11;       // type letter
inline constexpr uint32_t kFieldOffset = 12;     // u32, written 0
inline constexpr uint32_t kFieldLength = 16;     // 1 byte (C: low byte of the length)
inline constexpr uint32_t kFieldDecimals = 17;   // 1 byte (C: high byte of the length)
inline constexpr char kSystemColumn = '0';     // type of Visual FoxPro's _NullFlags
inline constexpr uint8_t kHeaderEnd = 0x0D;
inline constexpr uint32_t kHeaderTail = 2;       // 0x0D and one 0x00 byte

inline constexpr uint8_t kEndOfFile = 0x1A;
inline constexpr uint8_t kDeletedMark = '*';
inline constexpr uint8_t kActiveMark = ' ';

inline constexpr uint32_t kMaxRecordLength = 65535;
inline constexpr uint32_t kMaxFields = (65535 - kHeaderSize - kHeaderTail) / kDescriptorSize;

// Locks: all far above the data and never on bytes 16 to 19, which the local
// driver locks for its row-id counter.
inline constexpr uint64_t kLockBase = 0x40000000;
inline constexpr uint64_t kHeaderLockOffset = kLockBase;      // appends and header rewrites, 1 byte
inline constexpr uint64_t kFileLockOffset = kLockBase + 1;    // the whole table
inline constexpr uint64_t kFileLockLength = 0x3FFFFFFF;
inline uint64_t recordLockOffset(uint32_t recno) { return kLockBase + recno; }  // 1 byte
inline constexpr uint32_t kLockWaitMs = 30000;                 // header lock retries this long

}  // namespace rdd::dbf
