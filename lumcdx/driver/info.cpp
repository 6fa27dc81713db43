// The driver's private information codes (the Info slot). Codes it does not
// answer go to the parent unchanged.
#include <algorithm>
#include <optional>
#include <string>

#include "lumcdx/driver/area_state.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/row_id.h"
#include "lumcdx/driver/stamps.h"
#include "lumcdx/driver/support.h"
#include "lumcdx/driver/transaction.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/array.h"
#include "platform/runtime/text.h"

namespace lumcdx::driver {
namespace {

// Only these codes are answered here; any other code reaches the parent through the switch's
// default, and so do all codes when the value pointer is null or the area has no driver state.
enum PrivateCode : uint32_t {
    kTableExt = 9,
    kIsLocal = 2010,
    kQueryRefresh = 2104,
    kCheckRowId = 2130,
    kEmptyText = 2200,
    kFindRowId = 2201,
    kAutoUpdate = 2202,
    kLetters = 2250,
    kDigits = 2251,
    kLettersAndDigits = 2252,
    kStampHex = 2280,
    kMakeStampHex = 2281,
    kStampDate = 2282,
    kStampSeconds = 2283,
    kRowIdCounter = 2284,
    kMakeStamp = 2285,
    kLastRowId = 2286,
    kRecycleDeleted = 2301,
    kEncrypted = 2302,
    kDeleteFiles = 2303,
    kBegin = 2500,
    kCommit = 2501,
    kRollBack = 2502,
    kLevel = 2503,
};

// ASCII only: bytes above 127, such as accented letters, count as neither letter nor digit and are
// dropped.
bool asciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool asciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// 2250 to 2252: the letters and/or digits of a text, letters upper-cased,
// padded with blanks to the text's length; "" for anything else.
rt::Usual filtered(const rt::Usual& v, bool letters, bool digits) {
    if (!v.isString()) return rt::Usual("");
    const std::string_view text = v.str();
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (letters && asciiLetter(c))
            out += char(c >= 'a' ? c - ('a' - 'A') : c);
        else if (digits && asciiDigit(c))
            out += char(c);
    }
    // The output is never longer than the input, so this only pads. For example, "a-1b" with
    // letters only gives "AB" and then "AB  ".
    out.resize(text.size(), ' ');
    return rt::Usual(out);
}

// The big-endian number in bytes [from, from + 4) of a stamp; FALSE when those
// bytes are blanks (or missing).
bool stampHalf(const rt::Usual& v, size_t from, uint32_t& value) {
    // A start past the end of the text clamps to an empty piece, which counts as blank and gives
    // FALSE. A short piece is padded with zero bytes after the blank check, so "\x01" reads as
    // 0x01000000.
    std::string bytes(v.str().substr(std::min(v.str().size(), from), 4));
    if (rt::rtrimView(bytes).empty()) return false;
    bytes.resize(4, '\0');
    value = uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16 | uint32_t(uint8_t(bytes[2])) << 8 |
            uint32_t(uint8_t(bytes[3]));
    return true;
}

// Numbers above the 32-bit signed range are returned as a float with no decimals, so 3000000000
// keeps its value and does not turn negative.
rt::Usual infoNumber(uint32_t n) { return n <= 0x7FFFFFFFu ? rt::Usual(int32_t(n)) : rt::Usual::flt(double(n), 0, 0); }

// The stamp of an array {date, time}; nullopt for anything else.
std::optional<std::string> stampOf(const rt::Usual& v) {
    if (!v.isArray()) return std::nullopt;
    rt::Array parts = v.array();
    return __MakeDateTime(parts.at(0), parts.at(1));
}

// 2202: automatic stamping, set when given; the health check runs again next time.
int autoUpdate(rdd::WorkArea* a, LumArea& st, rt::Usual* value) {
    // NIL only reads the setting. Turning stamping on first calls lumGoCold on the area.
    if (!value->isNil()) {
        if (value->isLogic() && value->asLogic()) lumGoCold(a);
        st.LAUTOUPDATEFIELDS = value->asLogic();
    }
    // This runs on a plain read too, not only when the setting changes.
    removeVerified(a->symTable.name());
    *value = rt::Usual(st.LAUTOUPDATEFIELDS);
    return rdd::SUCCESS;
}

// 2201: the record number of the row with an id, 0 when none; the area stays there.
int findRowId(rdd::WorkArea* a, rt::Usual* value) {
    // The id is cut to 32 bits. The result is set to 0 before any step that can fail, so a FAILURE
    // still leaves 0 in the value.
    if (value->isNil()) return rdd::FAILURE;
    const uint32_t id = uint32_t(value->toInt64());
    *value = rt::Usual(int32_t(0));
    // The seek relies on the health check: the primary tag exists, and its key count matched the
    // record count.
    if (lumGoCold(a) != rdd::SUCCESS || __VerifyRowIdHealth(a) != rdd::SUCCESS) return rdd::FAILURE;
    rdd::AreaSelection selected(a->uiArea);
    const uint32_t savedOrder = a->uiOrder;
    bool focused = false;
    trapped([&] {
        rdd::OrdSetFocus(rt::Usual(kPrimaryOrder));
        focused = rdd::OrdName() == kPrimaryOrder;
    });
    if (!focused) return rdd::FAILURE;
    bool found = false;
    // A seek that is not soft either lands on the id or ends at EOF; EOF reports 0. Only the order
    // is restored afterwards, so the record pointer stays on the found row.
    trapped([&] { found = rdd::DbSeek(rt::Usual(int32_t(id)), rt::Usual(false)); });
    a->fFound = found;
    *value = rt::Usual(int32_t(found && !a->fEof ? a->lRecno : 0));
    trapped([&] { rdd::OrdSetFocus(rt::Usual(int32_t(savedOrder))); });
    return rdd::SUCCESS;
}

bool isWholeNumber(const rt::Usual& v) {
    if (v.isInteger()) return true;
    if (!v.isFloat()) return false;
    double d = v.asDouble();
    // Accepts floats holding whole values from -2^31 to 2^32-1. So 5.0 passes, while 5.5 and 5e9
    // do not.
    return d == double(int64_t(d)) && d >= -2147483648.0 && d <= 4294967295.0;
}

// 2284: NIL reads the counter; a whole number sets it under the counter lock.
int rowIdCounter(rdd::WorkArea* a, rt::Usual* value) {
    if (value->isNil()) {
        uint32_t counter = 0;
        if (!readRowIdCounter(a, counter)) return rdd::FAILURE;
        *value = rt::Usual::flt(double(counter), 0, 0);
        if (counter <= 0x7FFFFFFFu) *value = rt::Usual(int32_t(counter));
        return rdd::SUCCESS;
    }
    if (a->fReadOnly) return rdd::FAILURE;
    // A value that is not a whole number is ignored, and the call still returns SUCCESS without
    // writing.
    if (!isWholeNumber(*value)) return rdd::SUCCESS;
    CounterLock lock(a);
    if (!lock.acquire()) return rdd::FAILURE;
    // A negative value wraps when cut to 32 bits: -1 is written as 4294967295.
    return writeRowIdCounter(a, uint32_t(int64_t(value->toInt64()))) ? rdd::SUCCESS : rdd::FAILURE;
}

// 2286: the __ROW_UID of the last row in the current order.
int lastRowId(rdd::WorkArea* a, rt::Usual* value) {
    // lumINFO has already checked for driver state, so st is not null here.
    LumArea* st = lumArea(a);
    const uint32_t savedRecno = a->lRecno;
    const uint32_t savedOrder = a->uiOrder;
    if (__VerifyRowIdHealth(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (!st->UIFLDUID) {
        *value = rt::Usual(int32_t(0));
        return rdd::SUCCESS;
    }
    // GoBottom moves within the order the area has now. lumGetValue is given the column one lower
    // than UIFLDUID, since 0 in UIFLDUID means the table has no id column.
    int result = parent<rdd::Slot::GoBottom>(a);
    if (result == rdd::SUCCESS) result = lumGetValue(a, st->UIFLDUID - 1, value);
    {
        // The selection is scoped so it ends before lumGoto puts the record back.
        rdd::AreaSelection selected(a->uiArea);
        trapped([&] { rdd::OrdSetFocus(rt::Usual(int32_t(savedOrder))); });
    }
    lumGoto(a, savedRecno);
    return result == rdd::SUCCESS ? rdd::SUCCESS : rdd::FAILURE;
}

}  // namespace

int lumINFO(rdd::WorkArea* a, uint32_t code, rt::Usual* value) {
    LumArea* st = lumArea(a);
    if (!value || !st) return parent<rdd::Slot::Info>(a, code, value);
    switch (code) {
        case kFindRowId: return findRowId(a, value);
        case kAutoUpdate: return autoUpdate(a, *st, value);
        case kStampHex: *value = rt::Usual(stampHex(*value)); return rdd::SUCCESS;
        case kMakeStampHex:
            // A value that is not an array passes through unchanged, still with SUCCESS; the same
            // holds for 2285.
            if (auto stamp = stampOf(*value)) *value = rt::Usual(stampHex(rt::Usual(*stamp)));
            return rdd::SUCCESS;
        case kEncrypted:
            // Any value that is not logical only reads the flag.
            if (value->isLogic()) st->LISENCRYPTED = value->asLogic();
            *value = rt::Usual(st->LISENCRYPTED);
            return rdd::SUCCESS;
        case kStampDate:
            // Bytes 0 to 3 give the day number and bytes 4 to 7 give the seconds. Blank halves
            // give date 0 or seconds 0, and values that are not strings pass through unchanged.
            if (value->isString()) {
                uint32_t day = 0;
                *value = rt::Usual::date(stampHalf(*value, 0, day) ? int32_t(day) : 0);
            }
            return rdd::SUCCESS;
        case kStampSeconds:
            if (value->isString()) {
                uint32_t seconds = 0;
                *value = infoNumber(stampHalf(*value, 4, seconds) ? seconds : 0);
            }
            return rdd::SUCCESS;
        case kMakeStamp:
            if (auto stamp = stampOf(*value)) *value = rt::Usual(*stamp);
            return rdd::SUCCESS;
        case kRowIdCounter: return rowIdCounter(a, value);
        case kLastRowId: return lastRowId(a, value);
        case kLetters: *value = filtered(*value, true, false); return rdd::SUCCESS;
        case kDigits: *value = filtered(*value, false, true); return rdd::SUCCESS;
        case kLettersAndDigits: *value = filtered(*value, true, true); return rdd::SUCCESS;
        case kDeleteFiles:
            // Any value that is not NIL sets the flag through its logical reading.
            if (!value->isNil()) st->LDELETEFILES = value->asLogic();
            *value = rt::Usual(st->LDELETEFILES);
            return rdd::SUCCESS;
        case kTableExt: *value = rt::Usual(st->CTABLEEXT); return rdd::SUCCESS;
        case kBegin: _TBegin(); return rdd::SUCCESS;
        case kCommit: *value = rt::Usual(_TCommit()); return rdd::SUCCESS;
        case kRollBack: _TRollBack(); return rdd::SUCCESS;
        case kLevel: *value = rt::Usual(transactionLevel()); return rdd::SUCCESS;
        case kQueryRefresh: *value = rt::Usual(false); return rdd::SUCCESS;
        case kIsLocal: *value = rt::Usual(true); return rdd::SUCCESS;
        case kEmptyText: *value = rt::Usual(""); return rdd::SUCCESS;
        // The record check must pass first; the same code is then also passed to the parent, which
        // gives the final result.
        case kCheckRowId:
            if (__CheckRecordRowId(a) != rdd::SUCCESS) return rdd::FAILURE;
            return parent<rdd::Slot::Info>(a, code, value);
        case kRecycleDeleted: *value = rt::Usual(st->LRECYCLEDELETED); return rdd::SUCCESS;
        default: return parent<rdd::Slot::Info>(a, code, value);
    }
}

}  // namespace lumcdx::driver
