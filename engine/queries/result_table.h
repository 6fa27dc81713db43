// A query's result written as a table the engine serves: one field per
// column (a source field keeps its name, type, length and decimals; an
// expression gets a name made of its text's letters and digits, or
// "EXPR_<n>", and a type that holds its values: C of the longest text, or M
// past 254 characters; N as wide as the values need; D; L; C of their texts
// when the values are of several kinds), one record per row. The table is a
// new DBF (and FPT for memos) in the folder given.
// Runs on the calling session's thread.
#pragma once
#include <filesystem>
#include <memory>

#include "engine/queries/query_source.h"
#include "engine/queries/sql_query.h"

namespace engine {

// Writes the rows; answers the table's file. Throws ServerError when it
// cannot be written (and leaves no file behind).
std::filesystem::path writeResultTable(const SqlResult& result, const std::filesystem::path& folder,
                                       rt::Symbol method);

// A query (query_source.h) run into its result table in the session's
// private folder and opened read-only; the SET DELETED given applies to the
// query's table and to the result.
struct QueryTable {
    std::unique_ptr<ServedTable> table;
    std::filesystem::path file;
};
// Throws ServerError with the SQL engine's message when the query cannot run.
QueryTable openQueryTable(const CallContext& ctx, const QuerySpec& spec, const TableOptions& options, bool deleted,
                          rt::Symbol method);
// Removes a result table's files (close it first).
void removeResultTable(const std::filesystem::path& file);

}  // namespace engine
