// #RDDSPACE: the connection's table space, created without arguments. Its
// commands work on tables by name (under its default folder when a name has
// no folder), on the session's table objects by client area or alias, and on
// the space's own state: the default folder, the client's settings sent with
// #SET, the folder keys, and what the last command left for the property reads.
//   DBCREATE(name, structure, driver, NIL)   TRUE when the table was created
//   the commands of record_array_commands.cpp, space_table_commands.cpp and
//   space_setting_commands.cpp (engine/README.md lists them)
//   property reads: GETLASTERROR1 (the last failure's description, ""),
//   RECORDSAFFECTEDCOUNT and LASTINSERTRECNO (of the last #DBUPDATETABLE)
// A failing command throws ServerError and leaves its description for
// GETLASTERROR1. Used by its session's thread only, as every server object.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/objects/class_table.h"
#include "engine/tables/served_table.h"

namespace engine {

class TableSpace;
using SpaceCommand = rt::Array (*)(TableSpace& space, CallContext& ctx, rt::Symbol method, const rt::Array& args);
using SpaceCommands = std::map<rt::Symbol, SpaceCommand>;

class TableSpace : public ServerObject {
public:
    TableSpace(CallContext& ctx, const TableOptions& options);
    ~TableSpace() override;
    rt::Array call(CallContext& ctx, rt::Symbol method, const rt::Array& args) override;
    rt::Usual read(CallContext& ctx, rt::Symbol field) override;

    const TableOptions& options() const { return options_; }
    uint64_t session() const { return session_; }

    // The file of a table name: a name without a folder lies in the default
    // folder. Throws ServerError (bad argument) for a name that leaves the root.
    std::filesystem::path tableFile(CallContext& ctx, rt::Symbol method, const std::string& name) const;
    // Opens a table for the length of `body` (in an area of its own, with the
    // space's SET DELETED and the folder's key); throws ServerError when it
    // cannot be opened.
    void withTable(CallContext& ctx, rt::Symbol method, const std::filesystem::path& file, bool shared, bool readOnly,
                   const std::function<void(rdd::WorkArea&)>& body) const;

    // The default folder below the root ("" the root itself), with "/" separators.
    std::string defaultFolder;
    // The client's settings by number (#SET).
    std::map<int, rt::Usual> settings;
    bool deleted() const;
    std::string lastError;
    int32_t affected = 0;
    int32_t lastInsert = 0;

private:
    TableOptions options_;
    uint64_t session_;
};

// The commands by symbol, filled once.
const SpaceCommands& spaceCommands();
void addRecordArrayCommands(SpaceCommands& commands);
void addSpaceTableCommands(SpaceCommands& commands);
void addSpaceSettingCommands(SpaceCommands& commands);

// Adds the table classes with the given rules: #RDDSPACE, the table object
// #RDDSERVER2 (table_server.h) and #SQLENGINE (sql_engine_class.cpp).
void addTableClasses(ClassTable& table, const TableOptions& options = {});
void addSqlEngineClass(ClassTable& table, const TableOptions& options);

}  // namespace engine
