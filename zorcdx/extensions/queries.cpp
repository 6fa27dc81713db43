/*
 * Builds record, count and query requests for the engine server and returns their results. Query
 * parameters build up as "KEY=value;" text in the driver-wide queryParams; queryTableText (for
 * ".QRY" tables) and sqlRequest read that text and clear it, so parameters set before a request
 * are used by that request alone. zorGetArrayOfRecords sends remote areas to remoteRows and local
 * areas to the runtime function LOCALLOOKUPTABLE. Server replies are arrays whose element 1 holds
 * the result, and rowsOf or the count check unwraps it.
 */
#include "zorcdx/extensions/queries.h"

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/object.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"
#include "zor40/objects/remote_invoke.h"
#include "zor40/objects/remote_object.h"
#include "zor40/session/session_track.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zorcdx/remote/server_connection.h"

namespace zorcdx {
namespace {

// Each command array starts with its command name as a symbol.
rt::Usual sym(const char* name) { return rt::Usual(rt::Symbol(name)); }

// Element 1 of a record-array reply, or the empty array.
rt::Usual rowsOf(const rt::Array& reply) {
    // A reply whose first element is not an array also gives an empty array.
    if (reply.empty()) return rt::Usual(rt::Array());
    return reply.at(0).isArray() ? reply.at(0) : rt::Usual(rt::Array());
}

bool holdsBlock(const rt::Array& fields) {
    for (const rt::Usual& f : fields)
        if (f.isBlock()) return true;
    return false;
}

rt::Usual remoteRows(bool unique, const rt::Array& fields, const rt::Usual& maximum, const rt::Usual& seek,
                     const rt::Usual& whileText) {
    rdd::WorkArea* a = rdd::areaRecord(rdd::currentAreaNumber());
    AreaInfo* info = areaInfo(a);
    if (!a || !info) return rt::Usual(rt::Array());
    // Codeblock fields are refused with a log line and NIL, unlike the empty array a missing area
    // gives.
    if (holdsBlock(fields)) {
        AddLog(rt::Usual("ZORGETARRAYOFRECORDS a codeblock cannot be sent to the server - alias:" +
                         std::string(a->symAlias.name())));
        return rt::Usual();
    }
    zor40::ConnHandle conn = __GetConnection(info->pConn);
    // The command carries the area number, fields, limits, WHILE text, unique as TRUE or NIL, and
    // the current record number.
    rt::Array command{sym("GETARRAYOFRECORDSSYNCH"), rt::Usual(int32_t(a->uiArea)), rt::Usual(fields), maximum,
                      seek, whileText, unique ? rt::Usual(true) : rt::Usual(), rt::Usual(int32_t(a->lRecno))};
    return rowsOf(zor40::remoteObjectInvoke(conn, __GetRddSpace(), command, 1));
}

}  // namespace

void ZorQrySetParams(const std::string& where, const std::string& order, const std::string& group) {
    std::string& list = driver().queryParams;
    list.clear();
    // Replaces the list; empty parts are skipped, e.g. where "A>1" and order "B" give
    // "WHERE=A>1;ORDERBY=B;".
    if (!where.empty()) list += "WHERE=" + where + ";";
    if (!order.empty()) list += "ORDERBY=" + order + ";";
    if (!group.empty()) list += "GROUPBY=" + group + ";";
}

std::string ZorQryAddParam(const std::string& key, const std::string& value) {
    std::string& list = driver().queryParams;
    // An empty key appends the value as it is, without ";"; __ZorQryGetParams adds the closing ";"
    // later.
    list += key.empty() ? value : key + "=" + value + ";";
    return list;
}

void __ZorQryClearParams() { driver().queryParams.clear(); }

std::string __ZorQryGetParams() {
    std::string& list = driver().queryParams;
    // The stored list itself gets the closing ";", so an empty list becomes ";".
    if (list.empty() || list.back() != ';') list += ";";
    return list;
}

std::string queryTableText(const std::string& table) {
    // Only names ending in ".QRY" (any case) take the parameters; e.g. "sales.qry" with "WHERE=X;"
    // gives "WHERE=X;TABLE=sales.qry;" and clears the list. Other names leave the list as it is.
    if (table.size() < 4 || rt::upper(table.substr(table.size() - 4)) != ".QRY") return table;
    std::string text = __ZorQryGetParams() + "TABLE=" + table + ";";
    __ZorQryClearParams();
    return text;
}

std::string queryParamWords(std::string text) {
    // GROUPBY= is left unchanged.
    text = ReplaceAll(std::move(text), "WHERE=", "WHERE ");
    text = ReplaceAll(std::move(text), "ORDERBY=", "ORDERBY ");
    text = ReplaceAll(std::move(text), "ASYNC=Y", "ASYNC ");
    return ReplaceAll(std::move(text), "NOTIFYEVERY=", "NOTIFYEVERY ");
}

SqlRequest sqlRequest(std::string sql, const std::string& defaultFolder) {
    sql = ReplaceAll(std::move(sql), "\r\n", "");
    SqlRequest r;
    size_t backslash = sql.find('\\');
    size_t blank = sql.find(' ');
    // A backslash before the first blank (or with no blank) marks a folder prefix, e.g.
    // "reports\SELECT * FROM t" gives folder "reports\" and text "SELECT * FROM t"; with ":\"
    // anywhere the text stays whole and the folder stays empty.
    if (backslash != std::string::npos && backslash <= blank) {
        if (sql.find(":\\") == std::string::npos) {
            size_t last = sql.rfind('\\');
            r.folder = sql.substr(0, last + 1);
            sql = sql.substr(last + 1);
        }
    } else {
        r.folder = std::string(rt::trimView(defaultFolder));
    }
    std::string params = __ZorQryGetParams();
    __ZorQryClearParams();
    // An empty list reads as ";", which adds nothing.
    if (!params.empty()) {
        params = queryParamWords(std::move(params));
        // Only the first parameter is appended, e.g. "WHERE=A>1;ORDERBY=B;" adds " WHERE A>1".
        size_t semicolon = params.find(';');
        if (semicolon != std::string::npos) params.resize(semicolon);
        if (!params.empty()) sql += " " + params;
    }
    r.text = sql;
    return r;
}

std::string ZORSQLPrepare(const std::string& sql) {
    SqlRequest r = sqlRequest(sql, rt::setDefaultPath());
    rt::Usual engine = zor40::createRemoteInstance(rt::Symbol("SQLENGINE"), rt::Array{rt::Usual(r.folder)});
    // An id of 0 means no remote engine was made; the answer is then "".
    if (zor40::remoteObjectId(engine) == 0) return {};
    rt::Usual args[] = {rt::Usual(r.text), rt::Usual(false)};
    rt::Send(engine, rt::Symbol("EXECUTE"), rt::Args(args));
    // The result is read from OUTPUTRECORDSET after EXECUTE; a value that is not a string gives
    // "".
    rt::Usual out = rt::IVarGet(engine, rt::Symbol("OUTPUTRECORDSET"));
    return out.isString() ? out.string() : std::string();
}

rt::Usual zorGetArrayOfRecords(const rt::Array& fields, const rt::Usual& maximum, const rt::Usual& seek,
                               const rt::Usual& whileText) {
    const uint32_t area = rdd::currentAreaNumber();
    rdd::WorkArea* a = rdd::areaRecord(area);
    // Without a used area, the reason goes to XQOut and the answer is an empty array.
    if (area == 0 || !a || !a->fValid) {
        XQOut(std::string_view("ZORGETARRAYOFRECORDS"));
        XQOut("uiArea " + std::to_string(area));
        XQOut(std::string("Used() ") + (a && a->fValid ? ".T." : ".F."));
        return rt::Usual(rt::Array());
    }
    if (currentRemoteArea()) return remoteRows(false, fields, maximum, seek, whileText);
    XQOut(std::string_view("ZORGETARRAYOFRECORDS"));
    XQOut(std::string_view("LOCAL AREA"));
    XQOut(rt::ProcName(1));
    const rt::FunctionEntry* lookUp = rt::findFunction(rt::Symbol("LOCALLOOKUPTABLE"));
    if (!lookUp) {
        AddLog(rt::Usual(std::string("ZORGETARRAYOFRECORDS no local look-up for area ") + std::to_string(area)));
        return rt::Usual(rt::Array());
    }
    // Only area, fields, maximum, seek and WHILE are passed to the local look-up.
    rt::Usual args[] = {rt::Usual(int32_t(area)), rt::Usual(fields), maximum, seek, whileText};
    return lookUp->fn(rt::Args(args));
}

rt::Usual zorGetArrayOfRecordsUnique(const rt::Array& fields, const rt::Usual& maximum, const rt::Usual& seek,
                                     const rt::Usual& whileText) {
    // Local areas get an empty array here.
    if (!currentRemoteArea()) return rt::Usual(rt::Array());
    return remoteRows(true, fields, maximum, seek, whileText);
}

rt::Usual zorGetArrayOfRecordsEx(const std::string& table, const rt::Array& fields, const rt::Usual& maximum,
                                 const rt::Usual& seek, const rt::Usual& whileText, const rt::Usual& forText) {
    if (holdsBlock(fields)) {
        AddLog(rt::Usual("ZORGETARRAYOFRECORDSEX a codeblock cannot be sent to the server - table:" + table));
        return rt::Usual();
    }
    zor40::ConnHandle conn = __GetConnection(nullptr);
    // __IsLocalhost never lets the driver read the table from disk itself.
    __IsLocalhost(conn);
    // queryTableText uses up the pending parameters for a ".QRY" table.
    rt::Array command{sym("GETARRAYOFRECORDSEXSYNCH"), rt::Usual(queryTableText(table)), rt::Usual(fields), maximum,
                      seek, whileText, forText};
    return rowsOf(zor40::remoteObjectInvoke(conn, __GetRddSpace(), command, 1));
}

int64_t zorCountRecords(const std::string& table, const rt::Usual& array, const rt::Usual& number,
                        const rt::Usual& v1, const rt::Usual& v2, const rt::Usual& v3) {
    std::string text = queryTableText(table);
    // A text starting with "#" is sent without it as GETRECORDSCOUNT; any other text goes whole as
    // GETRECORDSCOUNTEX.
    const bool byAlias = !text.empty() && text[0] == '#';
    rt::Array command{sym(byAlias ? "GETRECORDSCOUNT" : "GETRECORDSCOUNTEX"),
                      rt::Usual(byAlias ? text.substr(1) : text), array, number, v1, v2, v3};
    zor40::ConnHandle conn = __GetConnection(nullptr);
    zor40::SessionTrack track(conn);
    track.pConn = conn;
    rt::Array reply = track.invoke(__GetRddSpace(), command, 1);
    // An empty or non-numeric reply counts as 0.
    return !reply.empty() && reply.at(0).isNumeric() ? reply.at(0).toInt64() : 0;
}

}  // namespace zorcdx
