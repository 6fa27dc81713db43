// The first message of an accepted connection: a login in one of its three
// forms, or a recovery that resumes a session. Refusals answer the error
// number and close the connection; the password is checked against the users
// file and never logged.
#include "engine/login/login.h"
#include "engine/net/protocol.h"
#include "engine/server/session_runner.h"
#include "platform/os/clock.h"
#include "zor40/wire/frame_limits.h"

namespace engine {
namespace {

void sendPlain(Connection& conn, const rt::Array& message) {
    Bytes frame;
    if (frameOfArray(message, WireState{}, frame)) conn.writeAll(frame);
}

void refuse(ServerCore& core, Connection& conn, const LoginRequest& login, int32_t number, const std::string& why) {
    core.log("login " + std::string(loginFormName(login.form)) + (login.user.empty() ? "" : " of " + login.user) +
             " from " + conn.peerText() + " refused (" + std::to_string(number) + "): " + why);
    // The secure logon's refusal is plain too: element 1 a number, element 2 the error.
    sendPlain(conn, loginRefusal(number));
}

// The user's type when the password is right. Repeated failures of the name
// or from the address make the check wait first (login_throttle.h), and only a
// few checks hash at once.
std::optional<int32_t> checkPassword(ServerCore& core, const Connection& conn, const LoginRequest& login) {
    LoginThrottle& throttle = core.loginThrottle;
    if (uint32_t wait = throttle.delayMs(login.user, conn.peerAddress(), os::nowMs()))
        if (!core.sleepFor(wait)) return std::nullopt;
    if (!throttle.enterCheck([&core] { return core.stopping.load(); })) return std::nullopt;
    std::optional<int32_t> type = core.cfg.users->check(login.user, login.password);
    throttle.leaveCheck();
    if (type) {
        throttle.succeeded(login.user);
    } else {
        for (const std::string& line : throttle.failed(login.user, conn.peerAddress(), os::nowMs())) core.log(line);
    }
    return type;
}

// The connection is a session's from now on: it leaves the pending logins and takes full frames.
void loggedIn(const std::shared_ptr<Connection>& conn, PendingLogin& pending) {
    pending.release();
    conn->setMaxFrame(zor40::maxFrameBytes());
}

void resume(ServerCore& core, const std::shared_ptr<Connection>& conn, const LoginRequest& login,
            PendingLogin& pending) {
    std::shared_ptr<Session> s = core.findByRecovery(login.recoveryId);
    std::string why;
    if (!s) why = "no session has this recovery id";
    else if (s->secure && !login.viaSecure) why = "a secure session resumes only through the secure logon";
    else if (core.instruments.take(Fault::RefuseRecovery)) why = "refused by the test switch";
    else if (!s->takeOver(conn, core.cfg.loginDeadlineMs)) why = "the session ended or is still busy";
    if (!why.empty()) {
        core.log("recovery from " + conn->peerText() + " refused: " + why);
        sendPlain(*conn, rt::Array{rt::Usual(false)});
        return;
    }
    core.log("session " + std::to_string(s->id) + " of " + s->user + " resumed from " + conn->peerText());
    loggedIn(conn, pending);
    if (!s->sendLoginReply(rt::Array{rt::Usual(true)})) {
        s->release(conn);
        return;
    }
    SessionRunner(core, s, conn, false).run();
}

}  // namespace

void runConnection(ServerCore& core, std::shared_ptr<Connection> conn, PendingLogin& pending) {
    ByteView frame;
    Connection::Read r = conn->readFrame(frame, os::nowMs() + core.cfg.loginDeadlineMs, core.cfg.stallLimitMs);
    if (r != Connection::Read::Frame) {
        if (!core.stopping) core.log("connection from " + conn->peerText() + " gave no login: " + conn->readError());
        return;
    }
    rt::Usual message = arrayOfFrame(frame, WireState{});
    LoginRequest login;
    if (message.isArray()) {
        uint16_t port = core.cfg.unscramblePort ? core.cfg.unscramblePort : conn->localPort();
        login = readLogin(message.array(), port, core.key.get());
    } else {
        login.refusal = proto::kLoginMalformed;
        login.why = "the first frame holds no value blob";
    }
    core.instruments.count(loginFormName(login.form));
    if (login.refusal) return refuse(core, *conn, login, login.refusal, login.why);
    if (login.form == LoginForm::Recover) return resume(core, conn, login, pending);
    if (core.instruments.take(Fault::RefuseLogin))
        return refuse(core, *conn, login, proto::kLoginUnavailable, "refused by the test switch");
    std::optional<int32_t> type = checkPassword(core, *conn, login);
    if (core.stopping) return;
    if (!type) return refuse(core, *conn, login, proto::kLoginBadCredentials, "wrong user name or password");

    bool secure = login.form == LoginForm::Secure;
    std::shared_ptr<Session> s = core.newSession(login.user, *type, login.identity, secure);
    if (!s || !s->takeOver(conn, 0)) return refuse(core, *conn, login, proto::kLoginUnavailable, "no session");
    loggedIn(conn, pending);
    int32_t sessionPort = core.cfg.twoStepOpen && !secure ? core.openSessionPort(s, *conn) : 0;
    rt::Array reply = loginReply(sessionPort, core.cfg.offerServerKey && !secure ? core.publicBlob : std::string(),
                                 s->recoveryId);
    bool sent = false;
    if (secure) {
        rt::Usual answer = secureReply(reply, *login.clientKey);
        sent = answer.isArray() && s->sendLoginReply(answer.array());
    } else {
        sent = s->sendLoginReply(reply);
    }
    if (!sent) {
        core.endSession(s, "the login reply could not be sent");
        return;
    }
    core.log("session " + std::to_string(s->id) + ": " + s->user + " logged in (" + loginFormName(login.form) +
             ") from " + conn->peerText() + (login.identity.empty() ? "" : " as " + login.identity));
    SessionRunner(core, s, conn, true).run();
}

}  // namespace engine
