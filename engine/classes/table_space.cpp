/*
 * Implements the #RDDSPACE object's dispatch and table helpers, and registers the table classes. A
 * call goes first to the local DBCREATE handler, otherwise through the command map that
 * spaceCommands builds once from the three add functions. A command that returns clears lastError,
 * and a ServerError records its description there before being rethrown, so GETLASTERROR1 reflects
 * the latest call. Commands use tableFile to resolve a name under the default folder and the root,
 * and withTable to open that file in a ServedTable carrying the space's SET DELETED value and the
 * session's folder key; the destructor drops the session's keys.
 */
#include "engine/classes/table_space.h"

#include <algorithm>

#include "engine/net/protocol.h"
#include "engine/tables/keys.h"
#include "engine/tables/paths.h"
#include "engine/tableserver/table_server.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

// A non-string name becomes "", which tableFile then resolves or rejects. A missing driver
// defaults to DBFCDX; a given one is trimmed and uppercased before the check, so " dbfcdx" matches
// "DBFCDX".
rt::Array dbCreate(TableSpace& space, CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    std::string name = args.at(0).isString() ? args.at(0).string() : std::string();
    std::filesystem::path file = space.tableFile(ctx, method, name);
    std::string driver = args.at(2).isString() ? rt::upper(rt::trimView(args.at(2).str())) : std::string("DBFCDX");
    const auto& drivers = space.options().drivers;
    if (std::find(drivers.begin(), drivers.end(), driver) == drivers.end())
        throw ServerError(proto::kErrBadArgument, "The driver " + driver + " is not served", method);
    // The table is created in a leased work area selected for this call, with the alias built from
    // the area number (area 3 gives "ZE_3"). A created table is closed at once, so the area holds
    // no table afterwards.
    AreaLease lease = AreaLease::take(method);
    rdd::AreaSelection selection(lease.number());
    bool created = false;
    runtimeGuard(method, [&] {
        created = rdd::DbCreate(file.string(), args.at(1), driver, true, false, "ZE_" + std::to_string(lease.number()));
        if (created) rdd::DbCloseArea();
    });
    return {rt::Usual(created)};
}

// Index 5 of the error array is used when it exists and is a string; a shorter array or a
// non-string element falls back to the exception's what() text.
std::string descriptionOf(const ServerError& e) {
    const rt::Array& a = e.errorArray();
    return a.size() > 5 && a.at(5).isString() ? a.at(5).string() : std::string(e.what());
}

}  // namespace

TableSpace::TableSpace(CallContext& ctx, const TableOptions& options) : options_(options), session_(ctx.sessionId()) {}

TableSpace::~TableSpace() { dropSessionKeys(session_); }

bool TableSpace::deleted() const {
    auto it = settings.find(rt::SET_DELETED);
    return it != settings.end() && it->second.isLogic() && it->second.asLogic();
}

// DBCREATE is tested before the map, so it needs no map entry. Exceptions other than ServerError
// pass through and leave lastError as it was.
rt::Array TableSpace::call(CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    try {
        if (method == rt::Symbol("DBCREATE")) return dbCreate(*this, ctx, method, args);
        const SpaceCommands& commands = spaceCommands();
        auto it = commands.find(method);
        if (it == commands.end())
            throw ServerError(proto::kErrUnknownMember, "Unknown method " + method.str(), method, rt::Symbol("RDDSPACE"));
        rt::Array out = it->second(*this, ctx, method, args);
        lastError.clear();
        return out;
    } catch (const ServerError& e) {
        lastError = descriptionOf(e);
        throw;
    }
}

rt::Usual TableSpace::read(CallContext& ctx, rt::Symbol field) {
    if (field == rt::Symbol("GETLASTERROR1")) return rt::Usual(lastError);
    if (field == rt::Symbol("RECORDSAFFECTEDCOUNT")) return rt::Usual(affected);
    if (field == rt::Symbol("LASTINSERTRECNO")) return rt::Usual(lastInsert);
    return ServerObject::read(ctx, field);
}

// A name containing none of "\\", "/" or ":" counts as having no folder and gets the default
// folder in front, so "orders" with default folder "data" becomes "data/orders". An empty result
// from engine::tableFile is reported as a bad argument carrying the original name.
std::filesystem::path TableSpace::tableFile(CallContext& ctx, rt::Symbol method, const std::string& name) const {
    std::string text(rt::trimView(name));
    if (text.find_first_of("\\/:") == std::string::npos && !defaultFolder.empty()) text = defaultFolder + "/" + text;
    std::optional<std::filesystem::path> file = engine::tableFile(ctx, text, ".DBF");
    if (!file) throw ServerError(proto::kErrBadArgument, "The table name leaves the served folder", method, {}, name);
    return *file;
}

// SET DELETED is read at each open, so a #SET between commands affects the next one. noteChange
// runs only for writable opens, and not at all when run throws.
void TableSpace::withTable(CallContext&, rt::Symbol method, const std::filesystem::path& file, bool shared,
                           bool readOnly, const std::function<void(rdd::WorkArea&)>& body) const {
    ServedTable::Request request;
    request.file = file;
    request.shared = shared;
    request.readOnly = readOnly;
    request.deleted = deleted();
    request.key = folderKey(session_, file);
    ServedTable table(request, options_);
    table.run(method, body);
    if (!readOnly) table.noteChange();
}

const SpaceCommands& spaceCommands() {
    static const SpaceCommands commands = [] {
        SpaceCommands c;
        addRecordArrayCommands(c);
        addSpaceTableCommands(c);
        addSpaceSettingCommands(c);
        return c;
    }();
    return commands;
}

// Each factory captures the options by value, so the created objects use the options given here.
void addTableClasses(ClassTable& table, const TableOptions& options) {
    table.add(rt::Symbol("RDDSPACE"), [options](CallContext& ctx, Creation&) -> std::unique_ptr<ServerObject> {
        return std::make_unique<TableSpace>(ctx, options);
    });
    table.add(rt::Symbol("RDDSERVER2"), [options](CallContext& ctx, Creation& creation) -> std::unique_ptr<ServerObject> {
        return std::make_unique<TableServer>(ctx, creation, options);
    });
    addSqlEngineClass(table, options);
}

}  // namespace engine
