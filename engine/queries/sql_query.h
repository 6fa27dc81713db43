// The engine's SQL engine, shared by #SQLENGINE (its record set as text) and
// the query tables of #RDDSERVER2 (its rows as a table). A text is
//   SELECT items FROM table [WHERE condition] [ORDERBY key [DESC]] [ASYNC] [NOTIFYEVERY n]
// (keywords in any case); items are "*" or field names and expressions
// separated by commas; condition and key are client texts (client_texts.h).
// ASYNC and NOTIFYEVERY are accepted and change nothing: the query runs at
// once. A table name without a folder lies in the folder the caller gives.
// A text that is not such a query, or names a table outside the root, is a
// bad argument (ServerError); the messages begin "The SQL text is not
// understood: ". Runs on the calling session's thread.
#pragma once
#include <string>
#include <vector>

#include "engine/objects/server_object.h"
#include "engine/tables/served_table.h"

namespace engine {

struct SqlQuery {
    std::vector<std::string> items;  // empty: every field
    std::string table, where, orderBy;
    bool descending = false;
};

// Parses a query text; errors name `method`.
SqlQuery parseSql(std::string text, rt::Symbol method);

struct SqlColumn {
    std::string title;    // the item as written, or the field's name for "*"
    uint32_t field = 0;   // the source field (1-based) a plain name or "*" takes; 0 for an expression
};

// What a query gives: its columns, one row (an array of the columns' values)
// per record in the order asked for, and the source table's fields.
struct SqlResult {
    std::vector<SqlColumn> columns;
    rt::Array rows;
    std::vector<rdd::FieldDesc> sourceFields;
};

// Runs a query on a read-only open of its table, under the SET DELETED given.
SqlResult runSql(const CallContext& ctx, const SqlQuery& query, const std::string& folder,
                 const TableOptions& options, bool deleted, rt::Symbol method);

}  // namespace engine
