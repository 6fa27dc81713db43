#include "engine/tableserver/table_server.h"

#include <algorithm>

#include "engine/net/protocol.h"
#include "engine/tables/keys.h"
#include "engine/tables/paths.h"
#include "engine/tables/session_tables.h"
#include "engine/tableserver/replies.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/text.h"
#include "zor40/wire/table_format.h"

namespace engine {
namespace {

namespace tf = zor40::table;

const rt::Symbol& symNew() {
    static const rt::Symbol s("NEW");
    return s;
}

std::string sourceOf(const rt::Array& args) {
    const rt::Usual& v = args.at(tf::kCreateSource);
    if (!v.isString() || v.str().empty())
        throw ServerError(proto::kErrBadArgument, "A table name is expected", symNew(), rt::Symbol("RDDSERVER2"));
    std::string upper = rt::upper(v.str());
    if (upper.find("SELECT ") != std::string::npos || upper.find("TABLE=") != std::string::npos)
        throw ServerError(proto::kErrBadArgument, "Queries are not served by this server", symNew(),
                          rt::Symbol("RDDSERVER2"));
    return v.string();
}

}  // namespace

TableServer::TableServer(CallContext& ctx, Creation& creation, const TableOptions& options) : options_(options) {
    const rt::Array& args = creation.args;
    std::string source = sourceOf(args);
    std::optional<std::filesystem::path> file = tableFile(ctx, source, ".DBF");
    if (!file) throw ServerError(proto::kErrBadArgument, "The table name leaves the served folder", symNew(), {}, source);
    ServedTable::Request request;
    request.file = *file;
    request.shared = args.at(tf::kCreateShared).asLogic();
    request.readOnly = args.at(tf::kCreateReadOnly).asLogic();
    if (args.at(tf::kCreateDriver).isString()) request.driver = args.at(tf::kCreateDriver).string();
    request.deleted = args.at(tf::kCreateDeleted).asLogic();
    request.key = folderKey(ctx.sessionId(), *file);
    table_ = std::make_unique<ServedTable>(request, options_);
    table_->run(symNew(), [&](rdd::WorkArea& a) {
        rdd::dispatch<rdd::Slot::GoTop>(&a);
        if (options_.initValuesOnCreate) creation.extras = reply(a, rt::Usual(initValues(ctx, *table_, a)));
    });
    const rt::Usual& alias = args.at(tf::kCreateAlias);
    const rt::Usual& area = args.at(tf::kCreateArea);
    session_ = ctx.sessionId();
    addSessionTable(session_, area.isNumeric() ? uint32_t(area.toInt64()) : 0,
                    alias.isSymbol() && alias.asSymbol() ? alias.asSymbol().str() : file->stem().string(), this,
                    table_->area());
}

TableServer::~TableServer() {
    removeSessionTable(session_, this);
    std::error_code ec;
    for (const std::filesystem::path& archive : archives_) std::filesystem::remove(archive, ec);
}

rt::Array TableServer::reply(rdd::WorkArea& a, const rt::Usual& result, int direction) {
    visible_.refresh(*table_, a, viewCount_);
    return navigationReply(a, visible_, result, direction, options_.listBlock);
}

rt::Array TableServer::call(CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    if (method == rt::Symbol("CLOSE")) {
        // Closing twice is no error: the object stays until it is released.
        table_->close();
        return {rt::Usual(true)};
    }
    const TableCommands& commands = tableCommands();
    auto it = commands.find(method);
    if (it == commands.end())
        throw ServerError(proto::kErrUnknownMember, "Unknown method " + method.str(), method, rt::Symbol("RDDSERVER2"));
    rt::Array out;
    table_->run(method, [&](rdd::WorkArea& a) {
        // Another object packed, zapped or appended: the header tells the record count again.
        if (table_->changeCount() != seenChanges_) {
            seenChanges_ = table_->changeCount();
            if (a.fShared && !a.fHot) rdd::dispatch<rdd::Slot::ReadDBHeader>(&a);
        }
        out = it->second(*this, ctx, a, args);
    });
    return out;
}

const TableCommands& tableCommands() {
    static const TableCommands commands = [] {
        TableCommands c;
        addOpenCommands(c);
        addNavigationCommands(c);
        addWriteCommands(c);
        addSnapshotCommands(c);
        addEvalCommands(c);
        addOrderCommands(c);
        addMaintenanceCommands(c);
        return c;
    }();
    return commands;
}

}  // namespace engine
