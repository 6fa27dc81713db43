// Server-side evaluation on a table object; the texts are client texts
// (client_texts.h) compiled in the served area:
//   EVALDB(block, FOR, WHILE, NEXT, record, REST)
//       evaluates the block for the records of the scope: with NEXT n the n
//       records from the client's record, with REST those from it to the end,
//       else every record from the top; WHILE ends the walk when it turns
//       false, FOR picks the records the block runs for. Answers a navigation
//       reply of the client's record whose result is the number of records the
//       block ran for; the block's last value is kept for #__GETEVALDBRESULT.
//   __GETEVALDBRESULT()   that value (NIL before the first EVALDB)
//   LOCATE(condition)     from the object's record forward, the first record
//       where the condition holds: a navigation reply of it with TRUE, or of the
//       end of the file with FALSE
// A text that does not compile or reaches beyond the allow-list is a bad
// argument; a runtime error in an evaluation fails the call.
#include "engine/net/protocol.h"
#include "engine/tables/client_texts.h"
#include "engine/tables/record_rows.h"
#include "engine/tableserver/table_server.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

rt::Usual blockOf(const CallContext& ctx, const rt::Usual& text, rt::Symbol method, bool required) {
    std::string source(rt::trimView(textOf(text)));
    if (source.empty()) {
        if (required || !(text.isNil() || text.isString()))
            throw ServerError(proto::kErrBadArgument, "An expression text is expected", method);
        return rt::Usual();
    }
    return compileClientText(ctx, source, method);
}

bool holds(const rt::Usual& block) { return block.isNil() || rt::Eval(block).asLogic(); }

CallReply evalDb(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args) {
    const rt::Symbol method("EVALDB");
    rt::Usual block = blockOf(ctx, args.at(0), method, true);
    rt::Usual forBlock = blockOf(ctx, args.at(1), method, false);
    rt::Usual whileBlock = blockOf(ctx, args.at(2), method, false);
    const int64_t next = args.at(3).isNumeric() ? args.at(3).toInt64() : 0;
    const uint32_t record = args.at(4).isNumeric() && args.at(4).toInt64() > 0 ? uint32_t(args.at(4).toInt64()) : 0;
    const bool rest = args.at(5).isLogic() && args.at(5).asLogic();
    if ((next > 0 || rest) && record)
        rdd::DbGoto(rt::Usual(int32_t(record)));
    else
        rdd::DbGoTop();
    int32_t evaluated = 0;
    rt::Usual value;
    for (int64_t visited = 0; !rdd::Eof() && (next <= 0 || visited < next); ++visited) {
        if (!holds(whileBlock)) break;
        if (holds(forBlock)) {
            value = rt::Eval(block);
            ++evaluated;
        }
        rdd::DbSkip(1);
    }
    server.lastEvalResult = value;
    rdd::DbCommit();
    server.table().noteChange();
    if (record) rdd::DbGoto(rt::Usual(int32_t(record)));
    return server.reply(a, rt::Usual(evaluated));
}

CallReply lastEvalResult(TableServer& server, CallContext&, rdd::WorkArea&, const rt::Array&) {
    return {server.lastEvalResult};
}

CallReply locate(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args) {
    rt::Usual condition = blockOf(ctx, args.at(0), rt::Symbol("LOCATE"), true);
    while (!rdd::Eof() && !rt::Eval(condition).asLogic()) rdd::DbSkip(1);
    return server.reply(a, rt::Usual(!rdd::Eof()));
}

}  // namespace

void addEvalCommands(TableCommands& commands) {
    commands[rt::Symbol("EVALDB")] = evalDb;
    commands[rt::Symbol("__GETEVALDBRESULT")] = lastEvalResult;
    commands[rt::Symbol("LOCATE")] = locate;
}

}  // namespace engine
