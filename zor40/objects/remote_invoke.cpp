/*
 * Sends one method call on a server object through a SessionTrack, by one of three paths. An open
 * command bag takes the call and answers {NIL}; queued releases on a bulk-invoking connection ride
 * with the call in one #BAGCOMMIT2 request; otherwise track.invoke sends it with the keep-raw
 * settings. Before any path the thread waits out a suspension and the event arming is handed to
 * the track. The create helpers send NEW or NEWCOM to object 0 and read the new id from the first
 * answer element, keeping the creation verb and the extra answer values per thread.
 */
#include "zor40/objects/remote_invoke.h"

#include "platform/os/clock.h"
#include "platform/os/sync.h"
#include "zor40/objects/command_bag.h"
#include "zor40/objects/event_arming.h"
#include "zor40/session/listener_registry.h"
#include "zor40/objects/release_queue.h"
#include "zor40/wire/request_format.h"
#include "zor40/session/session_track.h"
#include "zor40/session/suspension.h"
#include "zor40/diag/trace_out.h"

namespace zor40 {
namespace {

rt::Usual invokeSym(const char* name) { return rt::Usual(rt::Symbol(name)); }

const rt::Symbol& newVerb() {
    static const rt::Symbol s("NEW");
    return s;
}

// One-shot per thread: each create resets it to NEW, so setCreationVerb affects only the next
// create on that thread.
thread_local rt::Symbol creationVerb;
thread_local rt::Usual lastExtras;

// Blocks without limit while suspended; with no event handle it never waits.
void waitWhileSuspended() {
    os::HANDLE ev = notFreezeEvent();
    if (ev && suspendCount() > 0) {
        xqOut(std::string_view("WAITFORSINGLEOBJECT(__NotFreeze,INFINITE\t)"));
        os::WaitForSingleObject(ev, os::INFINITE_WAIT);
    }
}

// The call's own request inside #BAGCOMMIT2, flagged as the plain call would be.
rt::Array innerRequest(int32_t objectId, const rt::Array& command, uint32_t flags) {
    int32_t flags2 = isListenerObject(objectId) ? request::kFlag2Listener : 0;
    return rt::Array{rt::Usual(request::makeLong(uint32_t(objectId), flags)), rt::Usual(command), rt::Usual(flags2)};
}

rt::Array invokeIdArray(const std::vector<int32_t>& ids) {
    rt::Array a;
    for (int32_t id : ids) a.push_back(rt::Usual(id));
    return a;
}

}  // namespace

rt::Array remoteObjectInvoke(ConnHandle conn, int32_t objectId, const rt::Array& command, uint32_t flags) {
    uint32_t kept = 0;
    return remoteObjectInvoke(conn, objectId, command, flags, {}, 1, kept);
}

rt::Array remoteObjectInvoke(ConnHandle conn, int32_t objectId, const rt::Array& command, uint32_t flags,
                             std::span<const uint32_t> keepRawPath, uint32_t keepRawRun, uint32_t& kept) {
    // Zeroed first so every early return reports nothing kept.
    kept = 0;
    if (!conn) return rt::Array();
    waitWhileSuspended();
    SessionTrack track(conn);
    // Handed over before the bag test, so an armed target is used up even by a call that goes into
    // the bag.
    handOverArming(track);
    track.lContinueOnError = true;
    if (appendToBag(conn, objectId, command, flags)) return rt::Array{rt::Usual()};
    // A no-wait call is not joined: its late result must not depend on how the
    // server runs a bag; the releases leave before it all the same.
    const bool noWait = (flags & request::kNoReplyFlags) == request::kNoReplyFlags;
    if (!noWait && queuedReleases() > 0) {
        ConnectionPtr c = resolve(conn);
        if (c && c->lBulkInvoke.load()) {
            // Checked again after extraction, because another thread may have taken the ids since
            // queuedReleases.
            std::vector<int32_t> ids = extractAxitIds(conn);
            if (!ids.empty()) {
                rt::Array releases{rt::Usual(0), rt::Usual(rt::Array{invokeSym("_SYS"), invokeSym("MULTIAXIT"), rt::Usual(invokeIdArray(ids))}),
                                   rt::Usual(0)};
                rt::Array requests{rt::Usual(releases), rt::Usual(innerRequest(objectId, command, flags))};
                rt::Array outer{rt::Usual(0), rt::Usual(rt::Array{invokeSym("_SYS"), invokeSym("BAGCOMMIT2"), rt::Usual(requests)}),
                                rt::Usual(0)};
                // The keep-raw settings are not applied on this path, so kept stays 0.
                return track.sendChecked(outer);
            }
        }
    }
    track.keepRawPath = keepRawPath;
    track.keepRawRun = keepRawRun;
    rt::Array result = track.invoke(objectId, command, flags);
    // An empty result reports nothing kept, whatever the track counted.
    kept = result.empty() ? 0 : track.keptRaw;
    return result;
}

int32_t remoteObjectCreate(ConnHandle conn, rt::Symbol cls, const rt::Array& args) {
    rt::Symbol verb = creationVerb ? creationVerb : newVerb();
    creationVerb = newVerb();
    rt::Array command{rt::Usual(verb), rt::Usual(cls)};
    for (const rt::Usual& v : args) command.push_back(v);
    rt::Array result = remoteObjectInvoke(conn, 0, command, request::kKindMethod);
    // Cleared on every create so the extras of an earlier create never survive; for example, {42,
    // "x", 7} answers 42 with extras {"x", 7}.
    lastExtras = rt::Usual();
    if (result.size() > 1) {
        rt::Array extras;
        for (size_t i = 1; i < result.size(); ++i) extras.push_back(result[i]);
        lastExtras = rt::Usual(extras);
    }
    rt::Usual first = result.at(0);
    return first.isNumeric() ? int32_t(first.toInt64()) : 0;
}

int32_t remoteObjectCreateCOM(ConnHandle, rt::Symbol cls, const rt::Array& args) {
    rt::Array command{invokeSym("NEWCOM"), rt::Usual(cls.str())};
    for (const rt::Usual& v : args) command.push_back(v);
    // The connection argument is ignored: NEWCOM always goes to the current connection, and
    // neither the creation verb nor the extras are touched.
    rt::Array result = remoteObjectInvoke(currentConnection(), 0, command, request::kKindMethod);
    // A failed create answers nothing: no object.
    rt::Usual first = result.at(0);
    return first.isNumeric() ? int32_t(first.toInt64()) : 0;
}

rt::Usual extraOnCreate() { return lastExtras; }

void setCreationVerb(rt::Symbol verb) { creationVerb = verb; }

}  // namespace zor40
