// The memo file of a DBF area: an FPT file, or the DBT file of dBase III and IV
// tables (as the table's version byte says): creating an FPT file, checking the
// header, reading and writing memos. Lengths and block numbers read from the
// file are checked against the file's size before use. Works on the area's memo
// handle (hMemo, uiMemoBlockSize) and header (its version byte); block
// allocation takes the memo file's allocation lock when the table is shared.
// Failures answer false with a reason; nothing throws.
#pragma once
#include <string>
#include <string_view>

#include "platform/rdd/core/work_area.h"

namespace rdd {

enum class MemoFormat { Fpt, Dbase3, Dbase4 };

// The memo file format a table of this DBF version uses.
MemoFormat memoFormatOf(uint8_t version);
// The extension of its memo file: ".FPT" or ".DBT".
std::string_view memoExtension(MemoFormat format);

// Creates (or empties) an FPT memo file with an empty header.
bool createMemoFile(std::string_view path, uint32_t blockSize, std::string* why);
// Reads and checks the header of the area's open memo file.
bool readMemoHeader(WorkArea* a, std::string* why);
// The memo at a block (0: none, the empty string).
bool readMemo(WorkArea* a, uint32_t block, std::string& out, std::string* why);
// Stores a memo in new blocks at the end of the file, never over the blocks of
// the value it replaces, which the record on disk names until the record
// itself is written (pack gives their room back). An empty value stores
// nothing and answers block 0. A dBase III memo cannot hold the byte 0x1A,
// which ends it.
bool writeMemo(WorkArea* a, std::string_view data, bool binary, uint32_t* block, std::string* why);
// Empties the memo file to its header (zap).
bool resetMemoFile(WorkArea* a, std::string* why);

}  // namespace rdd
