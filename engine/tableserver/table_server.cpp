#include "engine/tableserver/table_server.h"

#include <algorithm>
#include <optional>

#include "engine/net/protocol.h"
#include "engine/queries/result_table.h"
#include "engine/tables/keys.h"
#include "engine/tables/paths.h"
#include "engine/tables/session_tables.h"
#include "engine/tableserver/args.h"
#include "engine/tableserver/replies.h"
#include "platform/rdd/cdxdriver/bag_hold.h"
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
    return v.string();
}

constexpr uint32_t kQueryRefreshCode = 2101;

}  // namespace

TableServer::TableServer(CallContext& ctx, Creation& creation, const TableOptions& options) : options_(options) {
    const rt::Array& args = creation.args;
    std::string source = sourceOf(args);
    session_ = ctx.sessionId();
    deletedOnOpen_ = args.at(tf::kCreateDeleted).asLogic();
    const rt::Usual& alias = args.at(tf::kCreateAlias);
    if (alias.isSymbol() && alias.asSymbol()) alias_ = alias.asSymbol().str();
    const rt::Usual& area = args.at(tf::kCreateArea);
    clientArea_ = area.isNumeric() ? uint32_t(area.toInt64()) : 0;
    if (isQuerySource(source)) {
        query_ = querySpecOf(source);
        QueryTable opened = openQueryTable(ctx, *query_, options_, deletedOnOpen_, symNew());
        table_ = std::move(opened.table);
        resultFile_ = opened.file;
        if (alias_.empty()) alias_ = "QUERY";
    } else {
        std::optional<std::filesystem::path> file = tableFile(ctx, source, ".DBF");
        if (!file)
            throw ServerError(proto::kErrBadArgument, "The table name leaves the served folder", symNew(), {}, source);
        ServedTable::Request request;
        request.file = *file;
        request.shared = args.at(tf::kCreateShared).asLogic();
        request.readOnly = args.at(tf::kCreateReadOnly).asLogic();
        if (args.at(tf::kCreateDriver).isString()) request.driver = args.at(tf::kCreateDriver).string();
        request.deleted = deletedOnOpen_;
        request.key = folderKey(ctx.sessionId(), *file);
        table_ = std::make_unique<ServedTable>(request, options_);
        if (alias_.empty()) alias_ = file->stem().string();
    }
    try {
        table_->run(symNew(), [&](rdd::WorkArea& a) {
            rdd::dispatch<rdd::Slot::GoTop>(&a);
            if (options_.initValuesOnCreate) creation.extras = reply(a, rt::Usual(initValues(ctx, *table_, a))).all();
        });
    } catch (...) {
        table_.reset();
        dropResult();
        throw;
    }
    addSessionTable(session_, clientArea_, alias_, this, table_->area());
}

TableServer::~TableServer() {
    removeSessionTable(session_, this);
    table_.reset();
    dropResult();
    std::error_code ec;
    for (const std::filesystem::path& archive : archives_) std::filesystem::remove(archive, ec);
}

bool TableServer::holdsLocks() const {
    if (!table_ || !table_->isOpen()) return false;
    rdd::WorkArea* a = rdd::areaRecord(table_->area());
    return a && (a->fFLocked || a->ulRlockCount > 0 || transactionOpen(*a));
}

void TableServer::dropResult() {
    if (resultFile_.empty()) return;
    removeResultTable(resultFile_);
    resultFile_.clear();
}

CallReply TableServer::refreshQuery(CallContext& ctx, const rt::Array& args) {
    static const rt::Symbol method("INFOEX");
    const uint32_t recno = recnoArg(args, 2, method);
    QuerySpec spec = refreshedSpec(*query_, args.at(1));
    // The new result first: a query that fails now leaves the old one served.
    QueryTable fresh = openQueryTable(ctx, spec, options_, deletedOnOpen_, method);
    table_ = std::move(fresh.table);
    dropResult();
    resultFile_ = fresh.file;
    query_ = std::move(spec);
    removeSessionTable(session_, this);
    addSessionTable(session_, clientArea_, alias_, this, table_->area());
    visible_.invalidate();
    viewChanged();
    seenChanges_ = table_->changeCount();
    CallReply out;
    table_->run(method, [&](rdd::WorkArea& a) {
        standOn(a, recno);
        out = reply(a, rt::Usual(true));
    });
    return out;
}

CallReply TableServer::reply(rdd::WorkArea& a, const rt::Usual& result, int direction) {
    return blockReply(a, result, direction, options_.listBlock);
}

CallReply TableServer::goToReply(rdd::WorkArea& a) {
    const bool alone = goTo_.aloneMode;
    uint32_t position = 0;
    CallReply out = blockReply(a, rt::Usual(true), 1, alone ? 0 : options_.listBlock, &position);
    // Just behind the last go-to's block, or inside it where the client did
    // not hold it: the client walks by record number.
    const bool near = goTo_.position && position && a.uiOrder == goTo_.order && position > goTo_.position &&
                      position <= goTo_.position + options_.listBlock + 1;
    if (near) {
        goTo_.far = 0;
        goTo_.aloneMode = false;
    } else if (!alone && ++goTo_.far >= goTo_.farLimit) {
        goTo_.aloneMode = true;
    }
    goTo_.recno = a.lRecno;
    goTo_.position = position;
    goTo_.order = a.uiOrder;
    goTo_.alone = alone;
    return out;
}

CallReply TableServer::skipReply(rdd::WorkArea& a, uint32_t from, int32_t count) {
    if (from && from == goTo_.recno) {
        // The client reads on from a record it went to.
        goTo_.far = 0;
        if (goTo_.alone && (count == 1 || count == -1)) {
            goTo_.aloneMode = false;
            goTo_.farLimit = std::min(goTo_.farLimit * 2, kFarLimitMost);
        }
    }
    goTo_.alone = false;
    const int direction = count < 0 ? -1 : 1;
    uint32_t block = options_.listBlock;
    const bool readsOn = (count == 1 || count == -1) && from != 0 && from == readAhead_.end &&
                         direction == readAhead_.direction;
    if (readsOn) block = std::max(block, std::min(readAhead_.block * 2, options_.readAheadBlock));
    return blockReply(a, rt::Usual(true), direction, block);
}

// Another process appends past the engine: the area counts its records only
// where it reads the header again (a lock, a go-to past its count). The reply
// counts them where it may meet them: in an order, once the bag shows keys
// it did not show at the last reply; in natural order, at the end of the
// table. Other replies read nothing more.
void TableServer::countOthersAppends(rdd::WorkArea& a, int direction, uint32_t block) {
    if (!a.fShared || a.fFLocked) return;
    bool read = false;
    if (a.uiOrder) {
        const std::optional<rdd::OrderStamp> stamp = rdd::heldOrderStamp(&a);
        read = !stamp || stamp != countedStamp_;
        countedStamp_ = stamp;
    } else {
        read = a.fEof || uint64_t(a.lRecno) + (direction > 0 ? block : 0) >= a.lRecCount;
    }
    uint32_t count = 0;
    if (read) rdd::dispatch<rdd::Slot::Reccount>(&a, &count);
}

CallReply TableServer::blockReply(rdd::WorkArea& a, const rt::Usual& result, int direction, uint32_t block,
                                 uint32_t* position) {
    // A reply only reads: in an order the table's bags are locked and brought
    // up to date once for it (natural order does not read them).
    std::optional<rdd::BagHold> hold;
    if (a.uiOrder) hold.emplace(&a);
    countOthersAppends(a, direction, block);
    visible_.refresh(*table_, a, viewCount_);
    NavigationReply out = navigationReply(a, visible_, result, direction, block);
    readAhead_ = {};
    if (out.lastRecno) readAhead_ = {out.lastRecno, direction, block};
    if (position) *position = out.position;
    return std::move(out.reply);
}

CallReply TableServer::recordReply(rdd::WorkArea& a, const rt::Usual& result) {
    std::optional<rdd::BagHold> hold;
    if (a.uiOrder) hold.emplace(&a);
    countOthersAppends(a, 1, 0);
    visible_.refresh(*table_, a, viewCount_);
    return std::move(navigationReply(a, visible_, result, 1, 0).reply);
}

rt::Array TableServer::call(CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    return callReply(ctx, method, args).all();
}

CallReply TableServer::callReply(CallContext& ctx, rt::Symbol method, const rt::Array& args) {
    if (method == rt::Symbol("CLOSE")) {
        // Closing twice is no error: the object stays until it is released.
        table_->close();
        dropResult();
        return CallReply{rt::Usual(true)};
    }
    if (query_ && method == rt::Symbol("INFOEX") && args.at(0).isNumeric() &&
        args.at(0).toInt64() == kQueryRefreshCode && table_->isOpen())
        return refreshQuery(ctx, args);
    const TableCommands& commands = tableCommands();
    auto it = commands.find(method);
    if (it == commands.end())
        throw ServerError(proto::kErrUnknownMember, "Unknown method " + method.str(), method, rt::Symbol("RDDSERVER2"));
    CallReply out;
    table_->run(method, [&](rdd::WorkArea& a) {
        // Another object packed, zapped or appended: the header tells the record count again.
        if (table_->changeCount() != seenChanges_) {
            seenChanges_ = table_->changeCount();
            if (a.fShared && !a.fHot) rdd::dispatch<rdd::Slot::ReadDBHeader>(&a);
        }
        const uint64_t own = table_->ownChangeCount();
        // The reply reads what a change left, under the lock the change had.
        rdd::KeepChangedBags keep(&a);
        out = it->second(*this, ctx, a, args);
        // The area knows its own changes: only another object's need the header again.
        const uint64_t changes = table_->changeCount();
        if (changes - seenChanges_ == table_->ownChangeCount() - own) seenChanges_ = changes;
    });
    return out;
}

void standOn(rdd::WorkArea& a, uint32_t recno) {
    if (recno) rdd::dispatch<rdd::Slot::GoTo>(&a, recno);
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
