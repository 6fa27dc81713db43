/*
 * Enciphers and deciphers record images of encrypted tables, and swaps clear and enciphered bytes
 * in the record buffer around the parent's reads and writes. encipherImage and decipherImage apply
 * the table-key layer, whose keystream is cached in LumArea, and the row-key XOR over the region
 * between the deletion flag and the clear tail. __DecryptRec builds one deciphered copy per area,
 * which stays usable while copyIsCurrent holds. The swap functions put that copy into the buffer,
 * then restore or re-encipher the buffer afterwards. They must be called in pairs, which ReadSwap
 * and WriteSwap do from construction to destruction.
 */
#include "lumcdx/driver/record_cipher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/support.h"
#include "platform/rdd/core/field_codec.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/crypt.h"
#include "zor40/wire/pg_crypt.h"

namespace lumcdx::driver {
namespace {

constexpr uint32_t kClearTail = 8;   // the __ROW_UID column at the end of the record
constexpr uint8_t kNoKeyByte = 0;    // the key byte an empty key scrambles with

// An empty key yields a pointer to kNoKeyByte, so the scrambler always gets a valid pointer, while
// key.size() stays 0.
const uint8_t* keyBytes(std::string_view key) {
    return key.empty() ? &kNoKeyByte : reinterpret_cast<const uint8_t*>(key.data());
}

void traceUnchanged(size_t keyLength, size_t dataLength) {
    traceText("PGCRYPTBA");
    traceWith([&] { return "nKLen " + std::to_string(keyLength); });
    traceWith([&] { return "nSLen " + std::to_string(dataLength); });
}

// The table-key layer over `n` bytes. The stream depends on the key and the
// position only, so the area keeps it for its record length.
void tableKeyLayer(LumArea& st, uint8_t* bytes, size_t n) {
    const std::string& key = st.LPENCKEY;
    // Example: a 1-byte region with an empty key is left unchanged, and only the lengths are
    // traced.
    if (n < 2 && key.size() < 2) {
        traceUnchanged(key.size(), n);
        return;
    }
    // The stream is rebuilt only when the length or the key differs from the cached one, for
    // example after __GETENCKEY puts a new key into LPENCKEY.
    if (st.keystream.size() != n || st.keystreamKey != key) {
        st.keystream.assign(n, 0);
        zor40::pgcrypt::apply(st.keystream.data(), n, keyBytes(key), key.size(), st.keystream.data());
        st.keystreamKey = key;
    }
    const uint8_t* ks = st.keystream.data();
    // Because the layer is an XOR with the cached stream, the same call both adds and removes it.
    for (size_t i = 0; i < n; ++i) bytes[i] ^= ks[i];
}

// Example: for uiRecSize 50 the region starts at byte 1 and n = 50-1-8 = 41, so it covers bytes 1
// to 41 and leaves the 8-byte tail. A record shorter than 10 bytes answers false, and callers then
// leave it unchanged.
bool regionOf(const rdd::WorkArea* a, uint8_t* image, uint8_t*& region, size_t& n) {
    if (a->uiRecSize < 1 + kClearTail + 1) return false;
    region = image + 1;
    n = a->uiRecSize - 1 - kClearTail;
    return true;
}

// The copy holds the record now in the buffer's place: same record, not read again since.
bool copyIsCurrent(const rdd::WorkArea* a, const LumArea& st) {
    // The copy counts as current only if all five checks hold. A new record load or a new
    // generation makes it stale without any call to dropCopy.
    return st.hasCopy() && st.LDECRYPTEDREC == a->lRecno && st.decryptedLoads == a->dwRecordLoads &&
           st.decryptedGeneration == a->dwGeneration && st.LPDECRYPTEDREC.size() == a->uiRecSize;
}

// Builds "name (line)" for call levels 1 to 3, joined by "@"; only the zero-row-id trace uses it.
std::string callers() {
    std::string out;
    for (int level = 1; level <= 3; ++level) {
        if (level > 1) out += "@";
        out += rt::ProcName(level) + " (" + std::to_string(rt::ProcLine(level)) + ")";
    }
    return out;
}

void traceRowIdZero(const rdd::WorkArea* a, const LumArea& st, const uint8_t* image) {
    // Returns early when tracing is off, so the offset and column lookups are skipped.
    if (!rt::traceEnabled()) return;
    traceText("Row ID zero " + callers());
    uint32_t offset = columnOffset(a, st.UIFLDUID);
    traceText("offset " + std::to_string(offset));
    traceText("c " + std::string(reinterpret_cast<const char*>(image + offset), column(a, st.UIFLDUID).uiLen));
    traceText(std::string("inappend ") + (st.LINAPPEND ? "TRUE" : "FALSE"));
    traceText(std::string("isencryp ") + (st.LISENCRYPTED ? "TRUE" : "FALSE"));
}

}  // namespace

// Unlike tableKeyLayer, this calls the scrambler directly with no cached stream; a null buffer is
// answered as it came.
uint8_t* PgCryptBA(uint8_t* buffer, size_t length, std::string_view key) {
    if (!buffer) return buffer;
    if (length < 2 && key.size() < 2) {
        traceUnchanged(key.size(), length);
        return buffer;
    }
    zor40::pgcrypt::apply(buffer, length, keyBytes(key), key.size(), buffer);
    return buffer;
}

bool XorString(uint8_t* buffer, size_t length, uint32_t key) {
    if (!buffer) return true;
    // Example: key 0x11223344 gives k = {0x44,0x33,0x22,0x11}, so byte 5 is XORed with 0x33.
    // Applying the call twice restores the bytes.
    const uint8_t k[4] = {uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16), uint8_t(key >> 24)};
    for (size_t i = 0; i < length; ++i) buffer[i] ^= k[i & 3];
    return true;
}

bool XorStringThread(const XorJob* job) { return job ? XorString(job->buffer, job->length, job->key) : true; }

void __DCDATA(uint8_t* buffer, size_t length, std::string_view key) {
    if (!buffer || length == 0) return;
    // At most length bytes are copied back; if cryptBytes answers fewer, the rest of the buffer
    // keeps its old bytes.
    std::string out = rt::cryptBytes(std::string_view(reinterpret_cast<const char*>(buffer), length), key);
    std::memcpy(buffer, out.data(), std::min(out.size(), length));
}

bool SetEncrypted(bool flag) {
    bool old = moduleState().encrypted;
    moduleState().encrypted = flag;
    return old;
}

bool __GETENCKEY(rdd::WorkArea* area) {
    const std::string& key = moduleState().key;
    // With an empty module key this answers false and leaves LPENCKEY as it was; with a key but no
    // LumArea it still answers true.
    if (key.empty()) return false;
    if (LumArea* st = lumArea(area)) st->LPENCKEY = key;
    return true;
}

uint32_t rowKey(uint32_t recordLength, int64_t rowId) {
    // Example: length 100 and row id -7 give 100 x 7 = 700, so ids 7 and -7 share a key. The
    // product is formed in 64 bits and only its low 32 bits are kept.
    uint64_t id = rowId < 0 ? uint64_t(-rowId) : uint64_t(rowId);
    return uint32_t(uint64_t(recordLength) * id);
}

int64_t rowIdOf(const rdd::WorkArea* a, const LumArea& st, const uint8_t* image) {
    if (!hasColumn(a, st.UIFLDUID)) return 0;
    // Reads the id from the image's own column, so it works on ciphertext too, because the tail
    // stays clear.
    return rdd::decodeField(column(a, st.UIFLDUID), image + columnOffset(a, st.UIFLDUID)).toInt64();
}

void encipherImage(rdd::WorkArea* a, LumArea& st, uint8_t* image, int64_t rowId) {
    uint8_t* region = nullptr;
    size_t n = 0;
    if (!regionOf(a, image, region, n)) return;
    tableKeyLayer(st, region, n);
    XorString(region, n, rowKey(a->uiRecSize, rowId));
}

void decipherImage(rdd::WorkArea* a, LumArea& st, uint8_t* image, int64_t rowId) {
    uint8_t* region = nullptr;
    size_t n = 0;
    if (!regionOf(a, image, region, n)) return;
    XorString(region, n, rowKey(a->uiRecSize, rowId));
    tableKeyLayer(st, region, n);
}

// Without a current copy the buffer already holds the record as stored: every
// path that puts a clear row with an id into the buffer enciphers it there.
bool __EncryptRec(rdd::WorkArea* a) {
    LumArea* st = lumArea(a);
    // With no area state or no record buffer, this answers TRUE and leaves the buffer alone.
    if (!st || !a->lpRecord) return true;
    if (!st->UIFLDUID) {
        traceText("__ENCRYPTREC");
        traceText("flduid = 0");
        return true;
    }
    // Without a current copy the buffer is left as it is, and a zero id there is only traced.
    if (!copyIsCurrent(a, *st)) {
        if (rowIdOf(a, *st, a->lpRecord) == 0) traceRowIdZero(a, *st, a->lpRecord);
        return true;
    }
    // The buffer takes the clear copy and is then enciphered in place; the copy itself stays
    // clear.
    std::memcpy(a->lpRecord, st->LPDECRYPTEDREC.data(), a->uiRecSize);
    int64_t id = rowIdOf(a, *st, a->lpRecord);
    if (id == 0) {
        traceRowIdZero(a, *st, a->lpRecord);
        return true;
    }
    encipherImage(a, *st, a->lpRecord, id);
    return true;
}

Decrypt __DecryptRec(rdd::WorkArea* a) {
    LumArea* st = lumArea(a);
    // NotNeeded is answered when there is no state, the table is not encrypted, or there is no
    // buffer.
    if (!st || !st->LISENCRYPTED || !a->lpRecord) return Decrypt::NotNeeded;
    try {
        rt::Usual scratch;
        // The value read here is discarded, and only the parent's success matters. A table with no
        // fields fails.
        if (a->uiFieldCount == 0 || parent<rdd::Slot::GetValue>(a, 0u, &scratch) != rdd::SUCCESS) {
            traceText("GETVALUE FAIL");
            return Decrypt::Failed;
        }
        // At end of file, on record 0, or without an id column, any old copy is dropped.
        if (a->fEof || a->lRecno == 0 || !st->UIFLDUID) {
            st->dropCopy();
            return Decrypt::NotNeeded;
        }
        if (copyIsCurrent(a, *st)) return Decrypt::Made;
        rt::Usual idValue;
        // UIFLDUID counts fields from 1 (lumPutValue compares it with index + 1), so the parent
        // gets index UIFLDUID - 1.
        if (parent<rdd::Slot::GetValue>(a, st->UIFLDUID - 1, &idValue) != rdd::SUCCESS) {
            traceText("GETVALUE FAIL");
            return Decrypt::Failed;
        }
        // Negative ids use their absolute value, as rowKey does.
        int64_t id = std::llabs(idValue.toInt64());
        if (id == 0) {
            st->dropCopy();
            return Decrypt::NotNeeded;
        }
        // The copy starts as the buffer's ciphertext and is deciphered in place. It is then
        // stamped so that copyIsCurrent matches until the record is loaded again.
        st->LPDECRYPTEDREC.assign(a->lpRecord, a->lpRecord + a->uiRecSize);
        decipherImage(a, *st, st->LPDECRYPTEDREC.data(), id);
        st->LDECRYPTEDREC = a->lRecno;
        st->decryptedLoads = a->dwRecordLoads;
        st->decryptedGeneration = a->dwGeneration;
        return Decrypt::Made;
    } catch (const std::exception&) {
        traceText("__DecryptRec error");
        // The copy is dropped on any exception, so a half-deciphered image is never taken as
        // current.
        st->dropCopy();
        return Decrypt::Failed;
    }
}

SavedRecord __SwapBuffer1(rdd::WorkArea* a) {
    SavedRecord saved;
    // The record goes hot before it is deciphered; if that fails, the buffer is untouched and the
    // state is Failed.
    if (lumGoHot(a) != rdd::SUCCESS) {
        traceText("__SWAPBUFFER1\t\tlumGoHot(lpa)=FAILURE");
        saved.state = SavedRecord::Failed;
        return saved;
    }
    switch (__DecryptRec(a)) {
        case Decrypt::Made: {
            LumArea* st = lumArea(a);
            // bytes keeps the buffer's ciphertext, and the buffer takes the clear copy, so the
            // parent's write changes clear bytes.
            saved.bytes.assign(a->lpRecord, a->lpRecord + a->uiRecSize);
            std::memcpy(a->lpRecord, st->LPDECRYPTEDREC.data(), a->uiRecSize);
            saved.state = SavedRecord::Saved;
            break;
        }
        case Decrypt::NotNeeded: break;
        case Decrypt::Failed: saved.state = SavedRecord::Failed; break;
    }
    return saved;
}

bool __SwapBuffer2(rdd::WorkArea* a, SavedRecord saved) {
    LumArea* st = lumArea(a);
    if (!st || saved.failed() || !a->lpRecord) return true;
    // While the copy is still current after the write, the changed clear buffer goes into the
    // copy. Saved ciphertext of the right size then goes back into the buffer; without it,
    // __EncryptRec enciphers the new copy at once.
    if (copyIsCurrent(a, *st)) {
        std::memcpy(st->LPDECRYPTEDREC.data(), a->lpRecord, a->uiRecSize);
        if (saved.state == SavedRecord::Saved && saved.bytes.size() == a->uiRecSize) {
            std::memcpy(a->lpRecord, saved.bytes.data(), a->uiRecSize);
            return true;
        }
        return __EncryptRec(a);
    }
    // The row was in clear before the write: it is enciphered from the write
    // that gave it an id on.
    if (st->LISENCRYPTED) {
        if (int64_t id = rowIdOf(a, *st, a->lpRecord); id != 0) encipherImage(a, *st, a->lpRecord, id);
    }
    return true;
}

SavedRecord __SwapRead1(rdd::WorkArea* a) {
    SavedRecord saved;
    LumArea* st = lumArea(a);
    // At end of file or without state this answers None and deciphers nothing.
    if (a->fEof || !st) return saved;
    switch (__DecryptRec(a)) {
        case Decrypt::Made:
            saved.bytes.assign(a->lpRecord, a->lpRecord + a->uiRecSize);
            std::memcpy(a->lpRecord, st->LPDECRYPTEDREC.data(), a->uiRecSize);
            saved.state = SavedRecord::Saved;
            break;
        case Decrypt::NotNeeded: break;
        case Decrypt::Failed:
            traceText("Decrypt fail");
            saved.state = SavedRecord::Failed;
            break;
    }
    return saved;
}

void __SwapRead2(rdd::WorkArea* a, SavedRecord saved) {
    // The ciphertext is restored only for Saved, off end of file, with a matching size; otherwise
    // the buffer stays as the read left it.
    if (saved.state == SavedRecord::Saved && !a->fEof && a->lpRecord && saved.bytes.size() == a->uiRecSize)
        std::memcpy(a->lpRecord, saved.bytes.data(), a->uiRecSize);
}

void WriteSwap::finish(bool reencipherNow) {
    // done_ makes the body run only once, and the destructor calls finish(false) only when it has
    // not run.
    if (done_) return;
    done_ = true;
    if (saved_.failed()) return;
    // Clearing saved_ to None makes __SwapBuffer2 re-encipher from the copy instead of restoring
    // the old ciphertext. lumPutValue passes true for writes to the driver's own columns and for
    // the row id.
    if (reencipherNow) saved_ = SavedRecord{};
    __SwapBuffer2(area_, std::move(saved_));
}

}  // namespace lumcdx::driver
