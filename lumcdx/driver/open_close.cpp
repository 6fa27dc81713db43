// Open, Close and Release; the order-list methods that follow redirected
// tables to their real folder.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lumcdx/common/host.h"
#include "lumcdx/driver/area_state.h"
#include "lumcdx/driver/commit_redo.h"
#include "lumcdx/driver/hidden_columns.h"
#include "lumcdx/driver/methods.h"
#include "lumcdx/driver/paths.h"
#include "lumcdx/driver/record_cipher.h"
#include "lumcdx/driver/row_id.h"
#include "lumcdx/driver/support.h"
#include "lumcdx/driver/transaction.h"
#include "lumcdx/driver/triggers.h"
#include "platform/os/file_handles.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/table_names.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/error.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace lumcdx::driver {
namespace {

constexpr int kErrorKeyMissing = 101;
constexpr int kErrorKeyWrong = 102;
constexpr int kErrorCorruption = 32;
// What an error handler answers to have the open try the key again.
constexpr int kRetry = 1;
constexpr int kMaxRetries = 100;
// Rows with an id whose stamps judge a key.
constexpr int kStampRowsExamined = 8;
constexpr uint32_t kSecondsPerDay = 86400;

std::string field(std::string_view text) { return std::string(rt::trimView(text)); }

bool hasFolder(std::string_view name) { return name.find_first_of("\\/:") != std::string_view::npos; }

// Where a name without a folder is looked for: SET DEFAULT, as the DBF driver does.
std::string inDefaultFolder(const std::string& name) {
    if (hasFolder(name)) return name;
    std::string dir(rt::trimView(rt::setDefaultPath()));
    if (dir.empty()) return name;
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir + name;
}

// The table file an open names, as a path of this system (absolute), as the
// parent will open it: the default extension, SET DEFAULT for a bare name.
std::string tableFileOf(const rdd::DbOpenInfo& info) {
    std::string name = field(info.abName), ext = field(info.abExt);
    if (ext.empty() || ext == ".") ext = rdd::defaultTableExtension(name);
    return systemTablePath(inDefaultFolder(name) + ext);
}

int raiseOpenError(rdd::WorkArea* a, int code, const char* operation, const char* description,
                   const std::string& file, bool canRetry) {
    rdd::DbErrorInfo info;
    info.dwSeverity = rt::ES_ERROR;
    info.dwGenCode = code;
    info.pszDescription = description;
    info.pszOperation = operation;
    info.pszFileName = file;
    info.fCanRetry = canRetry;
    return lumError(a, &info, 0);
}

// Follows a redirect file; FALSE (after a log line) for a redirect text that
// cannot name a table.
bool followRedirect(rdd::DbOpenInfo* info, LumArea& st) {
    std::string ext = field(info->abExt);
    if (ext.empty() || ext == ".") ext = ".DBF";
    std::string full = inDefaultFolder(field(info->abName) + ext);
    std::string redirectFile = rt::upper(ext) == kRedirectExtension ? full : full + std::string(kRedirectExtension);
    std::optional<Redirect> r = readRedirect(redirectFile);
    if (!r) return true;
    if (!r->problem.empty()) {
        AddLog(rt::Usual("LUMCDX redirect file " + r->problem + ": " + redirectFile));
        return false;
    }
    info->abName = r->target;
    info->abExt = ".DBF";
    st.redirectFolder = folderOf(redirectFile);
    return true;
}

void findHiddenColumns(const rdd::WorkArea* a, LumArea& st) {
    st.UIFLDINS = st.UIFLDUPD = st.UIFLDUID = st.UIFLDGUID = st.UIFLDLOCK = 0;
    for (uint32_t i = 0; i < a->uiFieldCount; ++i) {
        const rt::Symbol& name = a->lpFields[i].symName;
        if (name == rowInsColumn()) st.UIFLDINS = i + 1;
        if (name == rowUpdColumn()) st.UIFLDUPD = i + 1;
        if (name == rowUidColumn()) st.UIFLDUID = i + 1;
        if (name == rowGuidColumn()) st.UIFLDGUID = i + 1;
        if (name == rowLockColumn()) st.UIFLDLOCK = i + 1;
    }
}

// A stamp's eight bytes as the driver writes them: a day (a date from 1900 to
// 9999) and seconds within it. Blanks and zeros are no stamp.
enum class StampVerdict { None, Plausible, Noise };
StampVerdict judgeStamp(const uint8_t* b) {
    if (std::all_of(b, b + 8, [](uint8_t c) { return c == ' '; }) || std::all_of(b, b + 8, [](uint8_t c) { return c == 0; }))
        return StampVerdict::None;
    const uint32_t day = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    const uint32_t seconds = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
    static const uint32_t first = uint32_t(rt::julianFromYmd(1900, 1, 1)), last = uint32_t(rt::julianFromYmd(9999, 12, 31));
    return day >= first && day <= last && seconds < kSecondsPerDay ? StampVerdict::Plausible : StampVerdict::Noise;
}

// Whether the key deciphers the stamps of the first rows that hold an id to
// plausible ones. The check bytes are a sum, which another key may share; such
// a key turns the stamps into noise. Rows that hold no stamp leave the sum as
// the only check.
bool stampsFitKey(rdd::WorkArea* a, LumArea& st) {
    std::vector<uint8_t> record(a->uiRecSize);
    bool noise = false;
    int examined = 0;
    for (uint32_t recno = 1; recno <= a->lRecCount && examined < kStampRowsExamined; ++recno) {
        const uint64_t at = uint64_t(a->uiHeaderLen) + uint64_t(recno - 1) * a->uiRecSize;
        if (os::FReadAt(a->hFile, at, record.data(), record.size()) != record.size()) break;
        const int64_t id = rowIdOf(a, st, record.data());
        if (id == 0) continue;  // stored in clear
        ++examined;
        decipherImage(a, st, record.data(), id);
        for (uint32_t col : {st.UIFLDINS, st.UIFLDUPD}) {
            if (!hasColumn(a, col) || column(a, col).uiLen != 8) continue;
            switch (judgeStamp(record.data() + columnOffset(a, col))) {
                case StampVerdict::Plausible: return true;
                case StampVerdict::Noise: noise = true; break;
                case StampVerdict::None: break;
            }
        }
    }
    return !noise;
}

// The table key of an enciphered table, checked against header bytes 21 and
// 22 (both 0: no check) and against the stamps of the first rows. A missing
// or wrong key is raised; the handler may answer retry after it set the key.
// FALSE when the open cannot go on.
bool acceptKey(rdd::WorkArea* a, LumArea& st, const std::string& tableName) {
    const uint8_t low = a->abHeader[kKeyCheckLowOffset], high = a->abHeader[kKeyCheckHighOffset];
    for (int tries = 0; tries <= kMaxRetries; ++tries) {
        if (tries > 0) readModuleKey();
        if (!__GETENCKEY(a)) {
            if (raiseOpenError(a, kErrorKeyMissing, "GETENCKEY", "Encryption key missing", tableName, true) == kRetry)
                continue;
            return false;
        }
        const uint16_t sum = keyCheck(st.LPENCKEY);
        if (((low != 0 || high != 0) && (uint8_t(sum) != low || uint8_t(sum >> 8) != high)) || !stampsFitKey(a, st)) {
            if (raiseOpenError(a, kErrorKeyWrong, "ENCKEYERROR", "Encryption key error", tableName, true) == kRetry)
                continue;
            return false;
        }
        return true;
    }
    return false;
}

// An enciphered table is readable only with __ROW_UID in its last 8 bytes.
bool rowIdIsLast(const rdd::WorkArea* a, const LumArea& st) {
    return st.UIFLDUID == a->uiFieldCount && hasColumn(a, st.UIFLDUID) &&
           columnOffset(a, st.UIFLDUID) + column(a, st.UIFLDUID).uiLen == a->uiRecSize &&
           column(a, st.UIFLDUID).uiLen == 8;
}

int refuse(rdd::WorkArea* a) {
    parent<rdd::Slot::Close>(a);
    return rdd::FAILURE;
}

// The production bag, opened as the parent opens it with the table once this
// driver can read the table's keys: a bag that a killed update left marked is
// rebuilt as it opens, from the records as this driver reads them (deciphered).
// A bag that cannot be used leaves the table open without it; the natural
// order stays, unless SET AUTOORDER names an order. A table with the driver's
// row ids then has its health check build the automatic tags (waiting for
// another process that builds them now) or say why it cannot; any other table
// would stand silently without its orders, so the bag's error goes through the
// program's error block, as the parent's own open raises it: a block that
// breaks out leaves the table closed.
void openProductionBag(rdd::WorkArea* a) {
    const rdd::AreaState* rst = rdd::areaState(a->uiArea);
    if (!rst || rst->tablePath.empty()) return;
    const std::string bag = rdd::companionPath(rst->tablePath, ".CDX");
    if (!host::fileExists(bag)) return;
    bool added = false;
    rt::Usual why;
    trapped(
        [&] {
            rdd::DbOrderInfo info;
            info.atomBagName = rt::Symbol(bag);
            // The focus is set below: the bag's first order is not gone to the top of first.
            info.itmNewVal = rt::Usual(true);
            added = parent<rdd::Slot::OrderListAdd>(a, &info, bag) == rdd::SUCCESS;
        },
        &why);
    if (!added) {
        traceText("production index not opened: " + bag);
        const LumArea* st = lumArea(a);
        if (why.isObject() && !(st && st->UIFLDUID != 0)) rt::Raise(why.objectRef());
    }
    rdd::DbOrderInfo focus;
    const rt::Usual autoOrder = rt::Set(rt::SET_AUTOORDER);
    focus.itmOrder = autoOrder.isNumeric() && autoOrder.toInt64() > 0 ? autoOrder : rt::Usual(int32_t(0));
    trapped([&] {
        if (parent<rdd::Slot::OrderListFocus>(a, &focus) != rdd::SUCCESS) {
            focus.itmOrder = rt::Usual(int32_t(0));
            parent<rdd::Slot::OrderListFocus>(a, &focus);
        }
        parent<rdd::Slot::GoTop>(a);
    });
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

int lumOpen(rdd::WorkArea* a, rdd::DbOpenInfo* info) {
    LumArea* st = lumArea(a);
    if (!st || !info) return rdd::FAILURE;
    st->redirectFolder.clear();
    if (!followRedirect(info, *st)) return rdd::FAILURE;
    const std::string tableName = field(info->abName);
    const std::string section = StripFileName(tableName + field(info->abExt));
    // A commit that a process left half written is finished (or dropped) before
    // anything reads the table.
    if (!finishingCutCommit()) {
        std::string why;
        if (finishCutCommit(tableFileOf(*info), a->uiArea, &why) == CutCommit::Failed)
            return raiseOpenError(a, kErrorCorruption, "COMMIT", ("A commit cut short cannot be finished: " + why).c_str(),
                                  tableName, false);
    }
    readModuleKey();
    // Finishing a commit writes keys: the production bag is open then.
    const bool autoOpen = rt::Set(rt::SET_AUTOOPEN).asLogic() || finishingCutCommit();
    info->fNoAutoOpen = true;
    if (parent<rdd::Slot::Open>(a, info) != rdd::SUCCESS) {
        traceText("OPEN FAILURE: " + section);
        traceText(std::string("ENCRYPTION ") + (moduleState().encrypted ? " ON" : " OFF"));
        return rdd::FAILURE;
    }
    st->LISENCRYPTED = (a->abHeader[kEncryptedFlagOffset] & 1) != 0;
    findHiddenColumns(a, *st);
    if (st->LISENCRYPTED) {
        if (!acceptKey(a, *st, tableName)) return refuse(a);
        if (!rowIdIsLast(a, *st)) {
            AddLog(rt::Usual("LUMCDX enciphered table without __ROW_UID as its last column: " + tablePathOf(a)));
            return refuse(a);
        }
    }
    // The settings beside the table the parent opened (SET DEFAULT may have chosen its folder).
    const std::string settingsFile = folderOf(tablePathOf(a)) + std::string(kSettingsFileName);
    const os::IniSnapshot settings = os::IniSnapshot::load(settingsFile);
    st->LRECYCLEDELETED = int32_t(std::strtol(GetString(settings, "MAIN", "RecycleDeleted", rt::Usual("0")).c_str(), nullptr, 10));
    moduleState().trackLocks = GetString(settings, "MAIN", "TrackRecordLocks", rt::Usual("0")) == "1";
    // The rows of a commit cut short are written again without triggers: they ran.
    if (!finishingCutCommit()) loadTriggers(*st, settingsFile, settings, section);

    st->LAUTOUPDATEFIELDS = st->UIFLDUID != 0 || st->UIFLDGUID != 0;
    st->LCHECKROWIDCOUNTER = false;
    st->LSUSPENDCOLD = false;
    st->dropCopy();
    st->CTABLEEXT = info->abExt;
    if (autoOpen) openProductionBag(a);
    if (st->LISENCRYPTED && lumSkip(a, 0) != rdd::SUCCESS) return refuse(a);

    if (autoOpen) {
        const std::string table(a->symTable.name());
        if (!addVerifiedIfListed(table)) {
            if (__VerifyRowIdHealth(a) != rdd::SUCCESS)
                return raiseOpenError(a, kErrorCorruption, "VERIFYROWIDHEALT", "Index corruption detected", tableName,
                                      false);
            addVerified(table);
        }
    }
    return rdd::SUCCESS;
}

int lumClose(rdd::WorkArea* a) {
    if (inTransaction()) closeInTransaction(a);
    return parent<rdd::Slot::Close>(a);
}

int lumRelease(rdd::WorkArea* a) {
    LumArea* st = lumArea(a);
    if (!st) return rdd::SUCCESS;
    // What the deletion needs, before the parent lets go of the files.
    const std::string table(a->symTable.name());
    const std::string tableFile = tablePathOf(a);
    const rdd::AreaState* rst = rdd::areaState(a->uiArea);
    const std::string memoFile = !a->fHasMemo ? std::string() : rst && !rst->memoPath.empty() ? rst->memoPath : std::string(a->symMemo.name());
    if (parent<rdd::Slot::Release>(a) != rdd::SUCCESS) return rdd::FAILURE;
    if (!table.empty()) releaseVerified(table);
    st->CTABLEEXT.clear();
    if (st->LDELETEFILES && !tableFile.empty()) {
        traceText("delete files");
        const std::string folder = folderOf(tableFile);
        if (!st->redirectFolder.empty() && rt::upper(folder) != rt::upper(st->redirectFolder)) {
            AddLog(rt::Usual("LUMCDX files of a redirected table not deleted outside " + st->redirectFolder + ": " +
                             tableFile));
        } else {
            host::eraseFile(tableFile);
            if (!memoFile.empty()) host::eraseFile(memoFile);
            const std::string index = tableFile.substr(0, tableFile.size() >= 4 ? tableFile.size() - 4 : 0) + ".CDX";
            if (host::fileExists(index)) host::eraseFile(index);
        }
    }
    dropLumArea(a->uiArea);
    dropSuperTable(a->uiArea);
    return rdd::SUCCESS;
}

int lumOrderListAdd(rdd::WorkArea* a, rdd::DbOrderInfo* info, std::string_view bagName) {
    std::string name(rt::trimView(bagName));
    if (name.empty()) return parent<rdd::Slot::OrderListAdd>(a, info, bagName);
    name = __CheckVirtualPath(name, a);
    if (name.size() >= 4 && rt::upper(name.substr(name.size() - 4)) == ".DBF") name.resize(name.size() - 4);
    if (!endsWith(name, ".CDX")) name += ".CDX";
    if (info) info->atomBagName = rt::Symbol(name);
    return parent<rdd::Slot::OrderListAdd>(a, info, name);
}

int lumOrderListFocus(rdd::WorkArea* a, rdd::DbOrderInfo* info) {
    if (!info || !info->atomBagName) return parent<rdd::Slot::OrderListFocus>(a, info);
    std::string name = __CheckVirtualPath(info->atomBagName.name(), a);
    if (name.find(".CDX") == std::string::npos) name += ".CDX";
    info->atomBagName = rt::Symbol(name);
    return parent<rdd::Slot::OrderListFocus>(a, info);
}

}  // namespace lumcdx::driver
