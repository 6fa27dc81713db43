// The runtime class SESSIONTRACK over zor40::SessionTrack, and the small
// exports of the request engine (timers, DoEventsNoGui, _MyBreak and the
// functions kept for old callers).
#include "platform/os/message_queue.h"
#include "platform/os/timer.h"
#include "platform/os/window.h"
#include "platform/runtime/error.h"
#include "zor40/diag/client_log.h"
#include "zor40/export_helpers.h"
#include "zor40/exports.h"
#include "zor40/session/session_track.h"
#include "zor40/diag/trace_out.h"

namespace zor40 {
namespace {

// A runtime object that carries its own SessionTrack, created with a null argument; INIT sets the
// connection afterwards.
class SessionTrackObject : public rt::Object {
public:
    explicit SessionTrackObject(const rt::ClassDef* cls) : rt::Object(cls) {}
    std::unique_ptr<SessionTrack> track = std::make_unique<SessionTrack>(nullptr);
};

// Wraps a body that takes the SessionTrack. On an object of another class the method answers
// `failure` without running the body; otherwise the body runs through rt::guarded with the same
// failure value.
template <class F>
rt::MethodFn method(rt::Usual failure, F body) {
    return [failure, body](rt::Object& o, rt::Args a) -> rt::Usual {
        auto* obj = dynamic_cast<SessionTrackObject*>(&o);
        if (!obj) return failure;
        return rt::guarded(failure, body, *obj->track, a);
    };
}

// A null array field reads as an array of its own from then on, as a field
// that always held one.
rt::Array& shownArray(rt::Array& a) {
    // The empty array is stored back into the field, so later reads and any changes the caller
    // makes see the same array.
    if (a.isNull()) a = rt::Array();
    return a;
}

// An exported field as an access and an assign.
template <class Get, class Put>
void field(rt::ClassBuilder& b, const char* name, Get get, Put put) {
    // The access ignores its arguments and returns whatever get reads.
    b.access(name, method(rt::Usual(), [get](SessionTrack& t, rt::Args) { return get(t); }));
    // The assign answers the assigned argument itself, whatever put does with it.
    b.assign(name, method(rt::Usual(), [put](SessionTrack& t, rt::Args a) {
        put(t, rt::arg(a, 0));
        return rt::arg(a, 0);
    }));
}

void registerTrackClass() {
    rt::ClassBuilder b("SESSIONTRACK");
    b.native<SessionTrackObject>();
    b.method("INIT", method(rt::Usual(), [](SessionTrack& t, rt::Args a) {
        // A null or absent handle argument falls back to the current connection.
        t.pConn = handleArg(a, 0) ? handleArg(a, 0) : currentConnection();
        return rt::Usual();
    }));
    // INVOKE and LINVOKE share this body, which passes argument 1 cut to 32 bits, argument 2's
    // array and argument 3 as an unsigned number.
    auto invoke = [](SessionTrack& t, rt::Args a) {
        return rt::Usual(t.invoke(int32_t(numArg(a, 0)), rt::arg(a, 1).array(), u32Arg(a, 2)));
    };
    b.method("INVOKE", method(rt::Usual(rt::Array()), invoke));
    b.method("LINVOKE", method(rt::Usual(rt::Array()), invoke));
    b.method("NETSEND", method(rt::Usual(rt::Array()),
                               [](SessionTrack& t, rt::Args a) { return rt::Usual(t.netSend(rt::arg(a, 0).array())); }));
    b.method("__NETPOST", method(rt::Usual(-1), [](SessionTrack& t, rt::Args) { return rt::Usual(t.netPost()); }));
    b.method("DISPATCHEVENTS",
             method(rt::Usual(0), [](SessionTrack& t, rt::Args) { return rt::Usual(t.dispatchEvents()); }));
    // DESTROY and AXIT both run SessionTrack::destroy.
    for (const char* name : {"DESTROY", "AXIT"})
        b.method(name, method(rt::Usual(), [](SessionTrack& t, rt::Args) {
            t.destroy();
            return rt::Usual();
        }));
    b.method("CLEAR", method(rt::Usual(), [](SessionTrack& t, rt::Args) {
        t.clear();
        return rt::Usual();
    }));
    b.method("__RECOVERCONNECTION",
             method(rt::Usual(false), [](SessionTrack& t, rt::Args) { return rt::Usual(recoverConnection(t)); }));
    // Kept for old callers: empty bodies.
    for (const char* name : {"__NETSEND", "__READFROMN"})
        b.method(name, method(rt::Usual(0), [](SessionTrack&, rt::Args) { return rt::Usual(0); }));
    // Always answers false, like the empty bodies above it.
    b.method("__READCHUNK", method(rt::Usual(false), [](SessionTrack&, rt::Args) { return rt::Usual(false); }));
    for (const char* name : {"ADDEVENT", "SETNOWAITFLAG"})
        b.method(name, method(rt::Usual(), [](SessionTrack&, rt::Args) { return rt::Usual(); }));
    b.method("EVALCALLBACKWITHDATA", method(rt::Usual(), [](SessionTrack& t, rt::Args a) {
        // Argument 1 is cast to an EventEntry pointer with no check of what it points to.
        t.evalCallBackWithData(static_cast<EventEntry*>(ptrArg(a, 0)), rt::arg(a, 1));
        return rt::Usual();
    }));
    b.method("__CALLBACK", method(rt::Usual(), [](SessionTrack& t, rt::Args) { return t.callBack(); }));
    b.method("SOCK_AVAILABLE", method(rt::Usual(-1), [](SessionTrack& t, rt::Args a) {
        // A socket or connection handle; none: the call's own connection.
        if (rt::arg(a, 0).isNil()) return rt::Usual(t.sockAvailable(nullptr));
        // owner lives until the lambda returns, so it spans the sockAvailable call on the record.
        ConnectionPtr owner;
        SocketRecord* socket = resolveSocket(handleArg(a, 0), owner);
        // A handle that resolves to no socket answers -1 without calling the track.
        return rt::Usual(socket ? t.sockAvailable(socket) : -1);
    }));

    field(b, "UCALLBACK", [](SessionTrack& t) { return t.uCallBack; }, [](SessionTrack& t, const rt::Usual& v) { t.uCallBack = v; });
    field(b, "URESETCALLBACK", [](SessionTrack& t) { return t.uResetCallBack; },
          [](SessionTrack& t, const rt::Usual& v) { t.uResetCallBack = v; });
    // Reads go through shownArray, so a null command array is replaced by an empty one on the
    // first read.
    field(b, "ACURCOMMAND", [](SessionTrack& t) { return rt::Usual(shownArray(t.aCurCommand)); },
          [](SessionTrack& t, const rt::Usual& v) { t.aCurCommand = v.array(); });
    field(b, "ARETVALUE", [](SessionTrack& t) { return rt::Usual(shownArray(t.aRetValue)); },
          [](SessionTrack& t, const rt::Usual& v) { t.aRetValue = v.array(); });
    field(b, "CALLBACKTYPE", [](SessionTrack& t) { return rt::Usual(t.CallbackType); },
          [](SessionTrack& t, const rt::Usual& v) { t.CallbackType = int32_t(v.toInt64()); });
    field(b, "CALLBACKID", [](SessionTrack& t) { return rt::Usual(t.CallbackID); },
          [](SessionTrack& t, const rt::Usual& v) { t.CallbackID = int32_t(v.toInt64()); });
    field(b, "PCONN", [](SessionTrack& t) { return rt::Usual::pointer(t.pConn); },
          [](SessionTrack& t, const rt::Usual& v) { t.pConn = v.isPointer() ? v.asPointer() : nullptr; });
    // ILASTSENT and ILASTRECV accept assigns but ignore them, so these counters stay read-only.
    field(b, "ILASTSENT", [](SessionTrack& t) { return rt::Usual(t.iLastSent); }, [](SessionTrack&, const rt::Usual&) {});
    field(b, "ILASTRECV", [](SessionTrack& t) { return rt::Usual(t.iLastRecv); }, [](SessionTrack&, const rt::Usual&) {});
    field(b, "SYMEVENTMETHODNAME", [](SessionTrack& t) { return rt::Usual(t.symEventMethodName); },
          [](SessionTrack& t, const rt::Usual& v) { t.symEventMethodName = v.isSymbol() ? v.asSymbol() : rt::Symbol(v.str()); });
    field(b, "LNORESPONSE", [](SessionTrack& t) { return rt::Usual(t.lNoResponse); },
          [](SessionTrack& t, const rt::Usual& v) { t.lNoResponse = v.asLogic(); });
    field(b, "LCONTINUEONERROR", [](SessionTrack& t) { return rt::Usual(t.lContinueOnError); },
          [](SessionTrack& t, const rt::Usual& v) { t.lContinueOnError = v.asLogic(); });
    field(b, "OERRORSTATE", [](SessionTrack& t) { return t.oErrorState; },
          [](SessionTrack& t, const rt::Usual& v) { t.oErrorState = v; });
}

}  // namespace

void registerRequestExports() {
    registerTrackClass();
    exportFn("__SETTIMER", rt::Usual(0), [](rt::Args a) {
        // The timer id from SetTimer is cut to 32 bits. Argument 3 is the interval, and no timer
        // procedure is passed.
        return rt::Usual(int32_t(os::SetTimer(static_cast<os::HWND>(ptrArg(a, 0)), os::UINT_PTR(numArg(a, 1)),
                                              os::UINT(numArg(a, 2)), nullptr)));
    });
    exportFn("__KILLTIMER", rt::Usual(false), [](rt::Args a) {
        return rt::Usual(os::KillTimer(static_cast<os::HWND>(ptrArg(a, 0)), os::UINT_PTR(numArg(a, 1))) != 0);
    });
    exportFn("DOEVENTSNOGUI", rt::Usual(0), [](rt::Args a) {
        auto w = static_cast<os::HWND>(ptrArg(a, 0));
        os::MSG m;
        int n = 0;
        // Only WM_POWERBROADCAST messages for window w are removed and dispatched, so the window
        // procedure runs the power handling while other messages stay queued. The answer is how
        // many messages ran.
        while (os::PeekMessage(&m, w, os::WM_POWERBROADCAST, os::WM_POWERBROADCAST, os::PM_REMOVE)) {
            xqOut(std::string_view("push WM_POWERBROADCAST"));
            os::TranslateMessage(&m);
            os::DispatchMessage(&m);
            ++n;
        }
        return rt::Usual(n);
    });
    exportBare("_MYBREAK", [](rt::Args a) -> rt::Usual {
        const rt::Usual& v = rt::arg(a, 0);
        // A non-empty string is logged as a line and any other non-NIL value goes through
        // writeLog; NIL and the empty string are not logged.
        if (v.isString() && !v.str().empty()) writeLogLine(v.str());
        else if (!v.isNil() && !v.isString()) writeLog(v);
        // The break is raised in every case, after the logging.
        rt::Break(v);
    });
    // These remain for old callers: each answers NIL and does nothing.
    for (const char* name : {"__DATAWAIT", "__WAIT", "__FREEPAIRS"})
        exportFn(name, rt::Usual(), [](rt::Args) { return rt::Usual(); });
    exportFn("ZOR_DISPATCH", rt::Usual(0), [](rt::Args) { return rt::Usual(0); });
    // The result of initSession is passed back as a 32-bit number.
    exportFn("__INITSESSION", rt::Usual(0), [](rt::Args) { return rt::Usual(int32_t(initSession())); });
}

}  // namespace zor40
