// The filter, lock and maintenance commands of a table object, and its table
// information. Filter texts are client texts (client_texts.h), evaluated on
// the served table. Locks belong to the object (its own handles of the
// table): another object, of this session or another, is refused them until
// they are released or the object closes. Every reply is the navigation reply
// of a record read after the command, so that a locked record is as the table
// now holds it; the lock commands send the record alone in the list block.
//   SETFILTER(text)       TRUE; a text that does not compile, or reaches beyond
//                         the allow-list, fails the command
//   CLEARFILTER()         TRUE
//   RLOCK(id, exclusive)  locks record |id| (an exclusive lock first releases the
//                         object's other locks); the reply stands on that record;
//                         element 1: granted
//   FLOCK()               the file lock; element 1: granted
//   UNLOCK(id, recno)     releases record id, or every lock for NIL; stands on recno
//   PACK(), ZAP()         need the table to the object (opened exclusive, or
//                         file-locked); they stand on the first visible record
//   INFOEX(code, value, recno)
//                         the table's Info answer for the code, standing on
//                         recno; paths as clients see the root, and no handles;
//                         of the private codes, the query refresh (2101: TRUE,
//                         the table re-read), and what the table's local driver
//                         answers: query refresh 2104 and its journal, 2500 to 2503;
//                         a begin (2500) on a table no driver journals fails
#include <cstdlib>

#include "engine/net/protocol.h"
#include "engine/tables/client_texts.h"
#include "engine/tables/paths.h"
#include "engine/tableserver/args.h"
#include "engine/tableserver/replies.h"
#include "engine/tableserver/table_server.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

inline constexpr uint32_t kInfoQueryRefresh = 2101, kInfoLocalQueryRefresh = 2104;
inline constexpr uint32_t kInfoJournalFirst = 2500, kInfoJournalLast = 2503;
inline constexpr uint32_t kInfoJournalBegin = 2500, kInfoJournalCommit = 2501, kInfoJournalRollback = 2502;

// The private codes the served table's own drivers answer.
bool servedPrivateCode(uint32_t code) {
    return code == kInfoLocalQueryRefresh || (code >= kInfoJournalFirst && code <= kInfoJournalLast);
}

CallReply setFilter(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args) {
    static const rt::Symbol method("SETFILTER");
    const rt::Usual& text = args.at(0);
    if (!text.isString() || rt::trimView(text.str()).empty())
        throw ServerError(proto::kErrBadArgument, "A filter text is expected", method);
    rdd::DbFilterInfo info;
    info.itmCobExpr = compileClientText(ctx, text.str(), method);
    info.abFilterText = text;
    info.fFilter = true;
    bool ok = succeeded(rdd::dispatch<rdd::Slot::SetFilter>(&a, &info));
    server.viewChanged();
    return server.reply(a, rt::Usual(ok));
}

CallReply clearFilter(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array&) {
    bool ok = succeeded(rdd::dispatch<rdd::Slot::ClearFilter>(&a));
    server.viewChanged();
    return server.reply(a, rt::Usual(ok));
}

CallReply rlock(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array& args) {
    static const rt::Symbol method("RLOCK");
    int32_t id = countArg(args, 0, method);
    uint32_t recno = uint32_t(std::abs(int64_t(id)));
    if (recno == 0) recno = a.lRecno;
    rdd::DbLockInfo info;
    info.itmRecID = rt::Usual(double(recno));
    info.uiMethod = logicArg(args, 1) ? rdd::DBLM_EXCLUSIVE : rdd::DBLM_MULTIPLE;
    rdd::dispatch<rdd::Slot::Lock>(&a, &info);
    // Read again under the lock: what another object wrote before is seen.
    standOn(a, recno);
    return server.recordReply(a, rt::Usual(info.fResult));
}

CallReply flock(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array&) {
    rdd::DbLockInfo info;
    info.uiMethod = rdd::DBLM_FILE;
    uint32_t recno = a.lRecno;
    rdd::dispatch<rdd::Slot::Lock>(&a, &info);
    standOn(a, recno);
    return server.recordReply(a, rt::Usual(info.fResult));
}

CallReply unlock(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array& args) {
    static const rt::Symbol method("UNLOCK");
    rt::Usual id;
    if (!args.at(0).isNil()) id = rt::Usual(double(recnoArg(args, 0, method)));
    uint32_t recno = recnoArg(args, 1, method);
    bool ok = succeeded(rdd::dispatch<rdd::Slot::Unlock>(&a, id));
    standOn(a, recno);
    return server.recordReply(a, rt::Usual(ok));
}

template <rdd::Slot S>
CallReply rewrite(TableServer& server, rdd::WorkArea& a) {
    bool ok = succeeded(rdd::dispatch<S>(&a));
    server.table().noteChange();
    rdd::dispatch<rdd::Slot::GoTop>(&a);
    return server.reply(a, rt::Usual(ok));
}

CallReply pack(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array&) {
    return rewrite<rdd::Slot::Pack>(server, a);
}

CallReply zap(TableServer& server, CallContext&, rdd::WorkArea& a, const rt::Array&) {
    return rewrite<rdd::Slot::Zap>(server, a);
}

CallReply infoEx(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args) {
    static const rt::Symbol method("INFOEX");
    uint32_t code = uint32_t(countArg(args, 0, method));
    uint32_t recno = recnoArg(args, 2, method);
    standOn(a, recno);
    rt::Usual answer;
    switch (code) {
        case rdd::DBI_FULLPATH: answer = rt::Usual(clientPath(ctx, server.table().file())); break;
        case rdd::DBI_FILEHANDLE:
        case rdd::DBI_MEMOHANDLE: break;
        // A served table is no query: what it holds now is the refreshed result.
        case kInfoQueryRefresh: answer = rt::Usual(true); break;
        default:
            // Other private codes are the client's own; the table has nothing to say.
            if (code >= rdd::DBI_USER && !servedPrivateCode(code)) break;
            // A transaction that nothing journals must not begin: its writes
            // would stay whatever the rollback.
            if (code == kInfoJournalBegin && !keepsJournal(a)) {
                ctx.log("a transaction cannot begin on " + server.table().file().filename().string() +
                        ": no driver keeps its journal (LUMCDX is not laid over the table)");
                throw ServerError(proto::kErrCallFailed,
                                  "The transaction cannot begin: the table's driver keeps no journal", method);
            }
            answer = args.at(1);
            if (!succeeded(rdd::dispatch<rdd::Slot::Info>(&a, code, &answer))) answer = rt::Usual();
            // A commit writes the journal's rows and a rollback undoes them:
            // records may have moved, come, gone or changed their marks.
            if (code == kInfoJournalCommit || code == kInfoJournalRollback) server.table().noteChange();
    }
    return server.reply(a, answer);
}

}  // namespace

void addMaintenanceCommands(TableCommands& commands) {
    commands[rt::Symbol("SETFILTER")] = setFilter;
    commands[rt::Symbol("CLEARFILTER")] = clearFilter;
    commands[rt::Symbol("RLOCK")] = rlock;
    commands[rt::Symbol("FLOCK")] = flock;
    commands[rt::Symbol("UNLOCK")] = unlock;
    commands[rt::Symbol("PACK")] = pack;
    commands[rt::Symbol("ZAP")] = zap;
    commands[rt::Symbol("INFOEX")] = infoEx;
}

}  // namespace engine
