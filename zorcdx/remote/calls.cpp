#include "zorcdx/remote/calls.h"

#include <iterator>
#include <span>
#include <vector>

#include "platform/rdd/core/driver_error.h"
#include "platform/runtime/callstack.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"
#include "zor40/diag/value_text.h"
#include "zor40/objects/remote_invoke.h"
#include "zor40/session/session_track.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/driver/utilities.h"
#include "zor40/wire/table_format.h"
#include "zor40/wire/value_blob.h"

namespace zorcdx {
namespace {

namespace tf = zor40::table;

std::string aliasOf(const rdd::WorkArea* a) { return a ? std::string(a->symAlias.name()) : std::string(); }

void traceInvoke(const rdd::WorkArea* a, const rt::Array& command) {
    std::string line = "invoke " + aliasOf(a) + " " + zor40::valueText(command.at(0));
    if (command.size() > 1) line += ":" + zor40::valueText(command.at(1));
    XQOut(line);
    XQOut(">>" + rt::ProcName(0) + " " + std::to_string(rt::ProcLine(0)));
}

// The area's table object, or 0 after the log line of a call that must not go out.
int32_t tableObject(const rdd::WorkArea* a, const char* who) {
    if (!a || a->uiArea == 0 || a->uiArea > kMaxAreas) {
        AddLog(rt::Usual("lpa.uiArea=0 .or. lpa.uiArea>DB_MAXAREAS"));
        return 0;
    }
    AreaInfo* info = areaInfo(a);
    if (!info || info->nZorClient == 0) {
        AddLog(rt::Usual(std::string(who) + " nCl = 0"));
        return 0;
    }
    return info->nZorClient;
}

// The block of _MyBreak: the client log gets the error, then it breaks.
rt::Usual breakingBlock() {
    static const rt::Usual block(rt::makeBlock(
        [](rt::Args a) -> rt::Usual {
            if (const rt::FunctionEntry* f = rt::findFunction(rt::Symbol("_MYBREAK"))) f->fn(a);
            rt::Break(rt::arg(a, 0));
        },
        1));
    return block;
}

rt::Usual invokeObject(zor40::ConnHandle conn, rdd::WorkArea* a, const rt::Array& command, uint32_t flags,
                       bool keepBlock);

// Its address marks kept bytes.
const char kKeptMark = 0;
// The block's place in a reply frame: {routing id, {status, values...}}, the block being value 7.
// The skip window, right after it, is kept as bytes too (kWindowKept).
constexpr uint32_t kBlockPath[] = {1, uint32_t(tf::kReplyBlock) + 1};
static_assert(std::size(kBlockPath) == kKeptBlockDepth);
static_assert(tf::kReplyWindow == tf::kReplyBlock + 1);
constexpr uint32_t kBlockKept = 1, kWindowKept = 2;

// A reply's skip window from its bytes: read as the whole reply would have
// read it, unless they are the bytes of the area's last window.
rt::Usual windowFromBytes(rdd::WorkArea* a, const rt::Usual& kept) {
    const std::string_view bytes = kept.str();
    auto read = [&] {
        return zor40::bin2ArrayAtDepth(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kKeptBlockDepth);
    };
    AreaInfo* info = areaInfo(a);
    if (!info) return read();
    if (info->skipWindowBytes != bytes || info->skipWindowBytes.empty()) {
        info->skipWindowRead = read();
        info->skipWindowBytes.assign(bytes);
    }
    return info->skipWindowRead;
}

}  // namespace

rt::Usual keptBlock(const rt::Usual& bytes) {
    return rt::Usual(rt::Array{rt::Usual::pointer(const_cast<char*>(&kKeptMark)), bytes});
}

bool isKeptBlock(const rt::Usual& block) {
    if (!block.isArray()) return false;
    const rt::Array pair = block.array();
    return pair.size() == 2 && pair[0].isPointer() && pair[0].asPointer() == &kKeptMark && pair[1].isString();
}

rt::Usual keptBlockBytes(const rt::Usual& block) { return isKeptBlock(block) ? block.array()[1] : rt::Usual(); }

rt::Array tableCommand(std::string_view name, std::initializer_list<rt::Usual> args) {
    rt::Array command(1 + args.size());
    command[0] = rt::Usual(rt::Symbol(name));
    size_t i = 1;
    for (const rt::Usual& v : args) command[i++] = v;
    return command;
}

rt::Usual invokeTable(rdd::WorkArea* a, const rt::Array& command) {
    AreaInfo* info = areaInfo(a);
    return invokeObject(info ? info->pConn : nullptr, a, command, kCallWaits, true);
}

void dropReply(const rdd::WorkArea* a) {
    if (a && !lastReply(a->uiArea).empty()) lastReply(a->uiArea) = rt::Array::null();
}

bool lastCallFailed(const rdd::WorkArea* a, rt::Usual* error) {
    const AreaInfo* info = areaInfo(a);
    if (!info) return false;
    if (error) *error = info->lastCallError;
    return info->lastCallFailed;
}

int raiseCallError(rdd::WorkArea* a, const rt::Usual& error, std::string_view fallback, std::string_view operation) {
    int gen = 0, sub = 0;
    std::string description;
    if (error.isObject()) {
        rt::ObjectRef e = error.objectRef();
        gen = int(rt::errGet(e, "GENCODE").toInt64());
        sub = int(rt::errGet(e, "SUBCODE").toInt64());
        rt::Usual text = rt::errGet(e, "DESCRIPTION");
        if (text.isString()) description = text.string();
    }
    if (description.empty()) description = fallback;
    rdd::raiseRddError(a, {gen != 0 ? gen : rt::EG_READ, sub != 0 ? sub : rdd::EDB_READ, description, {}, operation});
    return rdd::FAILURE;
}

int32_t RddRemoteObject_Create(zor40::ConnHandle conn, rt::Symbol cls, const rt::Array& args) {
    return zor40::remoteObjectCreate(conn, cls, args);
}

rt::Usual RddRemoteObject_Invoke(zor40::ConnHandle conn, rdd::WorkArea* a, const rt::Array& command, uint32_t flags) {
    return invokeObject(conn, a, command, flags, false);
}

namespace {

// RddRemoteObject_Invoke; a navigation reply's record block stays as the
// server's bytes where `keepBlock` asks (the reader takes its records from them).
rt::Usual invokeObject(zor40::ConnHandle conn, rdd::WorkArea* a, const rt::Array& command, uint32_t flags,
                       bool keepBlock) {
    static constexpr const char* kWho = "RDDREMOTEOBJECT_INVOKE";
    DriverState& d = driver();
    if (a) d.lastInvokeArea = a->uiArea;
    if (tracing()) traceInvoke(a, command);
    int32_t object = tableObject(a, kWho);
    if (!object) return rt::Usual(false);
    // How the call ends is kept with the area; looked up again after it, as
    // the call runs the program's code (error blocks) meanwhile.
    auto outcome = [a](bool failed, const rt::Usual& error) {
        if (AreaInfo* info = areaInfo(a)) {
            info->lastCallFailed = failed;
            info->lastCallError = error;
        }
    };
    outcome(false, rt::Usual());
    rt::Usual raised;
    rt::Array reply = rt::Array::null();
    uint32_t kept = 0;
    {
        rt::ErrorBlockScope scope(breakingBlock());
        const std::span<const uint32_t> keep = keepBlock ? std::span<const uint32_t>(kBlockPath) : std::span<const uint32_t>();
        if (!rt::Sequence([&] { reply = zor40::remoteObjectInvoke(conn, object, command, flags, keep, 2, kept); },
                          &raised)) {
            AddLog(rt::Usual(std::string(kWho) + " RemoteObject_Invoke ERROR - alias:" + aliasOf(a) + " " +
                             std::to_string(a->uiArea)));
            reply = rt::Array();
            outcome(false, raised);
        }
    }
    if (flags == kCallNoReply) {
        lastReply(a->uiArea) = rt::Array::null();
        return rt::Usual();
    }
    if (reply.empty()) {
        AddLog(rt::Usual(std::string(kWho) + " RemoteObject_Invoke = NULL_ARRAY"));
        outcome(true, raised);
        return rt::Usual(false);
    }
    if ((kept & kBlockKept) && reply.size() > tf::kReplyBlock) reply[tf::kReplyBlock] = keptBlock(reply[tf::kReplyBlock]);
    if ((kept & kWindowKept) && reply.size() > tf::kReplyWindow)
        reply[tf::kReplyWindow] = windowFromBytes(a, reply[tf::kReplyWindow]);
    lastReply(a->uiArea) = reply;
    return reply[0];
}

}  // namespace

rt::Usual RddRemoteObject_InvokeEx(zor40::ConnHandle conn, rdd::WorkArea* a, const rt::Array& command, uint32_t,
                                   const rt::Usual& callback, int32_t callbackType) {
    // The same checks as the plain wrapper: no call for a bad area or without a table object.
    int32_t object = tableObject(a, "RDDREMOTEOBJECT_INVOKEEX");
    if (!object) return rt::Usual(false);
    driver().lastInvokeArea = a->uiArea;
    zor40::SessionTrack track(conn);
    track.uCallBack = callback;
    track.CallbackType = callbackType;
    track.pConn = conn;
    rt::Array reply = track.invoke(object, command, kCallWaits);
    lastReply(a->uiArea) = rt::Array();
    if (!reply.empty() && track.oErrorState.isNil()) {
        lastReply(a->uiArea) = reply;
        return reply[0];
    }
    return rt::Usual(false);
}

}  // namespace zorcdx
