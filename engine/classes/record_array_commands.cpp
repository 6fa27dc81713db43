// The record-array commands of #RDDSPACE (record_rows.h says how rows are read):
//   GETARRAYOFRECORDSSYNCH(client area, fields, maximum, seek, while, unique, record)
//       {rows} of the session's table object of that client area, in its view,
//       from the client's record (or the seek)
//   GETARRAYOFRECORDSEXSYNCH(table, fields, maximum, seek, while, for)
//       {rows} of a table opened for the call, from its top (or the seek)
//   GETRECORDSCOUNTEX(table, fields, maximum, seek, while, for)
//       the number of rows the same read would give
//   GETRECORDSCOUNT(alias, fields, maximum, seek, while, for)
//       the same count in the view of the session's table object of that alias
// A table name may be a query (queries/query_source.h): its result table is
// read, then dropped.
#include "engine/classes/table_space.h"
#include "engine/net/protocol.h"
#include "engine/queries/result_table.h"
#include "engine/tables/record_rows.h"
#include "engine/tables/session_tables.h"
#include "engine/tableserver/table_server.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

// Runs `body` on the table a name gives: a table of the root, or a query's
// result table, dropped afterwards.
void withNamedTable(TableSpace& space, CallContext& ctx, rt::Symbol method, const std::string& name,
                    const std::function<void(rdd::WorkArea&)>& body) {
    if (rt::trimView(name).empty()) throw ServerError(proto::kErrBadArgument, "A table name is expected", method);
    if (!isQuerySource(name)) {
        space.withTable(ctx, method, space.tableFile(ctx, method, name), true, true, body);
        return;
    }
    QueryTable query = openQueryTable(ctx, querySpecOf(name), space.options(), space.deleted(), method);
    struct Drop {
        QueryTable& query;
        ~Drop() {
            query.table.reset();
            removeResultTable(query.file);
        }
    } drop{query};
    query.table->run(method, body);
}

// {table, fields, maximum, seek, while, for}
RowQuery exQuery(const rt::Array& args) {
    RowQuery q;
    q.fields = fieldSpecs(args.at(1));
    q.maximum = maximumOf(args.at(2));
    q.seek = args.at(3);
    q.whileText = textOf(args.at(4));
    q.forText = textOf(args.at(5));
    q.oneReply = true;
    return q;
}

rt::Array arrayOfRecords(TableSpace& space, CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    const rt::Usual& area = args.at(0);
    TableServer* table = area.isNumeric() ? sessionTable(space.session(), uint32_t(area.toInt64())) : nullptr;
    if (!table) throw ServerError(proto::kErrBadArgument, "No table is open in that work area", method);
    RowQuery q;
    q.fields = fieldSpecs(args.at(1));
    q.maximum = maximumOf(args.at(2));
    q.seek = args.at(3);
    q.whileText = textOf(args.at(4));
    q.unique = args.at(5).isLogic() && args.at(5).asLogic();
    q.startRecno = args.at(6).isNumeric() && args.at(6).toInt64() > 0 ? uint32_t(args.at(6).toInt64()) : 0;
    q.oneReply = true;
    rt::Array rows;
    table->table().run(method, [&](rdd::WorkArea& a) { readRows(ctx, a, q, &rows, method); });
    return {rt::Usual(rows)};
}

rt::Array arrayOfRecordsEx(TableSpace& space, CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    RowQuery q = exQuery(args);
    rt::Array rows;
    withNamedTable(space, ctx, method, textOf(args.at(0)), [&](rdd::WorkArea& a) { readRows(ctx, a, q, &rows, method); });
    return {rt::Usual(rows)};
}

rt::Array recordsCountEx(TableSpace& space, CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    RowQuery q = exQuery(args);
    uint32_t count = 0;
    withNamedTable(space, ctx, method, textOf(args.at(0)),
                   [&](rdd::WorkArea& a) { count = readRows(ctx, a, q, nullptr, method); });
    return {rt::Usual(int32_t(count))};
}

rt::Array recordsCount(TableSpace& space, CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    std::string alias(rt::trimView(textOf(args.at(0))));
    TableServer* table = sessionTableByAlias(space.session(), alias);
    if (!table) throw ServerError(proto::kErrBadArgument, "No table of this session has that alias", method, {}, alias);
    RowQuery q = exQuery(args);
    uint32_t count = 0;
    table->table().run(method, [&](rdd::WorkArea& a) { count = readRows(ctx, a, q, nullptr, method); });
    return {rt::Usual(int32_t(count))};
}

}  // namespace

void addRecordArrayCommands(SpaceCommands& commands) {
    commands[rt::Symbol("GETARRAYOFRECORDSSYNCH")] = arrayOfRecords;
    commands[rt::Symbol("GETARRAYOFRECORDSEXSYNCH")] = arrayOfRecordsEx;
    commands[rt::Symbol("GETRECORDSCOUNTEX")] = recordsCountEx;
    commands[rt::Symbol("GETRECORDSCOUNT")] = recordsCount;
}

}  // namespace engine
