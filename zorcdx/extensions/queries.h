// Query parameters, SQL texts and record arrays: the driver-wide parameter
// list (items "KEY=value;" in the order added, taken by exactly one query),
// the rule that turns a query table name (".QRY") into a parameter text, SQL
// on a server object of class #SQLENGINE, and whole sets of records as arrays
// of rows from the server (#GETARRAYOFRECORDSSYNCH on the area's connection,
// #GETARRAYOFRECORDSEXSYNCH and the counts on the current one). A codeblock
// cannot travel to the server: a remote request with one among its field
// items fails with NIL and a line in the driver log. Server errors
// surface as the request engine reports them. The parameter list is
// driver-wide and not locked (driver/state.h); arrays returned are the caller's.
#pragma once
#include <cstdint>
#include <string>

#include "platform/runtime/array.h"

namespace zorcdx {

void ZorQrySetParams(const std::string& where, const std::string& order, const std::string& group);
// Answers the new list.
std::string ZorQryAddParam(const std::string& key, const std::string& value);
void __ZorQryClearParams();
// The list, ";" appended (and kept) when it does not end with one.
std::string __ZorQryGetParams();
// A table text ending in ".QRY" (any case) becomes the list + "TABLE=" + text +
// ";" and the list is emptied; any other text stays as it is.
std::string queryTableText(const std::string& table);

// The list's items as words of a query text: "WHERE=" becomes "WHERE ",
// likewise "ORDERBY=", "ASYNC=Y" ("ASYNC ") and "NOTIFYEVERY=".
std::string queryParamWords(std::string text);

// The server's output record set of the SQL text.
std::string ZORSQLPrepare(const std::string& sql);
// The folder and the text ZORSQLPrepare sends (steps 1 to 3), for the given
// default folder; takes the parameter list.
struct SqlRequest {
    std::string folder;
    std::string text;
};
SqlRequest sqlRequest(std::string sql, const std::string& defaultFolder);

// Rows of the current area: from the server for a remote area, through the
// local look-up for any other. An empty array without a usable area; NIL
// (with a log line) for a codeblock among the fields of a remote area.
rt::Usual zorGetArrayOfRecords(const rt::Array& fields, const rt::Usual& maximum, const rt::Usual& seek,
                               const rt::Usual& whileText);
// The same with unique keys; the current area must be remote (else an empty array).
rt::Usual zorGetArrayOfRecordsUnique(const rt::Array& fields, const rt::Usual& maximum, const rt::Usual& seek,
                                     const rt::Usual& whileText);
// Rows of a table named for the server.
rt::Usual zorGetArrayOfRecordsEx(const std::string& table, const rt::Array& fields, const rt::Usual& maximum,
                                 const rt::Usual& seek, const rt::Usual& whileText, const rt::Usual& forText);
// The server's count: #GETRECORDSCOUNT for a table text beginning with "#"
// (sent without it), #GETRECORDSCOUNTEX otherwise; 0 when the reply has none.
int64_t zorCountRecords(const std::string& table, const rt::Usual& array, const rt::Usual& number,
                        const rt::Usual& v1, const rt::Usual& v2, const rt::Usual& v3);

}  // namespace zorcdx
