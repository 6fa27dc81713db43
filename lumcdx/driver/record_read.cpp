// Reading records: fields, whole records and record information of enciphered
// tables through the deciphered copy; answers from the journal inside a
// transaction.
#include <string>

#include "lumcdx/driver/area_state.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/record_cipher.h"
#include "lumcdx/driver/support.h"
#include "lumcdx/driver/transaction.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/convert.h"

namespace lumcdx::driver {
namespace {

// A journalled value as the field's type.
rt::Usual asFieldType(const rdd::WorkArea* a, uint32_t index, const rt::Usual& v) {
    // LONG is cut to 32 bits, a non-numeric FLOAT becomes 0.0, a non-date becomes the empty date,
    // and LOGIC is true only for a true logic. Other types become text padded or cut to the field
    // length, except memos. Example: "AB" in a 5-byte field becomes "AB   ".
    const rdd::FieldDesc& f = a->lpFields[index];
    switch (f.uiType) {
        case rdd::VT_LONG: return rt::Usual(int32_t(v.toInt64()));
        case rdd::VT_FLOAT: return rt::Usual(v.isNumeric() ? v.asDouble() : 0.0);
        case rdd::VT_DATE: return v.isDate() ? v : rt::Usual::date(0);
        case rdd::VT_LOGIC: return rt::Usual(v.isLogic() && v.asLogic());
        default: {
            std::string text = rt::asStringText(v);
            if (f.uiType != rdd::VT_MEMO) text.resize(f.uiLen, ' ');
            return rt::Usual(text);
        }
    }
}

}  // namespace

int lumGetValue(rdd::WorkArea* a, uint32_t index, rt::Usual* result) {
    if (!result) return rdd::FAILURE;
    // The journal numbers fields from 1, hence index + 1. A field with no journalled value falls
    // through to the file.
    if (journalReads() && index < a->uiFieldCount) {
        rt::Usual journalled;
        if (_T_GetRecFieldValue(a, index + 1, &journalled) == rdd::SUCCESS) {
            *result = asFieldType(a, index, journalled);
            return rdd::SUCCESS;
        }
    }
    LumArea* st = lumArea(a);
    if (!st || !st->LISENCRYPTED) {
        int r = parent<rdd::Slot::GetValue>(a, index, result);
        // On failure the caller gets the field's empty value, but the parent's code is still
        // answered.
        if (r != rdd::SUCCESS) *result = emptyFieldValue(a, index);
        return r;
    }
    // step records how far the swap path got, for the catch trace; 10 means ReadSwap's
    // construction threw.
    int step = 10;
    try {
        // The parent reads the clear record from the buffer, and ReadSwap's destructor restores
        // the ciphertext on every return, including a throw.
        ReadSwap swap(a);
        step = 15;
        if (swap.failed()) {
            *result = emptyFieldValue(a, index);
            return rdd::FAILURE;
        }
        step = 20;
        int r = parent<rdd::Slot::GetValue>(a, index, result);
        step = 30;
        if (r != rdd::SUCCESS) *result = emptyFieldValue(a, index);
        return r;
    } catch (const std::exception&) {
        traceWith([&] { return "LUMGETVALUE CATCH " + std::to_string(step) + " " + std::to_string(st->UIFLDUID); });
        traceWith([&] {
            return "GET " + std::to_string(a->uiArea) + " " + std::string(a->symAlias.name()) + " " + std::to_string(index);
        });
        *result = emptyFieldValue(a, index);
        return rdd::FAILURE;
    }
}

int lumGetRec(rdd::WorkArea* a, uint8_t** buffer) {
    int r = parent<rdd::Slot::GetRec>(a, buffer);
    LumArea* st = lumArea(a);
    // On success for an encrypted table, the caller's pointer is moved to the area's deciphered
    // copy. That copy stays owned by the area and goes stale when it is rebuilt or dropped.
    if (r != rdd::SUCCESS || !buffer || !st || !st->LISENCRYPTED || a->fEof) return r;
    switch (__DecryptRec(a)) {
        case Decrypt::Made: *buffer = st->LPDECRYPTEDREC.data(); return r;
        case Decrypt::NotNeeded: return r;
        case Decrypt::Failed:
            traceText("LUMGETREC CATCH");
            *buffer = nullptr;
            return rdd::FAILURE;
    }
    return r;
}

int lumRecinfo(rdd::WorkArea* a, const rt::Usual& id, uint32_t kind, rt::Usual* result) {
    int r = parent<rdd::Slot::Recinfo>(a, id, kind, result);
    LumArea* st = lumArea(a);
    // Only DBRI_BUFFPTR is redirected to the copy; every other kind passes through as the parent
    // answered it.
    if (r != rdd::SUCCESS || kind != rdd::DBRI_BUFFPTR || !result || !st || !st->LISENCRYPTED || a->fEof) return r;
    switch (__DecryptRec(a)) {
        case Decrypt::Made: *result = rt::Usual::pointer(st->LPDECRYPTEDREC.data()); return r;
        case Decrypt::NotNeeded: return r;
        case Decrypt::Failed:
            traceText("LUMRECINFO CATCH");
            *result = rt::Usual();
            return rdd::FAILURE;
    }
    return r;
}

int lumDeleted(rdd::WorkArea* a, bool* result) {
    if (journalReads()) {
        if (result) *result = __T_IsDeleted(a);
        return rdd::SUCCESS;
    }
    return parent<rdd::Slot::Deleted>(a, result);
}

int lumReccount(rdd::WorkArea* a, uint32_t* count) {
    if (journalReads()) {
        // Inside a transaction the count is _TGetRecRef's value plus the file's lRecCount.
        if (count) *count = uint32_t(_TGetRecRef(a)) + a->lRecCount;
        return rdd::SUCCESS;
    }
    return parent<rdd::Slot::Reccount>(a, count);
}

int lumSkip(rdd::WorkArea* a, int32_t count) {
    // Without area state the call fails before the parent moves.
    if (!lumArea(a)) return rdd::FAILURE;
    return parent<rdd::Slot::Skip>(a, count);
}

int lumSeek(rdd::WorkArea* a, rdd::DbSeekInfo* info) {
    traceWith([&] {
        return "LUMSEEK " + std::string(a->symAlias.name()) + " [" + (info ? rt::asStringText(info->itmKey) : "") + "]";
    });
    int r = parent<rdd::Slot::Seek>(a, info);
    // After the parent's seek, the found flag is traced first and then the end-of-file flag.
    traceText(a->fFound ? "TRUE" : "FALSE");
    traceText(a->fEof ? "TRUE" : "FALSE");
    return r;
}

}  // namespace lumcdx::driver
