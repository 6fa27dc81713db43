// Runs a session's requests on the connection that owns it: reads frames,
// decodes them in the session's wire state, executes each request (system
// commands on object 0, calls on server objects), and answers with a reply,
// a late result, or nothing, as the request's flags2 say. It is also the
// CallContext that server objects see. Internal to engine/; one runner per
// connection thread.
#pragma once
#include <functional>
#include <memory>

#include "engine/net/wire.h"
#include "engine/server/core.h"

namespace engine {

// The symbols of the server's commands, interned once.
struct CommandSymbols {
    rt::Symbol sys{"_SYS"}, axit{"AXIT"}, newObject{"NEW"}, newListener{"NEWLISTENER"}, newWorker{"NEWWORKER"},
        newCom{"NEWCOM"}, changeProfile{"CNGDLL"}, lastError{"GETLASTERROR"}, quitSession{"QUIT_SESSION"},
        setProtocol{"SETPROTOCOLTYPE"}, isSupported{"ISSUPPORTED"}, setCompression{"SETCOMPRESSION"},
        usersCount{"USERSCOUNT"}, userType{"USERTYPE"}, setPassword{"SETUSERPASSWORD"},
        setLifeTimeout{"SETLIFETIMEOUT"}, multiAxit{"MULTIAXIT"}, bagCommit{"BAGCOMMIT"}, bagResults{"BAGRESULTS"},
        bagCommit2{"BAGCOMMIT2"}, powerChange{"POWERCHANGE"}, suspend{"SUSPEND"}, pingPong{"PINGPONG"};
};
const CommandSymbols& commands();

// A symbol, or the symbol of a string's name; empty for anything else.
rt::Symbol symbolOf(const rt::Usual& v);

// What executing one request gives.
struct Outcome {
    rt::Array reply;  // {call status, values...}
    ReadyValues ready;                           // more values after the reply's, written ready
    std::function<void(WireState&)> switchWire;  // applied right after the reply
    bool quit = false;                            // the session ends after the reply
    bool neverAnswer = false;                     // #POWERCHANGE
};

class SessionRunner : public CallContext {
public:
    SessionRunner(ServerCore& core, std::shared_ptr<Session> s, std::shared_ptr<Connection> conn,
                  bool loginConnection);
    // Runs until the connection drops or the session ends; then releases or ends the session.
    void run();

    uint16_t objectId() const override { return current_; }
    uint64_t sessionId() const override { return s_->id; }
    const std::string& user() const override { return s_->user; }
    bool sendEvent(int32_t routingId, const rt::Usual& data) override;
    bool sleep(uint32_t ms) override { return core_.sleepFor(ms); }
    bool waitGate() override { return core_.waitGate(); }
    std::optional<std::filesystem::path> resolvePath(std::string_view name) const override {
        return core_.root.resolve(name);
    }
    const ServedRoot& servedRoot() const override { return core_.root; }
    void log(const std::string& line) const override;

private:
    enum class Step { Continue, Quit, Misbehaved };
    Step handleFrame(ByteView frame);
    void answer(int32_t routingId, const Outcome& out, FrameRole role);

    // Executes a request and never throws: failures become {-1, error array}.
    Outcome execute(uint16_t objectId, uint32_t flagsWord, const rt::Array& command);
    // The error answer of a request holding an array the blob readers refuse.
    Outcome refuseOversize(const rt::Array& command);
    Outcome objectCall(uint16_t objectId, uint32_t kind, const rt::Array& command);
    // Object 0 (system_commands.cpp).
    Outcome serverCommand(const rt::Array& command);
    Outcome systemCommand(rt::Symbol name, const rt::Array& command);
    Outcome create(rt::Symbol verb, const rt::Array& command);
    Outcome setProtocolType(const rt::Array& command);
    Outcome bagCommit(const rt::Array& command);
    Outcome bagCommit2(const rt::Array& command);
    Outcome multiAxit(const rt::Array& command);

    ServerCore& core_;
    std::shared_ptr<Session> s_;
    std::shared_ptr<Connection> conn_;
    bool loginConnection_;
    bool firstRequest_ = true;
    uint16_t current_ = 0;
    std::string misbehaviour_;
    // The blob of the replies, whose memory serves the next reply: a download
    // answers block after block of the same size. Kept up to kKeptReplyBytes.
    static constexpr size_t kKeptReplyBytes = 32u << 20;
    Blob reply_;
};

// {0, values...}, or {0, NIL} for no values.
Outcome success(const rt::Array& values);
Outcome success(const rt::Usual& value);
Outcome success(CallReply values);

}  // namespace engine
