// By-name exports of the extension functions the main program calls: query
// parameters, SQL and record arrays, snapshots and the file helpers, local
// opens and keys, transactions and cache control, server-side evaluation and
// the #RDDSPACE commands.
#include "platform/runtime/usual.h"
#include "zorcdx/driver/streams.h"
#include "zorcdx/export_helpers.h"
#include "zorcdx/extensions/local_opens.h"
#include "zorcdx/extensions/queries.h"
#include "zorcdx/extensions/server_eval.h"
#include "zorcdx/extensions/snapshots.h"
#include "zorcdx/extensions/space_commands.h"
#include "zorcdx/extensions/temp_files.h"
#include "zorcdx/extensions/transactions.h"

namespace zorcdx::exports {
namespace {

// A non-array argument becomes an empty array, so the callees get an array object rather than NIL.
rt::Array arrayArg(rt::Args a, size_t i) {
    const rt::Usual& v = rt::arg(a, i);
    return v.isArray() ? v.array() : rt::Array();
}

// True only for a logic TRUE; NIL, numbers and texts all read as false.
bool logicArg(rt::Args a, size_t i) { return rt::arg(a, i).isLogic() && rt::arg(a, i).asLogic(); }

// A non-pointer argument gives a null connection handle.
zor40::ConnHandle extensionConnArg(rt::Args a, size_t i) { return static_cast<zor40::ConnHandle>(ptrArg(a, i)); }

// Accepts the area's pointer or its number, as areaArg does; answers 0 when neither names an open
// area record.
uint32_t areaNumberArg(rt::Args a, size_t i) {
    rdd::WorkArea* area = areaArg(a, i);
    return area ? area->uiArea : 0;
}

// The type of __GetResponse: a type number of the runtime (1 and 3 numbers,
// 5 arrays, 7 texts, 8 logic values) or its letter.
ResponseType responseTypeArg(rt::Args a, size_t i) {
    const rt::Usual& v = rt::arg(a, i);
    // A non-empty text decides by its first letter in either case; any other letter, such as 'N',
    // gives Number.
    if (v.isString() && !v.str().empty()) {
        switch (v.str()[0]) {
            case 'L': case 'l': return ResponseType::Logic;
            case 'C': case 'c': return ResponseType::Text;
            case 'A': case 'a': return ResponseType::Array;
            default: return ResponseType::Number;
        }
    }
    // Non-numeric arguments, the empty text among them, count as type 1, so they and any unlisted
    // number such as 3 give Number.
    switch (v.isNumeric() ? v.toInt64() : 1) {
        case 5: return ResponseType::Array;
        case 7: return ResponseType::Text;
        case 8: return ResponseType::Logic;
        default: return ResponseType::Number;
    }
}

// Arguments 0 to 8 follow a use-area call: new area, driver, file, alias, shared, read only,
// structure, delimiter, drivers. Driver, shared, structure and drivers are kept as given, so the
// callees can still tell NIL from a value.
LocalOpen localOpenArgs(rt::Args a) {
    LocalOpen o;
    o.newArea = logicArg(a, 0);
    o.driver = rt::arg(a, 1);
    o.file = textArg(a, 2);
    o.alias = textArg(a, 3);
    o.shared = rt::arg(a, 4);
    o.readOnly = logicArg(a, 5);
    o.structure = rt::arg(a, 6);
    o.delimiter = textArg(a, 7);
    o.drivers = rt::arg(a, 8);
    return o;
}

// Values inside the 32-bit range come back as integers and larger ones as floats: 3000000000
// becomes a double.
rt::Usual number(int64_t n) { return n >= INT32_MIN && n <= INT32_MAX ? rt::Usual(int32_t(n)) : rt::Usual(double(n)); }

void registerQueries() {
    // The second argument of each export is what it answers when its body fails with a C++
    // exception; the setters and the clearer answer NIL.
    exportFn("ZORQRYSETPARAMS", rt::Usual(), [](rt::Args a) {
        ZorQrySetParams(textArg(a, 0), textArg(a, 1), textArg(a, 2));
        return rt::Usual();
    });
    exportFn("ZORQRYADDPARAM", rt::Usual(""),
             [](rt::Args a) { return rt::Usual(ZorQryAddParam(textArg(a, 0), textArg(a, 1))); });
    exportFn("__ZORQRYCLEARPARAMS", rt::Usual(), [](rt::Args) {
        __ZorQryClearParams();
        return rt::Usual();
    });
    exportFn("__ZORQRYGETPARAMS", rt::Usual(""), [](rt::Args) { return rt::Usual(__ZorQryGetParams()); });
    exportFn("ZORSQLPREPARE", rt::Usual(""), [](rt::Args a) { return rt::Usual(ZORSQLPrepare(textArg(a, 0))); });
    // The three record-array exports answer an empty array on failure; a non-array first argument
    // reaches them as an empty array.
    exportFn("ZORGETARRAYOFRECORDS", rt::Usual(rt::Array()), [](rt::Args a) {
        return zorGetArrayOfRecords(arrayArg(a, 0), rt::arg(a, 1), rt::arg(a, 2), rt::arg(a, 3));
    });
    exportFn("ZORGETARRAYOFRECORDSUNIQUE", rt::Usual(rt::Array()), [](rt::Args a) {
        return zorGetArrayOfRecordsUnique(arrayArg(a, 0), rt::arg(a, 1), rt::arg(a, 2), rt::arg(a, 3));
    });
    exportFn("ZORGETARRAYOFRECORDSEX", rt::Usual(rt::Array()), [](rt::Args a) {
        return zorGetArrayOfRecordsEx(textArg(a, 0), arrayArg(a, 1), rt::arg(a, 2), rt::arg(a, 3), rt::arg(a, 4),
                                      rt::arg(a, 5));
    });
    // A count can pass 32 bits, so number() picks its runtime type.
    exportFn("ZORCOUNTRECORDS", rt::Usual(0), [](rt::Args a) {
        return number(zorCountRecords(textArg(a, 0), rt::arg(a, 1), rt::arg(a, 2), rt::arg(a, 3), rt::arg(a, 4),
                                      rt::arg(a, 5)));
    });
}

void registerSnapshots() {
    // The area may be given by pointer or number; 0 reaches __TableSnapshot2 when neither names
    // one.
    exportFn("__TABLESNAPSHOT2", rt::Usual(""),
             [](rt::Args a) { return rt::Usual(__TableSnapshot2(areaNumberArg(a, 0))); });
    exportFn("DOWNLOADFILE", rt::Usual(""), [](rt::Args a) {
        return rt::Usual(DOWNLOADFILE(*proxyFiles(rt::arg(a, 0)), arrayArg(a, 1), textArg(a, 2)));
    });
    exportFn("GETFILE0", rt::Usual(""), [](rt::Args a) {
        // Negative or non-numeric offsets are clamped to 0 before the unsigned conversion, so -5
        // reads from 0 instead of wrapping to a huge offset.
        return rt::Usual(GetFile0(*proxyFiles(rt::arg(a, 0)), uint64_t(std::max<long long>(numArg(a, 1), 0))));
    });
    exportFn("GETFILE1", rt::Usual(""), [](rt::Args a) {
        return rt::Usual(GetFile1(*proxyFiles(rt::arg(a, 0)), uint64_t(std::max<long long>(numArg(a, 1), 0))));
    });
    exportFn("SETSNAPCOMPLETE", rt::Usual(false), [](rt::Args a) {
        const rt::Usual& v = rt::arg(a, 0);
        // A logic argument passes its value; anything else passes an empty optional.
        return rt::Usual(SetSnapComplete(v.isLogic() ? std::optional<bool>(v.asLogic()) : std::nullopt));
    });
    exportFn("__WRITESNAPBLOCK", rt::Usual(false), [](rt::Args a) {
        // A missing or non-numeric block number arrives as -1 rather than 0.
        return rt::Usual(__WriteSnapBlock(int(numArg(a, 0, -1)), arrayArg(a, 1)));
    });
    exportFn("MOVELOCAL", rt::Usual(false), [](rt::Args a) { return rt::Usual(MoveLocal(u32Arg(a, 0))); });
    exportFn("COPY2LOCALTABLE", rt::Usual(0), [](rt::Args a) {
        // The window comes from a pointer argument (null otherwise), and arguments 2 and 3 are
        // converted from numbers to WPARAM and LPARAM.
        return rt::Usual(int32_t(Copy2LocalTable(static_cast<os::HWND>(ptrArg(a, 0)), u32Arg(a, 1),
                                                 os::WPARAM(numArg(a, 2)), os::LPARAM(numArg(a, 3)))));
    });
    exportFn("__HOOKFABZIP", rt::Usual(false), [](rt::Args) { return rt::Usual(__HookFabZip()); });
    exportFn("VOGETTEMPPATH", rt::Usual(""), [](rt::Args) { return rt::Usual(VOGetTempPath()); });
    exportFn("VOGETTEMPFILE", rt::Usual(""),
             [](rt::Args a) { return rt::Usual(VOGetTempFile(textArg(a, 0), textArg(a, 1))); });
    // Argument 0 is a by-reference slot: the made name is written back into it only on success,
    // while arguments 1 and 2 are the inputs.
    exportFn("MYGETTEMPFILE", rt::Usual(false), [](rt::Args a) {
        std::string name;
        bool made = MyGetTempFile(name, textArg(a, 1), textArg(a, 2));
        if (made) setRef(a, 0, rt::Usual(name));
        return rt::Usual(made);
    });
    exportFn("VERIFYPATH", rt::Usual(0), [](rt::Args a) { return rt::Usual(VerifyPath(textArg(a, 0))); });
}

void registerLocalOpens() {
    // Answers the server's reply value itself, NIL on failure.
    exportFn("ZORCDX_SETENCRYPTIONKEY", rt::Usual(),
             [](rt::Args a) { return ZORCDX_SetEncryptionKey(textArg(a, 0), textArg(a, 1)); });
    exportFn("__CHECKENCRYPTION", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(__CheckEncryption(extensionConnArg(a, 0), textArg(a, 1))); });
    exportFn("__GETSERVERPATH", rt::Usual(""),
             [](rt::Args a) { return rt::Usual(__GetServerPath(extensionConnArg(a, 0), textArg(a, 1))); });
    exportFn("__CHECKFILEOPEN", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(__CheckFileOpen(textArg(a, 0), logicArg(a, 1))); });
    // Both opens read the nine arguments of localOpenArgs; __DBFENGINEUSE also reads argument 9 to
    // choose whether open errors are raised.
    exportFn("NOERR_DBUSEAREA", rt::Usual(false), [](rt::Args a) { return rt::Usual(NOERR_DBUSEAREA(localOpenArgs(a))); });
    exportFn("__DBFENGINEUSE", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(__DbfEngineUse(localOpenArgs(a), logicArg(a, 9))); });
}

void registerTransactions() {
    exportFn("STBEGIN", rt::Usual(), [](rt::Args) {
        StBegin();
        return rt::Usual();
    });
    // STCOMMIT answers false on failure; STBEGIN and STROLLBACK always answer NIL.
    exportFn("STCOMMIT", rt::Usual(false), [](rt::Args) { return rt::Usual(StCommit()); });
    exportFn("STROLLBACK", rt::Usual(), [](rt::Args) {
        StRollBack();
        return rt::Usual();
    });
    // The transaction count goes through number(), so a large count comes back as a float.
    exportFn("STCOUNT", rt::Usual(0), [](rt::Args) { return number(StCount()); });
    exportFn("ZORDBCACHEREFRESHEX", rt::Usual(), [](rt::Args a) {
        ZorDbCacheRefreshEx(u32Arg(a, 0));
        return rt::Usual();
    });
    // Without an area it answers FAILURE and rddDbCacheRefresh is not called.
    exportFn("RDDDBCACHEREFRESH", rt::Usual(int32_t(rdd::FAILURE)), [](rt::Args a) {
        rdd::WorkArea* area = areaArg(a, 0);
        return rt::Usual(int32_t(area ? rddDbCacheRefresh(area) : rdd::FAILURE));
    });
    exportFn("ZORDBCACHEREFRESH", rt::Usual(), [](rt::Args) {
        ZorDbCacheRefresh();
        return rt::Usual();
    });
    exportFn("ZORDBSKIPCACHEREFRESH", rt::Usual(0), [](rt::Args) { return rt::Usual(int32_t(ZorDbSkipCacheRefresh())); });
    // Always answers true and calls nothing, so it changes no driver state.
    exportFn("ZORENABLECACHE", rt::Usual(true), [](rt::Args) { return rt::Usual(true); });
    exportFn("ZORINMEMORYCACHE", rt::Usual(), [](rt::Args) {
        ZorInMemoryCache();
        return rt::Usual();
    });
    // The seven arguments pass through unchanged, NIL included, and the callee's result is
    // answered as it comes.
    exportFn("ZOREVALDB", rt::Usual(), [](rt::Args a) {
        return zorEvalDb(rt::arg(a, 0), rt::arg(a, 1), rt::arg(a, 2), rt::arg(a, 3), rt::arg(a, 4), rt::arg(a, 5),
                         rt::arg(a, 6));
    });
    exportFn("ZORGETLASTEVALRESULT", rt::Usual(), [](rt::Args) { return zorGetLastEvalResult(); });
    exportFn("ZORDBLOCATE", rt::Usual(false), [](rt::Args a) { return rt::Usual(ZorDbLocate(rt::arg(a, 0))); });
}

void registerSpaceCommands() {
    // The reply array and the wanted type go to __GetResponse; responseTypeArg reads the type from
    // a letter or a runtime type number.
    exportFn("__GETRESPONSE", rt::Usual(),
             [](rt::Args a) { return __GetResponse(arrayArg(a, 0), responseTypeArg(a, 1)); });
    exportFn("ZORDBCOMPARE", rt::Usual(0), [](rt::Args a) {
        return number(ZorDbCompare(textArg(a, 0), rt::arg(a, 1), textArg(a, 2), rt::arg(a, 3)));
    });
    exportFn("ZORDBMAKEORDERS", rt::Usual(false), [](rt::Args a) {
        return rt::Usual(ZorDbMakeOrders(textArg(a, 0), rt::arg(a, 1), textArg(a, 2)));
    });
    exportFn("ZORDBMODIFY", rt::Usual(false),
             [](rt::Args a) { return rt::Usual(ZorDbModify(textArg(a, 0), rt::arg(a, 1), textArg(a, 2))); });
    exportFn("ZORCDX_MODIFYENCRYPTED", rt::Usual(), [](rt::Args a) { return ZORCDX_ModifyEncrypted(rt::arg(a, 0)); });
    exportFn("ZORUPDATETABLE", rt::Usual(false), [](rt::Args a) {
        return rt::Usual(ZorUpdateTable(textArg(a, 0), textArg(a, 1), textArg(a, 2), rt::arg(a, 3)));
    });
    // Answers its callee's value as is; false only when the body fails.
    exportFn("ZORSETDEFAULT", rt::Usual(false), [](rt::Args a) { return ZorSetDefault(rt::arg(a, 0)); });
    exportFn("ZORGETRDDSPACELASTERROR", rt::Usual(""), [](rt::Args) { return rt::Usual(ZorGetRddSpaceLastError()); });
    exportFn("ZORSYNCENVSETTINGS", rt::Usual(rt::Array()), [](rt::Args) { return rt::Usual(ZorSyncEnvSettings()); });
    exportFn("ZORGETRDDAFFECTEDRECORDS", rt::Usual(0), [](rt::Args) { return number(ZorGetRddAffectedRecords()); });
    // The failure answer here is -1, where the other counts use 0.
    exportFn("ZORGETLASTINSERTRECNO", rt::Usual(-1), [](rt::Args) { return number(zorGetLastInsertRecno()); });
    exportFn("ZORDBGETSTRUCT", rt::Usual(rt::Array()), [](rt::Args a) { return ZorDbGetStruct(textArg(a, 0)); });
}

}  // namespace

// The only entry of this file: every extension export above is registered through this one call,
// group by group.
void registerExtensionExports() {
    registerQueries();
    registerSnapshots();
    registerLocalOpens();
    registerTransactions();
    registerSpaceCommands();
}

}  // namespace zorcdx::exports
