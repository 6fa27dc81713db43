// A connected engine client with the hooks of remote objects installed (the
// release flusher, the pending-object look-ups, the recovery, the close
// clean-up), by-name calls of the library's exports, a listener class that
// records its events, and everything process-wide about remote objects reset
// afterwards.
#pragma once
#include <atomic>
#include <vector>

#include "engine_fixture.h"
#include "platform/runtime/registry.h"
#include "zor40/objects/command_bag.h"
#include "zor40/objects/event_arming.h"
#include "zor40/exports.h"
#include "zor40/objects/pending_objects.h"
#include "zor40/objects/release_queue.h"
#include "zor40/objects/remote_invoke.h"
#include "zor40/objects/remote_object.h"

namespace zt {

class RemoteTest : public EngineClientTest {
protected:
    void SetUp() override {
        EngineClientTest::SetUp();
        zor40::installRemoteObjectHooks();
        defineListenerClass();
    }
    void TearDown() override {
        // Proxies still held by the test are released while their connection lives.
        rt::CollectForced();
        EngineClientTest::TearDown();
        zor40::resetCommandBag();
        zor40::resetArming();
        zor40::resetReleaseQueue();
        zor40::resetPendingObjects();
        zor40::installRemoteObjectHooks();
    }
    // Starts the server and opens "u".
    void connect() {
        start();
        conn = open();
        ASSERT_NE(conn, nullptr);
    }

    static rt::Usual fn(const char* name, std::vector<rt::Usual> args = {}) {
        return rt::CallFunction(rt::Symbol(name), rt::Args(args.data(), args.size()));
    }
    static rt::Usual send(const rt::Usual& o, const char* method, std::vector<rt::Usual> args = {}) {
        return rt::Send(o, rt::Symbol(method), rt::Args(args.data(), args.size()));
    }
    static rt::Usual get(const rt::Usual& o, const char* field) { return rt::IVarGet(o, rt::Symbol(field)); }
    static void put(const rt::Usual& o, const char* field, const rt::Usual& v) {
        rt::IVarPut(o, rt::Symbol(field), v);
    }
    size_t counted(const char* name) { return size_t(server->instruments().counter(name)); }
    // The last raised error, when it is an object.
    rt::ObjectRef lastRaised() {
        std::lock_guard lk(logMu);
        for (auto it = raised.rbegin(); it != raised.rend(); ++it)
            if (it->isObject()) return rt::ObjectRef(it->object());
        return rt::ObjectRef();
    }

    static void append(rt::Object& self, const rt::Usual& v) {
        rt::Usual* slot = self.ivarSlot(rt::Symbol("SEEN"));
        rt::Array seen = slot->array();
        seen.push_back(v);
        *slot = rt::Usual(seen);
    }
    // ZTRECORDER: ONREMOTEEVENT appends its arguments to SEEN.
    static void defineListenerClass() {
        static bool done = [] {
            rt::ClassBuilder("ZTRECORDER")
                .ivar("SEEN")
                .method("ONREMOTEEVENT", [](rt::Object& self, rt::Args a) {
                    rt::Array args;
                    for (const rt::Usual& v : a) args.push_back(v);
                    append(self, rt::Usual(args));
                    return rt::Usual();
                })
                .method("PROGRESS", [](rt::Object& self, rt::Args a) {
                    append(self, a.empty() ? rt::Usual() : a[0]);
                    return rt::Usual();
                });
            return true;
        }();
        (void)done;
    }
    static size_t seenCount(const rt::Usual& recorder) { return get(recorder, "SEEN").array().size(); }

    zor40::ConnHandle conn = nullptr;
};

}  // namespace zt
