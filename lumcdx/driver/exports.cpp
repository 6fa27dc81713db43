// Registers the driver under its name and its exported functions by name when
// the library loads. Functions that take a work area accept the work-area
// record as a pointer, an area number or NIL for the selected area; record and
// request blocks travel as pointers; results given by reference go back
// through the argument.
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "lumcdx/common/exported.h"
#include "lumcdx/driver/driver.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/paths.h"
#include "lumcdx/driver/record_cipher.h"
#include "lumcdx/driver/row_id.h"
#include "lumcdx/driver/stamps.h"
#include "lumcdx/driver/tlog.h"
#include "lumcdx/driver/transaction.h"
#include "lumcdx/driver/triggers.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/driver_registry.h"
#include "platform/runtime/array.h"
#include "platform/runtime/error.h"

namespace lumcdx::driver {
namespace {

using rt::Args;
using rt::arg;
using rt::Usual;

// Any argument other than a pointer, number or NIL gives nullptr. The wrappers below treat that as
// FAILURE, NIL or FALSE.
rdd::WorkArea* areaOf(const Usual& v) {
    if (v.isPointer()) return static_cast<rdd::WorkArea*>(v.asPointer());
    if (v.isNumeric()) return rdd::areaRecord(uint32_t(v.toInt64()));
    if (v.isNil()) return rdd::areaRecord(rdd::currentAreaNumber());
    return nullptr;
}

template <class T>
T* pointerOf(const Usual& v) {
    // A non-pointer argument becomes nullptr, and it is passed on to the method as such.
    return v.isPointer() ? static_cast<T*>(v.asPointer()) : nullptr;
}

// Counts above 0x7FFFFFFF would turn negative as int32, so they go back as floats with no
// decimals. For example, 3000000000 becomes a float, while 5 stays an int32.
Usual number(uint32_t n) { return n <= 0x7FFFFFFFu ? Usual(int32_t(n)) : Usual::flt(double(n), 0, 0); }

// A method by name: the area first; FAILURE without one.
template <class F>
void exportMethod(const char* name, F body) {
    // The wrapper always answers an int32. Without an area the body is never called and the answer
    // is FAILURE.
    exportFunction(name, [body](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        return Usual(int32_t(area ? body(area, a) : rdd::FAILURE));
    });
}

// A function of the area only.
template <class R>
void exportAreaFunction(const char* name, R (*fn)(rdd::WorkArea*)) {
    // Without an area the function is not called and the answer is NIL. A void function also
    // answers NIL.
    exportFunction(name, [fn](Args a) -> Usual {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        if (!area) return Usual();
        if constexpr (std::is_void_v<R>) {
            fn(area);
            return Usual();
        } else {
            return Usual(fn(area));
        }
    });
}

// The bytes a buffer argument names: a pointer with a length, or a text.
struct Bytes {
    uint8_t* data = nullptr;
    size_t size = 0;
    // Holds the text's bytes, so work on a text never touches the caller's string; the answer
    // carries the changed bytes.
    std::string copy;  // a text's bytes, changed in place of the caller's
};
Bytes bytesOf(const Usual& buffer, const Usual& length) {
    Bytes b;
    if (buffer.isPointer()) {
        b.data = static_cast<uint8_t*>(buffer.asPointer());
        // A pointer buffer gets its length only from a positive numeric length. A missing, zero or
        // negative length gives size 0, so nothing is processed.
        b.size = length.isNumeric() && length.toInt64() > 0 ? size_t(length.toInt64()) : 0;
    } else if (buffer.isString()) {
        b.copy = buffer.string();
        // A text is cut only when the length is non-negative and shorter than the text. For
        // example, "abcdef" with 4 becomes "abcd", while a length of 10 or NIL keeps all six
        // bytes. An argument that is neither pointer nor text leaves data null and size 0.
        if (length.isNumeric() && length.toInt64() >= 0 && size_t(length.toInt64()) < b.copy.size())
            b.copy.resize(size_t(length.toInt64()));
        b.data = reinterpret_cast<uint8_t*>(b.copy.data());
        b.size = b.copy.size();
    }
    return b;
}
// A pointer buffer answers itself; a text answers its changed copy.
Usual bytesResult(const Usual& buffer, const Bytes& b) { return buffer.isPointer() ? buffer : Usual(b.copy); }

// Saved records of the swaps travel as handles: pointers that the first half
// gives out and notes as live, and that the second half takes back once.
std::mutex& savedRecordsMutex() {
    // The mutex and set are allocated once and never deleted, so they stay usable whatever the
    // order of static destruction.
    static auto* m = new std::mutex;
    return *m;
}
std::unordered_set<const SavedRecord*>& liveSavedRecords() {
    static auto* live = new std::unordered_set<const SavedRecord*>;
    return *live;
}

Usual savedToValue(SavedRecord saved) {
    // A failed save answers FALSE and an empty one answers NIL. No handle is made for either, so
    // neither can be taken back as live.
    if (saved.failed()) return Usual(false);
    if (saved.state == SavedRecord::None) return Usual();
    // The record is moved to the heap and noted as live under the mutex before its pointer leaves
    // as a handle.
    auto* p = new SavedRecord(std::move(saved));
    std::lock_guard lock(savedRecordsMutex());
    liveSavedRecords().insert(p);
    return Usual::pointer(p);
}

// The saved record of a handle, taken back; NIL and FALSE (the first half's
// "nothing saved" and "failed") stand for none. Anything else that is not a
// live handle (taken back already, or never given out) raises EG_ARG and
// answers nullopt.
std::optional<SavedRecord> savedFromValue(const Usual& v, const char* function) {
    // NIL or FALSE give a default SavedRecord, which is handed to the second half as having
    // nothing saved.
    if (v.isNil() || (v.isLogic() && !v.asLogic())) return SavedRecord{};
    auto* p = v.isPointer() ? static_cast<SavedRecord*>(v.asPointer()) : nullptr;
    bool live = false;
    if (p) {
        std::lock_guard lock(savedRecordsMutex());
        // Erasing checks the handle and retires it in one step under the lock. When two calls hand
        // back the same handle, only one finds it live and the other raises.
        live = liveSavedRecords().erase(p) > 0;
    }
    // This covers TRUE, numbers, texts and stale or foreign pointers. nullopt is answered if Raise
    // returns.
    if (!live) {
        rt::ErrorInfo info;
        info.gencode = rt::EG_ARG;
        info.subsystem = "LUMCDX";
        info.description = "not a saved record of the first half of the swap, or one given back already";
        info.operation = function;
        info.args = Usual(rt::Array{v});
        rt::Raise(info);
        return std::nullopt;
    }
    // The record is moved out before the heap copy is freed, so the handle's memory is gone once
    // it has been taken back.
    SavedRecord s = std::move(*p);
    delete p;
    return s;
}

void registerMethods() {
    exportMethod("lumSysName", [](rdd::WorkArea* area, Args a) {
        std::string name;
        int r = lumSysName(area, &name);
        // The name is written back only when the caller passed a second argument to receive it.
        if (a.size() > 1) a[1] = Usual(name);
        return r;
    });
    exportMethod("lumGoto", [](rdd::WorkArea* area, Args a) { return lumGoto(area, uint32_t(arg(a, 1).toInt64())); });
    exportMethod("lumNewArea", [](rdd::WorkArea* area, Args) { return lumNewArea(area); });
    exportMethod("lumReadDBHeader", [](rdd::WorkArea* area, Args) { return lumReadDBHeader(area); });
    exportMethod("lumError", [](rdd::WorkArea* area, Args a) {
        return lumError(area, pointerOf<rdd::DbErrorInfo>(arg(a, 1)), int32_t(arg(a, 2).toInt64()));
    });
    exportMethod("lumCreate", [](rdd::WorkArea* area, Args a) { return lumCreate(area, pointerOf<rdd::DbOpenInfo>(arg(a, 1))); });
    exportMethod("lumOpen", [](rdd::WorkArea* area, Args a) { return lumOpen(area, pointerOf<rdd::DbOpenInfo>(arg(a, 1))); });
    exportMethod("lumClose", [](rdd::WorkArea* area, Args) { return lumClose(area); });
    exportMethod("lumRelease", [](rdd::WorkArea* area, Args) { return lumRelease(area); });
    exportMethod("lumOrderListAdd", [](rdd::WorkArea* area, Args a) {
        return lumOrderListAdd(area, pointerOf<rdd::DbOrderInfo>(arg(a, 1)), arg(a, 2).str());
    });
    exportMethod("lumOrderListFocus", [](rdd::WorkArea* area, Args a) {
        return lumOrderListFocus(area, pointerOf<rdd::DbOrderInfo>(arg(a, 1)));
    });
    exportMethod("lumWriteDBHeader", [](rdd::WorkArea* area, Args) { return lumWriteDBHeader(area); });
    exportMethod("lumZap", [](rdd::WorkArea* area, Args) { return lumZap(area); });
    exportMethod("lumPack", [](rdd::WorkArea* area, Args) { return lumPack(area); });
    exportMethod("lumINFO", [](rdd::WorkArea* area, Args a) {
        Usual scratch;
        // A missing third argument gets a scratch value, so the result is computed and then
        // dropped.
        return lumINFO(area, uint32_t(arg(a, 1).toInt64()), a.size() > 2 ? &a[2] : &scratch);
    });
    exportMethod("lumAppend", [](rdd::WorkArea* area, Args a) { return lumAppend(area, arg(a, 1).asLogic()); });
    exportMethod("lumDelete", [](rdd::WorkArea* area, Args) { return lumDelete(area); });
    exportMethod("lumRecall", [](rdd::WorkArea* area, Args) { return lumRecall(area); });
    exportMethod("lumGoCold", [](rdd::WorkArea* area, Args) { return lumGoCold(area); });
    exportMethod("lumGoHot", [](rdd::WorkArea* area, Args) { return lumGoHot(area); });
    exportMethod("lumPutValue", [](rdd::WorkArea* area, Args a) {
        return lumPutValue(area, uint32_t(arg(a, 1).toInt64()), arg(a, 2));
    });
    exportMethod("lumPutRec", [](rdd::WorkArea* area, Args a) {
        const Usual& image = arg(a, 1);
        // A text image is used directly only when it holds at least a whole record. A shorter
        // text, or any other non-pointer, reaches lumPutRec as nullptr.
        if (image.isString() && image.str().size() >= area->uiRecSize)
            return lumPutRec(area, reinterpret_cast<const uint8_t*>(image.str().data()));
        return lumPutRec(area, pointerOf<const uint8_t>(image));
    });
    exportMethod("lumGetValue", [](rdd::WorkArea* area, Args a) {
        Usual scratch;
        return lumGetValue(area, uint32_t(arg(a, 1).toInt64()), a.size() > 2 ? &a[2] : &scratch);
    });
    exportMethod("lumGetRec", [](rdd::WorkArea* area, Args a) {
        uint8_t* buffer = nullptr;
        // The record buffer goes back to the caller as a raw pointer.
        int r = lumGetRec(area, &buffer);
        if (a.size() > 1) a[1] = Usual::pointer(buffer);
        return r;
    });
    exportMethod("lumRecinfo", [](rdd::WorkArea* area, Args a) {
        Usual scratch;
        return lumRecinfo(area, arg(a, 1), uint32_t(arg(a, 2).toInt64()), a.size() > 3 ? &a[3] : &scratch);
    });
    exportMethod("lumDeleted", [](rdd::WorkArea* area, Args a) {
        bool deleted = false;
        int r = lumDeleted(area, &deleted);
        if (a.size() > 1) a[1] = Usual(deleted);
        return r;
    });
    exportMethod("lumReccount", [](rdd::WorkArea* area, Args a) {
        uint32_t n = 0;
        int r = lumReccount(area, &n);
        // The count is converted with number(), so counts above 0x7FFFFFFF arrive as floats.
        if (a.size() > 1) a[1] = number(n);
        return r;
    });
    exportMethod("lumSkip", [](rdd::WorkArea* area, Args a) { return lumSkip(area, int32_t(arg(a, 1).toInt64())); });
    exportMethod("lumSeek", [](rdd::WorkArea* area, Args a) { return lumSeek(area, pointerOf<rdd::DbSeekInfo>(arg(a, 1))); });
    exportMethod("lumLock", [](rdd::WorkArea* area, Args a) { return lumLock(area, pointerOf<rdd::DbLockInfo>(arg(a, 1))); });
    exportMethod("lumUnlock", [](rdd::WorkArea* area, Args a) { return lumUnlock(area, arg(a, 1)); });
}

void registerRowFunctions() {
    exportFunction("__ReadRecordRowIdVal", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        // Without an area the answer is 0, with no record read.
        return number(area ? __ReadRecordRowIdVal(area) : 0);
    });
    exportFunction("__WriteRecordRowIdVal", [](Args a) {
        // Without an area nothing is written and NIL is answered either way.
        if (rdd::WorkArea* area = areaOf(arg(a, 0))) __WriteRecordRowIdVal(area, uint32_t(arg(a, 1).toInt64()));
        return Usual();
    });
    exportAreaFunction("__SetRecordRowId", __SetRecordRowId);
    exportAreaFunction("__SetRecordRowGUID", __SetRecordRowGUID);
    exportFunction("__SetFieldRowId", [](Args a) {
        if (rdd::WorkArea* area = areaOf(arg(a, 0))) __SetFieldRowId(area, arg(a, 1));
        return Usual();
    });
    exportAreaFunction("__CheckRecordRowId", __CheckRecordRowId);
    exportAreaFunction("__VerifyRowIdHealth", __VerifyRowIdHealth);
    exportAreaFunction("__CreatePrimary", __CreatePrimary);
    exportFunction("__DetectAssert", [](Args) {
        __DetectAssert();
        return Usual();
    });
    exportFunction("__UpdateRecordStatus", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        // FALSE when there is no area; otherwise the function's own result.
        return Usual(area && __UpdateRecordStatus(area, arg(a, 1).asLogic()));
    });
    exportAreaFunction("__WriteEmptyRecord", __WriteEmptyRecord);
    exportFunction("__DateTimeStamp", [](Args) { return Usual(__DateTimeStamp()); });
    exportFunction("__MakeDateTime", [](Args a) { return Usual(__MakeDateTime(arg(a, 0), arg(a, 1))); });
    exportFunction("HexEncodeBin", [](Args a) { return Usual(HexEncodeBin(arg(a, 0).str())); });
    exportFunction("DTSerialize", [](Args a) { return Usual(DTSerialize(arg(a, 0).str())); });
}

void registerCipherFunctions() {
    exportFunction("PgCryptBA", [](Args a) {
        Bytes b = bytesOf(arg(a, 0), arg(a, 1));
        // A pointer buffer is processed in place. A text is processed in its copy, which is
        // answered in place of the caller's text.
        PgCryptBA(b.data, b.size, arg(a, 2).str());
        return bytesResult(arg(a, 0), b);
    });
    exportFunction("XorString", [](Args a) {
        Bytes b = bytesOf(arg(a, 0), arg(a, 1));
        // Answers TRUE whatever the buffer or its length was.
        XorString(b.data, b.size, uint32_t(arg(a, 2).toInt64()));
        return Usual(true);
    });
    exportFunction("XorStringThread", [](Args a) {
        const Usual& job = arg(a, 0);
        // A pointer is taken as an XorJob. Anything else is read as an array of buffer, length and
        // key, and is processed on the calling thread like XorString.
        if (job.isPointer()) return Usual(XorStringThread(pointerOf<XorJob>(job)));
        rt::Array parts = job.array();
        Bytes b = bytesOf(parts.at(0), parts.at(1));
        XorString(b.data, b.size, uint32_t(parts.at(2).toInt64()));
        return Usual(true);
    });
    exportFunction("__DCDATA", [](Args a) {
        Bytes b = bytesOf(arg(a, 0), arg(a, 1));
        __DCDATA(b.data, b.size, arg(a, 2).str());
        return bytesResult(arg(a, 0), b);
    });
    exportFunction("SetEncrypted", [](Args a) { return Usual(SetEncrypted(arg(a, 0).asLogic())); });
    exportFunction("__GETENCKEY", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        return Usual(area && __GETENCKEY(area));
    });
    exportAreaFunction("__EncryptRec", __EncryptRec);
    exportFunction("__DecryptRec", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        // TRUE only when a decryption was made, not merely when the call did not fail.
        return Usual(area && __DecryptRec(area) == Decrypt::Made);
    });
    exportFunction("__SwapBuffer1", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        // No area answers FALSE, the same value as a failed save.
        return area ? savedToValue(__SwapBuffer1(area)) : Usual(false);
    });
    exportFunction("__SwapBuffer2", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        // The handle is taken back before the area is checked, so it is consumed even when no area
        // is found. Without an area the answer is TRUE.
        std::optional<SavedRecord> saved = savedFromValue(arg(a, 1), "__SwapBuffer2");
        if (!saved) return Usual(false);
        return Usual(!area || __SwapBuffer2(area, std::move(*saved)));
    });
    exportFunction("__SwapRead1", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        return area ? savedToValue(__SwapRead1(area)) : Usual();
    });
    exportFunction("__SwapRead2", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        // The handle is consumed even without an area, and a dead handle raises before anything is
        // restored.
        std::optional<SavedRecord> saved = savedFromValue(arg(a, 1), "__SwapRead2");
        if (area && saved) __SwapRead2(area, std::move(*saved));
        return Usual();
    });
}

void registerPathFunctions() {
    exportFunction("GetString", [](Args a) {
        return Usual(GetString(arg(a, 0).str(), arg(a, 1).str(), arg(a, 2).str(), arg(a, 3)));
    });
    exportFunction("StripPath", [](Args a) { return Usual(StripPath(arg(a, 0).str())); });
    exportFunction("StripFileName", [](Args a) { return Usual(StripFileName(arg(a, 0).str())); });
    exportFunction("__CheckVirtualPath", [](Args a) { return Usual(__CheckVirtualPath(arg(a, 0).str())); });
}

// "RDD" and a method's name, RDDEXIT and _RDDINFO: placeholders answering 0.
void registerPlaceholders() {
    // The names live as long as the registrations that point at them.
    static std::vector<std::string>* names = new std::vector<std::string>;
    // exportFunction keeps each name's character pointer. Reserving every slot up front means
    // push_back never reallocates and moves the earlier strings.
    names->reserve(rdd::kSlotCount);
    for (uint32_t slot = 0; slot < rdd::kSlotCount; ++slot) {
        // Each slot gets "RDD" followed by that slot's name, and each answers int32 0.
        names->push_back("RDD" + std::string(rdd::slotName(int(slot))));
        exportFunction(names->back().c_str(), [](Args) { return Usual(int32_t(0)); });
    }
    exportFunction("_RDDINFO", [](Args) { return Usual(int32_t(0)); });
}

// Transactions, the journal's look-ups, the log blobs and the trigger scripts.
void registerTransactionFunctions() {
    exportFunction("_TBegin", [](Args) { return Usual(_TBegin()); });
    exportFunction("_TCommit", [](Args) { return Usual(_TCommit()); });
    exportFunction("_TRollBack", [](Args) { return Usual(_TRollBack()); });
    exportFunction("_T_AddRecFieldValue", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        // Without an area the answer is 0 and nothing is journalled.
        if (!area) return Usual(int32_t(0));
        return Usual(_T_AddRecFieldValue(area, uint32_t(arg(a, 1).toInt64()), arg(a, 2), arg(a, 3).asLogic()));
    });
    exportMethod("_T_GetRecFieldValue", [](rdd::WorkArea* area, Args a) {
        Usual value;
        int r = _T_GetRecFieldValue(area, uint32_t(arg(a, 1).toInt64()), &value);
        // The value is written back only on SUCCESS and when a third argument was passed.
        if (r == rdd::SUCCESS && a.size() > 2) a[2] = value;
        return r;
    });
    exportFunction("__TGetValue", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        Usual value;
        // The value is looked up only when there is an area, and written back only when it was
        // found.
        bool found = area && __TGetValue(area, uint32_t(arg(a, 1).toInt64()), &value);
        if (found && a.size() > 2) a[2] = value;
        return Usual(found);
    });
    exportFunction("__T_SetDelete", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        // No area answers TRUE without marking anything.
        return Usual(!area || __T_SetDelete(area, arg(a, 1).asLogic()));
    });
    exportFunction("__T_IsDeleted", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        return Usual(area && __T_IsDeleted(area));
    });
    exportFunction("_CheckTransRec", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        return Usual(area ? _CheckTransRec(area, arg(a, 1).asLogic()) : 0);
    });
    exportFunction("__THasChanges", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        return Usual(area && __THasChanges(area));
    });
    exportFunction("_TGetRecRef", [](Args a) {
        rdd::WorkArea* area = areaOf(arg(a, 0));
        return Usual(area ? _TGetRecRef(area) : 0);
    });
    exportFunction("_TLOGStore", [](Args a) {
        const Usual& data = arg(a, 1);
        // Data that is not a text is stored as an empty view.
        int64_t at = _TLOGStore(int(arg(a, 0).toInt64()), data.isString() ? data.str() : std::string_view(),
                                arg(a, 2).toInt64());
        // Positions from 0 to 0x7FFFFFFF go back as int32. Negative or larger results go back as
        // floats.
        return at >= 0 && at <= 0x7FFFFFFF ? Usual(int32_t(at)) : Usual::flt(double(at), 0, 0);
    });
    exportFunction("_TLOGRead", [](Args a) { return Usual(_TLOGRead(int(arg(a, 0).toInt64()), arg(a, 1).toInt64())); });
    exportFunction("__BUILDSCRIPTFROMFILE", [](Args a) { return __BUILDSCRIPTFROMFILE(arg(a, 0).str(), arg(a, 1).str()); });
}

void registerAll() {
    // The driver is registered first, under its name and the alias "LUMCDX.RDD", and then its
    // exported functions.
    rdd::registerDriver(kDriverName, RDDINIT, {}, {"LUMCDX.RDD"});
    registerTriggerClass();
    registerMethods();
    registerTransactionFunctions();
    registerRowFunctions();
    registerCipherFunctions();
    registerPathFunctions();
    registerPlaceholders();
}

// Static initialisation runs the registration when the library loads; call_once makes any later
// explicit call do nothing.
const bool registeredOnLoad = (registerDriverExports(), true);

}  // namespace

void registerDriverExports() {
    static std::once_flag once;
    std::call_once(once, registerAll);
}

}  // namespace lumcdx::driver
