// #RDDSERVER2: the table object of the engine, one per table a client opens.
// Created with {#NEW, #RDDSERVER2, source, shared, read-only, driver, driver
// setting, client area, SET DELETED, alias} (table_format.h), it opens the
// table under the served root through our own drivers, stands on its first
// visible record and answers the creation with a navigation reply whose
// element 1 holds the init values. Its commands are looked up by symbol in the
// command table (table_commands.cpp adds them); each answers the reply values.
// Used by one session thread at a time, as every server object.
#pragma once
#include <map>
#include <memory>

#include "engine/class_table.h"
#include "engine/served_table.h"
#include "engine/visible_order.h"

namespace engine {

class TableServer : public ServerObject {
public:
    TableServer(CallContext& ctx, Creation& creation, const TableOptions& options);
    rt::Array call(CallContext& ctx, rt::Symbol method, const rt::Array& args) override;

    ServedTable& table() { return *table_; }
    VisibleOrder& visible() { return visible_; }
    const TableOptions& options() const { return options_; }
    // Counts changes of the filter and scopes (the view of the records).
    void viewChanged() { ++viewCount_; }
    // The navigation reply of the record the area stands on.
    rt::Array reply(rdd::WorkArea& a, const rt::Usual& result, int direction = 1);

private:
    TableOptions options_;
    std::unique_ptr<ServedTable> table_;
    VisibleOrder visible_;
    uint64_t viewCount_ = 0;
};

using TableCommand = rt::Array (*)(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args);
using TableCommands = std::map<rt::Symbol, TableCommand>;
// The commands of the open and close road: #_GETINITVALUES, #CLOSE,
// #_ALLORDERINFO, #_ALLORDERINFOCOMPLETE.
void addOpenCommands(TableCommands& commands);
const TableCommands& tableCommands();

// #RDDSPACE: the connection's table space, created without arguments.
//   DBCREATE(name, structure, driver, NIL)   TRUE when the table was created
class TableSpace : public ServerObject {
public:
    explicit TableSpace(const TableOptions& options) : options_(options) {}
    rt::Array call(CallContext& ctx, rt::Symbol method, const rt::Array& args) override;

private:
    TableOptions options_;
};

// Adds #RDDSPACE and #RDDSERVER2 with the given rules.
void addTableClasses(ClassTable& table, const TableOptions& options = {});

}  // namespace engine
