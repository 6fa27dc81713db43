// What a client opens as a query table (#RDDSERVER2's source, #INFOEX 2101's
// value): a SELECT text, which may carry the client's default path in front
// ("C:\DATA\SELECT * FROM T": the path is the folder of tables named without
// one), or a parameter list "key=value;..." whose TABLE= names a query file
// (".QRY", ".VOS") holding a SELECT text; its tables without a folder lie
// beside it. The list's WHERE= joins the query's condition (both must hold),
// ORDERBY= (with " DESC" for descending) replaces its key; ASYNC= and
// NOTIFYEVERY= change nothing. Any other key (GROUPBY= among them) cannot be
// run and is a bad argument. Stateless; thread-safe.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "engine/objects/server_object.h"
#include "engine/queries/sql_query.h"

namespace engine {

// Whether a source names a query rather than a table.
bool isQuerySource(std::string_view source);

struct QuerySpec {
    std::string text;    // the SELECT text, "" when a query file holds it
    std::string folder;  // the path in front of the SELECT text
    std::string file;    // the query file's name (TABLE=)
    std::vector<std::pair<std::string, std::string>> params;  // upper-case key, value
};

QuerySpec querySpecOf(std::string_view source);
// The query a refresh runs: the current one again for NIL or an empty text; a
// source of its own for a SELECT text or a list with TABLE=; the current
// query with the list's parameters (in place of the current ones) otherwise.
QuerySpec refreshedSpec(const QuerySpec& current, const rt::Usual& value);
// The query to run, its file read and its parameters applied; `folder`
// receives the folder of tables named without one. Throws ServerError.
SqlQuery resolveQuery(const CallContext& ctx, const QuerySpec& spec, std::string& folder, rt::Symbol method);

}  // namespace engine
