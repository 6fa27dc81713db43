/*
 * Serves tables to clients. TableServer turns a creation's source argument into a .DBF file under
 * the served folder, opens it as a ServedTable and stands on its top record. Each later call runs
 * the command found by its symbol inside that table's work area. Every navigation reply goes
 * through reply, which first refreshes the visible order against viewCount_. TableSpace answers
 * only DBCREATE: it creates a table in a leased work area and closes it again. addTableClasses
 * registers both classes, and each creation gets its own copy of the options.
 */
#include "engine/table_server.h"

#include <algorithm>

#include "engine/protocol.h"
#include "engine/table_paths.h"
#include "engine/table_replies.h"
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

// Throws when the source is not a non-empty string, or when its upper-cased text holds "SELECT "
// or "TABLE=", so such names never reach the path lookup; "select * from x" is refused. The text
// is returned in its original case.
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
    // ".DBF" is appended only when the last part of the name has no extension; nullopt means the
    // name resolves outside the root.
    std::optional<std::filesystem::path> file = tableFile(ctx, source, ".DBF");
    if (!file) throw ServerError(proto::kErrBadArgument, "The table name leaves the served folder", symNew(), {}, source);
    ServedTable::Request request;
    request.file = *file;
    request.shared = args.at(tf::kCreateShared).asLogic();
    request.readOnly = args.at(tf::kCreateReadOnly).asLogic();
    // When the driver argument is not a string, request.driver keeps its default.
    if (args.at(tf::kCreateDriver).isString()) request.driver = args.at(tf::kCreateDriver).string();
    request.deleted = args.at(tf::kCreateDeleted).asLogic();
    table_ = std::make_unique<ServedTable>(request, options_);
    // GoTop runs before reply so that the creation's answer describes the top record.
    // creation.extras is filled only when initValuesOnCreate is set; otherwise it is left
    // untouched.
    table_->run(symNew(), [&](rdd::WorkArea& a) {
        rdd::dispatch<rdd::Slot::GoTop>(&a);
        if (options_.initValuesOnCreate) creation.extras = reply(a, rt::Usual(initValues(ctx, *table_, a)));
    });
}

rt::Array TableServer::reply(rdd::WorkArea& a, const rt::Usual& result, int direction) {
    // Passing viewCount_ lets the visible order see the filter and scope changes counted by
    // viewChanged.
    visible_.refresh(*table_, a, viewCount_);
    return navigationReply(a, visible_, result, direction, options_.listBlock);
}

rt::Array TableServer::call(CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    // CLOSE is handled before the command lookup and outside table_->run.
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
    // out is assigned inside the work-area callback. If run or the command throws, the exception
    // propagates and nothing is returned.
    table_->run(method, [&](rdd::WorkArea& a) { out = it->second(*this, ctx, a, args); });
    return out;
}

const TableCommands& tableCommands() {
    // The table is built once, on first use; function-local static initialization makes that first
    // call thread-safe.
    static const TableCommands commands = [] {
        TableCommands c;
        addOpenCommands(c);
        return c;
    }();
    return commands;
}

rt::Array TableSpace::call(CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    if (method != rt::Symbol("DBCREATE"))
        throw ServerError(proto::kErrUnknownMember, "Unknown method " + method.str(), method, rt::Symbol("RDDSPACE"));
    // A non-string name becomes "", and tableFile returns nullopt for an empty name, so it fails
    // below.
    std::string name = args.at(0).isString() ? args.at(0).string() : std::string();
    std::optional<std::filesystem::path> file = tableFile(ctx, name, ".DBF");
    if (!file) throw ServerError(proto::kErrBadArgument, "The table name leaves the served folder", method, {}, name);
    // The driver is trimmed and upper-cased, defaults to "DBFCDX", and must match an entry of
    // options_.drivers exactly.
    std::string driver = args.at(2).isString() ? rt::upper(rt::trimView(args.at(2).str())) : std::string("DBFCDX");
    if (std::find(options_.drivers.begin(), options_.drivers.end(), driver) == options_.drivers.end())
        throw ServerError(proto::kErrBadArgument, "The driver " + driver + " is not served", method);
    AreaLease lease = AreaLease::take();
    // Lease number 0 means no area was obtained.
    if (!lease.number()) throw ServerError(proto::kErrCallFailed, "No work area is left", method);
    rdd::AreaSelection selection(lease.number());
    bool created = false;
    runtimeGuard(method, [&] {
        // The alias is "ZE_" plus the area number (area 1023 gives "ZE_1023"). The new table is
        // closed at once, so the area is empty when the lease ends.
        created = rdd::DbCreate(file->string(), args.at(1), driver, true, false, "ZE_" + std::to_string(lease.number()));
        if (created) rdd::DbCloseArea();
    });
    return {rt::Usual(created)};
}

void addTableClasses(ClassTable& table, const TableOptions& options) {
    // options is captured by value, so each created object copies the rules given here.
    table.add(rt::Symbol("RDDSPACE"), [options](CallContext&, Creation&) -> std::unique_ptr<ServerObject> {
        return std::make_unique<TableSpace>(options);
    });
    table.add(rt::Symbol("RDDSERVER2"), [options](CallContext& ctx, Creation& creation) -> std::unique_ptr<ServerObject> {
        return std::make_unique<TableServer>(ctx, creation, options);
    });
}

}  // namespace engine
