// zorOpenTable: the table object, the fields, the cache and the first reply.
#include <cstring>

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"
#include "zor40/diag/client_log.h"
#include "zor40/objects/event_arming.h"
#include "zor40/objects/remote_invoke.h"
#include "zor40/wire/table_format.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/driver/frame.h"
#include "zorcdx/driver/pipes.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/extensions/queries.h"
#include "zorcdx/remote/calls.h"
#include "zorcdx/remote/server_connection.h"
#include "zorcdx/replies/order_infos.h"
#include "zorcdx/replies/record_reader.h"
#include "zorcdx/table/methods.h"

namespace zorcdx {
namespace {

namespace tf = zor40::table;

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// The default path in front of a name without a backslash.
std::string withDefaultPath(const std::string& name) {
    // A name that already contains a backslash is used as given.
    if (contains(name, "\\")) return name;
    std::string path(rt::trimView(rt::setDefaultPath()));
    if (path.empty()) return name;
    if (path.back() != '\\') path += '\\';
    return path + name;
}

// Why a field list from the server cannot describe the area's records ("" when it can).
std::string fieldListFault(const rt::Array& fields, uint32_t fieldsBefore) {
    // Every count and range below is checked before buildFields trusts the list. Lengths must be 1
    // to 65535, and decimals NIL or 0 to 255. The sum of the lengths plus kImageOverhead may not
    // pass kMaxRecordSize: 20 fields of 65535 bytes sum to 1,310,700 bytes, more than 1,048,576,
    // and are refused.
    if (fields.size() > kMaxFields) return "too many fields";
    // When the area already has fields, as after zorCreateTable, the server must report exactly
    // that many.
    if (fieldsBefore != 0 && fields.size() != fieldsBefore) return "a field count other than the table's";
    uint64_t size = tf::kImageOverhead;
    for (const rt::Usual& e : fields) {
        rt::Array f = e.array();
        if (!f.at(tf::kFieldName).isString() || rt::trimView(f.at(tf::kFieldName).str()).empty()) return "a field without a name";
        if (!f.at(tf::kFieldType).isString() || f.at(tf::kFieldType).str().empty()) return "a field without a type";
        rt::Usual len = f.at(tf::kFieldLength), dec = f.at(tf::kFieldDecimals);
        if (!len.isNumeric() || len.toInt64() < 1 || len.toInt64() > 65535) return "a field length out of range";
        if (!dec.isNil() && (!dec.isNumeric() || dec.toInt64() < 0 || dec.toInt64() > 255)) return "decimals out of range";
        size += uint64_t(len.toInt64());
    }
    return size > kMaxRecordSize ? "records too large" : "";
}

// Steps 13 and 14: the area's field descriptions and record layout from the field list.
bool buildFields(rdd::WorkArea* a, AreaInfo& info, const rt::Array& fields) {
    const uint32_t count = uint32_t(fields.size());
    const bool hadFields = a->uiFieldCount != 0;
    // The arrays are reallocated only when the current extent is too small; a reopen with equal or
    // fewer fields reuses them.
    if (!a->lpFields || a->uiFieldExtent < count) {
        a->lpFields = static_cast<rdd::FieldDesc*>(rt::MemRealloc(a->lpFields, size_t(count) * sizeof(rdd::FieldDesc)));
        a->lpuiOffsets = static_cast<uint32_t*>(rt::MemRealloc(a->lpuiOffsets, size_t(count) * sizeof(uint32_t)));
        if (!a->lpFields || !a->lpuiOffsets) return false;
        a->uiFieldExtent = count;
    }
    info.lpBlobFieldMap.clear();
    info.nBlobFields = 0;
    a->uiRecSize = tf::kImageOverhead;
    for (uint32_t i = 0; i < count; ++i) {
        rt::Array e = fields[i].array();
        char type = rt::upperChar(e.at(tf::kFieldType).str()[0]);
        uint32_t len = uint32_t(e.at(tf::kFieldLength).toInt64());
        uint32_t dec = uint32_t(e.at(tf::kFieldDecimals).toInt64());
        rdd::FieldDesc f{};
        f.symName = rt::Symbol(rt::trimView(e.at(tf::kFieldName).str()));
        f.cType[0] = type;
        // For type 'N', length 8 with 0 decimals gives VT_LONG, while length 10, or length 5 with
        // 2 decimals, gives VT_FLOAT.
        f.uiType = remoteValueType(type, len, dec);
        f.uiLen = len;
        f.uiDec = f.uiType == rdd::VT_FLOAT ? dec : 0;
        f.uiArea = a->uiArea;
        if (f.uiType == rdd::VT_MEMO) {
            // The BLOB map is allocated only at the first memo field. Memo fields are numbered
            // from 1 in field order, so types C, M, N, M give map 0, 1, 0, 2 and nBlobFields 2.
            if (info.lpBlobFieldMap.empty()) info.lpBlobFieldMap.assign(count, 0);
            info.lpBlobFieldMap[i] = ++info.nBlobFields;
        }
        // Offsets count from the record's first byte, the deletion flag.
        a->lpuiOffsets[i] = a->uiRecSize - 1;
        a->uiRecSize += len;
        // Existing descriptions are overwritten in place; a fresh area has each field added
        // through the parent's AddField.
        if (hadFields) {
            a->lpFields[i] = f;
        } else if (callParent<rdd::Slot::AddField>(a, &f) != rdd::SUCCESS) {
            return false;
        }
    }
    // The size is summed again from the stored descriptions, so whatever AddField did to
    // uiRecSize, it ends as kImageOverhead plus the field lengths.
    a->uiRecSize = tf::kImageOverhead;
    for (uint32_t i = 0; i < count; ++i) a->uiRecSize += a->lpFields[i].uiLen;
    return true;
}

void takeInitValues(AreaInfo& info, const rt::Array& init) {
    // A list with no more than two entries carries only the fields; path, ANSI flag and table info
    // stay as they were.
    if (init.size() <= 2) return;
    const rt::Usual& path = init.at(tf::kInitFullPath);
    if (path.isString()) info.symTableInfo = rt::Symbol(path.str());
    info.lTableAnsi = init.at(tf::kInitAnsi).asLogic();
    const rt::Usual& table = init.at(tf::kInitTableInfo);
    if (table.isNumeric()) info.dwTableInfo = uint32_t(table.toInt64());
}

}  // namespace

uint32_t remoteValueType(char type, uint32_t length, uint32_t decimals) {
    switch (type) {
        case 'M':
        case 'O': return rdd::VT_MEMO;
        case 'C': return rdd::VT_STRING;
        case 'N': return decimals == 0 && length < 10 ? rdd::VT_LONG : rdd::VT_FLOAT;
        // A number with its decimals, as the local driver reads and writes it.
        case 'F': return rdd::VT_FLOAT;
        case 'D': return rdd::VT_DATE;
        case 'L': return rdd::VT_LOGIC;
        default: return rdd::VT_NONE;
    }
}

std::string openSourceText(const std::string& name, const std::string& extension, bool* readOnly) {
    DriverState& d = driver();
    std::string ext = rt::upper(extension);
    // A query or view file opens read-only. Its source is the collected parameters followed by
    // TABLE=name;, and the parameters are cleared so that the next open starts empty.
    if (ext == ".QRY" || ext == ".VOS") {
        if (readOnly) *readOnly = true;
        std::string source = d.queryParams + "TABLE=" + name + ";";
        d.queryParams.clear();
        return source;
    }
    if (contains(name, "SELECT ")) {
        if (readOnly) *readOnly = true;
        std::string params = std::move(d.queryParams);
        d.queryParams.clear();
        std::string source = name;
        // A SELECT text gets its parameters merged in, and everything from the first semicolon on
        // is cut off.
        if (!params.empty()) source = queryParamWords(name + " " + params);
        size_t semicolon = source.find(';');
        if (semicolon != std::string::npos) source.resize(semicolon);
        return source;
    }
    return name;
}

int zorOpenTable(rdd::WorkArea* a, rdd::DbOpenInfo* oi) {
    rt::CallFrame frame("ZOROPENTABLE");
    // The area number must index the driver's per-area tables, so 0 or a number above kMaxAreas is
    // refused before any connection.
    if (!a || !oi || a->uiArea < 1 || a->uiArea > kMaxAreas) return rdd::FAILURE;
    zor40::ConnHandle conn = TryToConnect();
    if (!conn) return rdd::FAILURE;
    std::string extension(oi->abExt);
    // A .DBF name is sent without its extension; any other extension stays on the name.
    std::string name = extension == ".DBF" ? std::string(oi->abName) : std::string(oi->abName) + extension;
    if (name.empty()) return rdd::FAILURE;
    // A .DBF name holding a colon that is not followed by a backslash loses everything up to that
    // colon. For example, "X:CUST.DBF" becomes "CUST.DBF".
    if (contains(rt::upper(name), ".DBF") && contains(name, ":") && !contains(name, ":\\"))
        name.erase(0, name.find(':') + 1);
    // An alias is generated only when none was given: SELECT texts get a QUERYSELECT_ alias, and
    // names longer than kMaxAliasSource are cut to that length with a number appended.
    if (!oi->symAlias) {
        if (contains(name, "SELECT "))
            oi->symAlias = rt::Symbol("QUERYSELECT_" + std::to_string(GetInternalProg()));
        else if (name.size() > kMaxAliasSource)
            oi->symAlias = rt::Symbol(name.substr(0, kMaxAliasSource) + "_" + std::to_string(GetInternalProg()));
    }
    name = withDefaultPath(name);
    AreaInfo& info = _Zor_Create(a);
    info.pConn = conn;

    rt::Usual caught;
    bool readOnly = oi->fReadOnly;
    std::string source = openSourceText(name, extension, &readOnly);
    oi->fReadOnly = readOnly;
    info.lDeletedSeen = rt::setDeleted();
    rt::Array args(tf::kCreateArgs);
    args[tf::kCreateSource] = rt::Usual(source);
    args[tf::kCreateShared] = rt::Usual(oi->fShared);
    args[tf::kCreateReadOnly] = rt::Usual(oi->fReadOnly);
    args[tf::kCreateDriver] = rt::Usual(driver().cDefaultRdd);
    args[tf::kCreateRddInfo] = rdd::RddInfo(rt::SET_AUTOOPEN);
    args[tf::kCreateArea] = rt::Usual(int32_t(a->uiArea));
    args[tf::kCreateDeleted] = rt::Usual(info.lDeletedSeen);
    args[tf::kCreateAlias] = oi->symAlias ? rt::Usual(oi->symAlias) : rt::Usual();
    // If the creation throws, the client number is reset to 0, and a thrown error object becomes
    // the area's RDD error below.
    if (!guarded([&] { info.nZorClient = RddRemoteObject_Create(conn, rt::Symbol("RDDSERVER2"), args); }, &caught))
        info.nZorClient = 0;
    zor40::zorClearEvent();
    if (info.nZorClient == 0) {
        if (caught.isObject()) __SetRddError(a, caught);
        return rdd::FAILURE;
    }

    info.lServerAppend = true;
    rt::Array fields;
    rt::Usual extras = zor40::extraOnCreate();
    // Init values that arrived with the creation are used directly and become the area's last
    // reply; otherwise a separate _GETINITVALUES call fetches the field list alone.
    if (extras.isArray() && extras.array().size() > 6) {
        lastReply(a->uiArea) = extras.array();
        rt::Array init = extras.array().at(0).array();
        fields = init.at(tf::kInitFields).array();
        takeInitValues(info, init);
    } else {
        rt::Usual list = RddRemoteObject_Invoke(conn, a,
                                                rt::Array{rt::Usual(rt::Symbol("_GETINITVALUES")),
                                                          oi->symAlias ? rt::Usual(oi->symAlias) : rt::Usual()},
                                                kCallWaits);
        fields = list.array();
    }
    if (fields.empty()) {
        zor40::writeLogLine("ZOROPENTABLE ALen(aInfo)=0 " + name);
        return rdd::FAILURE;
    }
    if (std::string fault = fieldListFault(fields, a->uiFieldCount); !fault.empty()) {
        AddLog(rt::Usual("ZOROPENTABLE field list refused (" + fault + ") " + name));
        return rdd::FAILURE;
    }

    // The cache is created before the fields are built, keyed by the full name with its default
    // path.
    _Zor_CreateCache(a, rt::Symbol(name));
    a->fShared = oi->fShared;
    a->fValid = true;
    a->symAlias = oi->symAlias;
    info.symAlias = oi->symAlias;
    a->symTable = rt::Symbol(rt::rtrimView(name));
    if (!buildFields(a, info, fields)) return rdd::FAILURE;
    // The fields must exist before the parent's Open runs.
    if (callParent<rdd::Slot::Open>(a, oi) != rdd::SUCCESS) return rdd::FAILURE;
    // The alias is copied back from the area after the parent's Open, so the driver info matches
    // what the area finally holds.
    info.symAlias = a->symAlias;

    bool applied = false;
    guarded([&] {
        rt::MemFree(a->lpRecord);
        // The record buffer is sized from the uiRecSize that buildFields just computed.
        a->lpRecord = static_cast<uint8_t*>(rt::MemAlloc(a->uiRecSize));
        CacheDescriptor* c = cacheOf(a);
        // The pipes are allocated only when the cache holds records; otherwise the open is logged
        // and continues without them.
        if (c && c->dwRecInCache != 0) {
            info.aOrderPointers = PipeAlloc(kAreaPipeCapacity);
            info.aRecnoPointers = PipeAlloc(kAreaPipeCapacity);
        } else {
            zor40::writeLogLine("!! " + name + " cache.dwRecInCache = 0");
        }
        // The first reply is applied to the new buffer, and the order information is read
        // afterwards.
        applied = _Zor_ReadRecordData(a);
        _Zor_GetOrderInfoAll(a, rt::Usual());
    });
    // A first reply that could not be applied leaves nothing to stand on.
    return a->fValid && applied ? rdd::SUCCESS : rdd::FAILURE;
}

}  // namespace zorcdx
