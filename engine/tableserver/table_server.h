// Folder engine/tableserver: #RDDSERVER2, the table object: its replies, the
// checks of its arguments, and its commands (open and close, positioning,
// writes, orders, filters, locks and maintenance, evaluation, snapshots). Uses
// tables/, objects/ and net/.
//
// #RDDSERVER2: the table object of the engine, one per table a client opens.
// Created with {#NEW, #RDDSERVER2, source, shared, read-only, driver, driver
// setting, client area, SET DELETED, alias} (table_format.h), it opens the
// table under the served root through our own drivers, stands on its first
// visible record and answers the creation with a navigation reply whose
// element 1 holds the init values. A source that is a query (query_source.h)
// runs through the engine's SQL engine into a read-only result table in the
// session's private folder, served as any table and removed when the object
// closes or goes; #INFOEX 2101 runs it again into a new result (the object's
// filter and orders of the old one go with it). A query the SQL engine cannot
// run fails the creation with its message. Its commands are looked up by symbol in the
// command table (the *_commands.cpp files beside it add them); each answers the
// reply values.
// Used by one session thread at a time, as every server object.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/objects/class_table.h"
#include "engine/queries/query_source.h"
#include "engine/tables/served_table.h"
#include "engine/tables/visible_order.h"
#include "platform/rdd/core/method_table.h"

namespace engine {

class TableServer : public ServerObject {
public:
    TableServer(CallContext& ctx, Creation& creation, const TableOptions& options);
    ~TableServer() override;
    rt::Array call(CallContext& ctx, rt::Symbol method, const rt::Array& args) override;
    CallReply callReply(CallContext& ctx, rt::Symbol method, const rt::Array& args) override;
    bool holdsLocks() const override;

    ServedTable& table() { return *table_; }
    VisibleOrder& visible() { return visible_; }
    const TableOptions& options() const { return options_; }
    // Counts changes of the filter and scopes (the view of the records).
    void viewChanged() { ++viewCount_; }
    // The block's value of the last #EVALDB (#__GETEVALDBRESULT).
    rt::Usual lastEvalResult;
    // A snapshot archive made for the client, removed with the object.
    void keepArchive(const std::filesystem::path& archive) { archives_.push_back(archive); }
    uint64_t viewCount() const { return viewCount_; }
    // The order condition of the next CREATEORDER (taken once).
    void keepCondition(std::unique_ptr<rdd::DbOrderCondInfo> c) { condition_ = std::move(c); }
    std::unique_ptr<rdd::DbOrderCondInfo> takeCondition() { return std::move(condition_); }
    // The navigation reply of the record the area stands on, with the list
    // block of the records after it in the direction of travel.
    CallReply reply(rdd::WorkArea& a, const rt::Usual& result, int direction = 1);
    // The same for a skip of `count` from record `from`: a skip by one from
    // where the last block ended, the same way, reads on with a larger block.
    CallReply skipReply(rdd::WorkArea& a, uint32_t from, int32_t count);
    // The same with the record alone, for commands that write, lock or ask
    // about a record: the client goes on from the record, and what it holds of
    // the records around it stays as it was.
    CallReply recordReply(rdd::WorkArea& a, const rt::Usual& result);
    // The reply to a go-to: with the records after it while the client may
    // read on from the records it goes to, else the record alone (GoTo below).
    CallReply goToReply(rdd::WorkArea& a);

private:
    // `position`, when given, receives the landing record's position.
    CallReply blockReply(rdd::WorkArea& a, const rt::Usual& result, int direction, uint32_t block,
                         uint32_t* position = nullptr);
    void countOthersAppends(rdd::WorkArea& a, int direction, uint32_t block);
    CallReply refreshQuery(CallContext& ctx, const rt::Array& args);
    void dropResult();

    TableOptions options_;
    uint64_t session_ = 0;
    uint32_t clientArea_ = 0;
    std::string alias_;
    bool deletedOnOpen_ = false;
    std::optional<QuerySpec> query_;
    std::filesystem::path resultFile_;
    std::vector<std::filesystem::path> archives_;
    std::unique_ptr<ServedTable> table_;
    VisibleOrder visible_;
    uint64_t viewCount_ = 0;
    std::unique_ptr<rdd::DbOrderCondInfo> condition_;
    uint64_t seenChanges_ = 0;
    // The order's bag as the last reply counted the records beside it.
    std::optional<rdd::OrderStamp> countedStamp_;
    // The last block sent: its last record, direction and size.
    struct ReadAhead {
        uint32_t end = 0;
        int direction = 0;
        uint32_t block = 0;
    } readAhead_;
    // What the client's go-tos have shown. A client that goes to a record to
    // read or change it has no use for the records after it: building,
    // sending and storing them costs both sides more than the record itself.
    // One that reads on from it saves a round trip with them. Go-tos are
    // answered with the list block until `farLimit` in a row land away from
    // the block of the one before; then with the record alone until a skip by
    // one starts from the record a go-to landed on (each return to the block
    // doubles the limit, up to kFarLimitMost), or a go-to lands just behind
    // the one before (a walk by record number).
    struct GoTo {
        uint32_t recno = 0, position = 0, order = 0;  // where the last go-to landed
        bool alone = false;                           // the client got it alone
        bool aloneMode = false;
        uint32_t far = 0;
        uint32_t farLimit = 4;
    } goTo_;
    static constexpr uint32_t kFarLimitMost = 64;
};

// Whether a driver method answered SUCCESS.
inline bool succeeded(int result) { return result == rdd::SUCCESS; }
// Puts the area on the record a command names after its work (0: where the
// work left it).
void standOn(rdd::WorkArea& a, uint32_t recno);

using TableCommand = CallReply (*)(TableServer& server, CallContext& ctx, rdd::WorkArea& a, const rt::Array& args);
using TableCommands = std::map<rt::Symbol, TableCommand>;
// The commands of the open and close road: #_GETINITVALUES, #CLOSE,
// #_ALLORDERINFO, #_ALLORDERINFOCOMPLETE.
void addOpenCommands(TableCommands& commands);
// Positioning: #SKIPFROM, #GOTO, #GOTOP, #GOBOTTOM, #SEEK (navigation_commands.cpp).
void addNavigationCommands(TableCommands& commands);
// Writing: #COMMIT, #APPEND, #DELETE, #RECALL, and #BLOBGET (write_commands.cpp).
void addWriteCommands(TableCommands& commands);
// #_ZIPAREAFILES2 (snapshot_commands.cpp).
void addSnapshotCommands(TableCommands& commands);
// #EVALDB, #__GETEVALDBRESULT, #LOCATE (eval_commands.cpp).
void addEvalCommands(TableCommands& commands);
// Orders: #SETORDEREX, #ORDERINFOEX, #CREATEORDER, #DELETEORDER, #SETINDEX,
// #CLEARINDEX, #REINDEX, #SETORDERCONDITION (order_commands.cpp).
void addOrderCommands(TableCommands& commands);
// Filters, locks and maintenance: #SETFILTER, #CLEARFILTER, #RLOCK, #FLOCK,
// #UNLOCK, #PACK, #ZAP, #INFOEX (maintenance_commands.cpp).
void addMaintenanceCommands(TableCommands& commands);
const TableCommands& tableCommands();

}  // namespace engine
