// The record cipher of enciphered tables. A record of L bytes keeps byte 0 (the
// deletion flag) and its last 8 bytes (the __ROW_UID column, which Create puts
// last) in clear; bytes 1 to L-9 carry two layers: the table-key layer
// (PgCryptBA keyed with the table key) and over it the row-key layer (XorString
// with K = L x |row id|, wrapped to 32 bits). Writing applies the table-key layer
// first; reading removes the row-key layer first.
//
// Each area keeps one deciphered copy of its current record (LPDECRYPTEDREC); it
// is current while the area stays on that record and the DBF layer has not read
// the record into its buffer again (the record-load counter). The swaps put the
// clear record into the record buffer around the parent's reads and writes, and
// the ciphertext back afterwards.
//
// The functions work on the caller's buffers and the area's state; the one
// thread that works on an area calls them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lumcdx/driver/area_state.h"

namespace lumcdx::driver {

// This driver's form of the scrambler: in place on `length` bytes, keyed with
// the text's own bytes (an empty key scrambles with key byte 0). When data and
// key are both shorter than 2 bytes nothing changes and the lengths are traced.
// Answers the buffer.
uint8_t* PgCryptBA(uint8_t* buffer, size_t length, std::string_view key);

// Byte i XOR byte (i mod 4) of the key, little-endian; in place.
bool XorString(uint8_t* buffer, size_t length, uint32_t key);
struct XorJob {
    uint8_t* buffer;
    uint32_t length;
    uint32_t key;
};
bool XorStringThread(const XorJob* job);

// The runtime's Crypt over `length` bytes in place. Nothing of the driver calls it.
void __DCDATA(uint8_t* buffer, size_t length, std::string_view key);

// Sets the module encrypted flag; answers the previous value.
bool SetEncrypted(bool flag);
// Copies the module key into the area's LPENCKEY; TRUE when there is one.
bool __GETENCKEY(rdd::WorkArea* area);

// The row key of a record of `recordLength` bytes.
uint32_t rowKey(uint32_t recordLength, int64_t rowId);
// The row id an image holds in its __ROW_UID column (0 when blank or absent).
int64_t rowIdOf(const rdd::WorkArea* area, const LumArea& state, const uint8_t* image);
// The two layers on a whole record image of the area's length, in place.
void encipherImage(rdd::WorkArea* area, LumArea& state, uint8_t* image, int64_t rowId);
void decipherImage(rdd::WorkArea* area, LumArea& state, uint8_t* image, int64_t rowId);

// Enciphers the record buffer in place, from the deciphered copy when there is
// one; a row without an id stays in clear. Answers TRUE.
bool __EncryptRec(rdd::WorkArea* area);

// Makes or keeps the deciphered copy of the current record. NotNeeded: the row
// is in clear (no id) or the area is at the end of the file; there is no copy.
enum class Decrypt { Made, NotNeeded, Failed };
Decrypt __DecryptRec(rdd::WorkArea* area);

// What a swap took out of the record buffer.
struct SavedRecord {
    enum State { None, Saved, Failed };
    State state = None;
    std::vector<uint8_t> bytes;  // the ciphertext, when Saved
    bool failed() const { return state == Failed; }
};

// Before a write: makes the record hot and puts the clear record into the
// buffer (Saved), or leaves a clear row alone (None); Failed when the record
// cannot be made hot or deciphered.
SavedRecord __SwapBuffer1(rdd::WorkArea* area);
// After a write: the changed clear record goes to the copy; the saved
// ciphertext comes back, or without one the buffer is enciphered at once.
bool __SwapBuffer2(rdd::WorkArea* area, SavedRecord saved);
// Before a read: the clear record into the buffer (Saved), None for a clear
// row or the end of the file, Failed when the row cannot be deciphered.
SavedRecord __SwapRead1(rdd::WorkArea* area);
// After a read: the saved ciphertext back.
void __SwapRead2(rdd::WorkArea* area, SavedRecord saved);

// Puts the ciphertext back when it leaves scope, even when a BREAK passes.
class ReadSwap {
public:
    explicit ReadSwap(rdd::WorkArea* area) : area_(area), saved_(__SwapRead1(area)) {}
    ~ReadSwap() { __SwapRead2(area_, std::move(saved_)); }
    ReadSwap(const ReadSwap&) = delete;
    ReadSwap& operator=(const ReadSwap&) = delete;
    bool failed() const { return saved_.failed(); }

private:
    rdd::WorkArea* area_;
    SavedRecord saved_;
};

// The write-side pair: finish() runs __SwapBuffer2 (with the saved ciphertext,
// or re-enciphering at once); an unfinished swap finishes with the ciphertext.
class WriteSwap {
public:
    explicit WriteSwap(rdd::WorkArea* area) : area_(area), saved_(__SwapBuffer1(area)) {}
    ~WriteSwap() {
        if (!done_) finish(false);
    }
    WriteSwap(const WriteSwap&) = delete;
    WriteSwap& operator=(const WriteSwap&) = delete;
    bool failed() const { return saved_.failed(); }
    void finish(bool reencipherNow);

private:
    rdd::WorkArea* area_;
    SavedRecord saved_;
    bool done_ = false;
};

}  // namespace lumcdx::driver
