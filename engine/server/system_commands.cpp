// The commands on object 0: {#_SYS, #X, ...} system commands, object
// creation, profiles, the last error and the end of a session.
#include <algorithm>

#include "engine/net/protocol.h"
#include "engine/server/session_runner.h"

namespace engine {
namespace {

// Equality that ignores case for ASCII letters only; the lengths must match and any other byte
// compares as-is. "Default" equals "DEFAULT".
bool sameText(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        return up(x) == up(y);
    });
}

// An inner call of a bag.
struct Item {
    uint16_t objectId = 0;
    // For a #BAGCOMMIT item these are the item's call flags; for a #BAGCOMMIT2 item they are the
    // bits above kFlagsShift.
    uint32_t flagsWord = 0;
    uint32_t flags2 = 0;
    rt::Array command;
};

// #BAGCOMMIT items are {object id, command, call flags}; #BAGCOMMIT2 items are
// requests, {MAKELONG(object id, flags word), command, flags2}.
bool readItem(const rt::Usual& v, bool isRequest, Item& item) {
    // Checks the same {number, array, number or NIL} shape that handleFrame requires of a request.
    if (!v.isArray()) return false;
    rt::Array a = v.array();
    if (a.size() < 2 || !a[0].isNumeric() || !a[1].isArray() || !(a.at(2).isNumeric() || a.at(2).isNil()))
        return false;
    uint32_t first = uint32_t(a[0].toInt64());
    uint32_t third = uint32_t(a.at(2).toInt64());
    item.command = a[1].array();
    if (isRequest) {
        item.objectId = uint16_t(first & proto::kObjectIdMask);
        item.flagsWord = first >> proto::kFlagsShift;
        item.flags2 = third;
    } else {
        // An id above kMaxObjectId makes the item unreadable; it is not cut down to 16 bits.
        if (first > proto::kMaxObjectId) return false;
        item.objectId = uint16_t(first);
        item.flagsWord = third;
    }
    return true;
}

// The item wants no answer when its flags word equals kNoReplyFlags exactly, or when its flags2
// has the no-reply bit. A #BAGCOMMIT item always has flags2 0, so only the first test applies to
// it.
bool wantsNoAnswer(const Item& item) {
    return item.flagsWord == proto::kNoReplyFlags || (item.flags2 & proto::kFlag2NoReply);
}

// Unlike a failure inside execute, a bad item leaves lastError unchanged.
Outcome badItem() {
    Outcome out;
    out.reply = rt::Array{rt::Usual(proto::kCallFailed),
                          rt::Usual(ServerError(proto::kErrBadRequest, "A bag item is not a request").errorArray())};
    return out;
}

}  // namespace

Outcome SessionRunner::serverCommand(const rt::Array& command) {
    const CommandSymbols& c = commands();
    rt::Symbol name = symbolOf(command.at(0));
    if (name == c.sys) return systemCommand(symbolOf(command.at(1)), command);
    if (name == c.newObject || name == c.newListener || name == c.newWorker) return create(name, command);
    // COM objects do not exist on this server: a zero id refuses the creation.
    if (name == c.newCom) return success(rt::Array{rt::Usual(0)});
    if (name == c.changeProfile) {
        // The profile may be a string or a symbol. It is known when it matches a configured
        // profile ignoring case, and it is stored as the client spelled it. An empty name never
        // matches.
        std::string profile = command.at(1).isString() ? command.at(1).string() : symbolOf(command.at(1)).str();
        bool known = std::any_of(core_.cfg.profiles.begin(), core_.cfg.profiles.end(),
                                 [&](const std::string& p) { return !profile.empty() && sameText(p, profile); });
        if (known) s_->profile = profile;
        return success(rt::Usual(known));
    }
    if (name == c.lastError) return success(rt::Usual(s_->lastError));
    // handleFrame answers first and then returns Quit, so the client gets true before run ends the
    // session.
    if (name == c.quitSession) {
        Outcome out = success(rt::Usual(true));
        out.quit = true;
        return out;
    }
    // #AXIT on object 0 releases nothing and answers false.
    if (name == c.axit) return success(rt::Usual(false));
    throw ServerError(proto::kErrUnknownCommand, "Unknown server command " + (name.empty() ? "?" : name.str()), name);
}

Outcome SessionRunner::systemCommand(rt::Symbol name, const rt::Array& command) {
    const CommandSymbols& c = commands();
    if (name == c.setProtocol) return setProtocolType(command);
    if (name == c.setCompression) {
        // Logical true or any nonzero number turns compression on, and anything else turns it off.
        // The reply gives the previous setting, and the change applies after the reply.
        bool on = command.at(2).asLogic() || (command.at(2).isNumeric() && command.at(2).toInt64() != 0);
        Outcome out = success(rt::Usual(s_->wireState().compress));
        out.switchWire = [on](WireState& w) { w.compress = on; };
        return out;
    }
    if (name == c.isSupported) {
        rt::Symbol what = symbolOf(command.at(2));
        // #BAGCOMMIT2 is supported only when bulkInvoke is configured. Every other name outside
        // this list, #SUSPEND included, answers false.
        bool yes = what == c.bagCommit2 ? core_.cfg.bulkInvoke
                                         : (what == c.isSupported || what == c.bagCommit || what == c.bagResults ||
                                            what == c.multiAxit || what == c.setCompression || what == c.setProtocol ||
                                            what == c.pingPong || what == c.usersCount || what == c.userType ||
                                            what == c.setPassword || what == c.setLifeTimeout || what == c.powerChange);
        return success(rt::Usual(yes));
    }
    if (name == c.usersCount) return success(rt::Usual(int32_t(core_.sessionCount())));
    if (name == c.userType) return success(rt::Usual(s_->userType.load()));
    if (name == c.setPassword) {
        std::string error;
        // A non-string or empty password is refused without asking the user store.
        bool ok = command.at(2).isString() && !command.at(2).str().empty() &&
                  core_.cfg.users->setPassword(s_->user, command.at(2).str(), error);
        core_.log("session " + std::to_string(s_->id) + ": password of " + s_->user +
                  (ok ? " changed" : " not changed" + (error.empty() ? std::string() : ": " + error)));
        return success(rt::Usual(ok));
    }
    if (name == c.setLifeTimeout) {
        int32_t previous = int32_t(s_->lifeTimeoutS.load());
        // A client may ask for long, never for longer than the server allows.
        const rt::Usual& wanted = command.at(2);
        // A negative or non-numeric value leaves the time-out unchanged, and a value at or above
        // the maximum is cut to the maximum. With a maximum of 3600, asking for 7200 gives 3600
        // and asking for 600 gives 600. The reply is {previous}.
        if (wanted.isNumeric() && wanted.asDouble() >= 0)
            s_->lifeTimeoutS = wanted.asDouble() >= double(core_.cfg.maxLifeTimeoutS) ? core_.cfg.maxLifeTimeoutS
                                                                                     : uint32_t(wanted.toInt64());
        return success(rt::Usual(rt::Array{rt::Usual(previous)}));
    }
    if (name == c.multiAxit) return multiAxit(command);
    if (name == c.bagCommit) return bagCommit(command);
    // Answers an empty array when no bag has stored its results yet.
    if (name == c.bagResults) return success(rt::Usual(s_->bagResults.isNull() ? rt::Array() : s_->bagResults));
    if (name == c.bagCommit2) return bagCommit2(command);
    if (name == c.powerChange) {
        if (symbolOf(command.at(2)) == c.suspend) ++s_->suspends;
        core_.log("session " + std::to_string(s_->id) + ": power change " + symbolOf(command.at(2)).str());
        Outcome out = success(rt::Usual(true));
        // neverAnswer suppresses both the reply and any late result.
        out.neverAnswer = true;
        return out;
    }
    if (name == c.pingPong) return success(rt::Usual(true));
    throw ServerError(proto::kErrUnknownCommand, "Unknown system command " + (name.empty() ? "?" : name.str()), name);
}

Outcome SessionRunner::setProtocolType(const rt::Array& command) {
    int64_t type = command.at(2).toInt64();
    std::string key;
    // Only a plain or secure protocol type with a non-empty string argument gets a key.
    if ((type == proto::kProtocolPlain || type == proto::kProtocolSecure) && command.at(3).isString() &&
        !command.at(3).str().empty()) {
        std::string plain;
        if (core_.key->decrypt(command.at(3).str(), plain))
            key = plain.substr(0, plain.find('\0'));  // the key is a zero-terminated text
        else
            core_.log("session " + std::to_string(s_->id) + ": the session key does not decrypt; frames stay plain");
    }
    Outcome out = success(rt::Usual(!key.empty()));
    // The switch runs even when the key is empty, so it replaces any earlier key; the reply tells
    // the client whether a key was set.
    out.switchWire = [key](WireState& w) { w.key = key; };
    return out;
}

Outcome SessionRunner::create(rt::Symbol verb, const rt::Array& command) {
    Creation creation;
    creation.verb = verb;
    creation.className = symbolOf(command.at(1));
    // The class is named by argument 1, and the arguments from index 2 on go to the factory.
    const ClassFactory* factory = creation.className.empty() ? nullptr : core_.cfg.classes.find(creation.className);
    if (!factory)
        throw ServerError(proto::kErrUnknownClass,
                          "Unknown class " + (creation.className.empty() ? "?" : creation.className.str()), verb);
    uint16_t id = s_->freeObjectId();
    if (id == 0) throw ServerError(proto::kErrNoObjectIds, "Every object id of the session is taken", verb);
    for (size_t i = 2; i < command.size(); ++i) creation.args.push_back(command[i]);
    // Set before the factory runs, so the object under construction sees its own id. The id is
    // taken only by addObject, after the factory returns an object.
    current_ = id;
    std::unique_ptr<ServerObject> obj = (*factory)(*this, creation);
    if (!obj) throw ServerError(proto::kErrCallFailed, "The class made no object", verb, creation.className);
    s_->addObject(id, std::move(obj));
    rt::Array values{rt::Usual(int32_t(id))};
    for (const rt::Usual& v : creation.extras) values.push_back(v);
    // The reply is {id, extras...}, the extras being values the factory added to the creation.
    return success(values);
}

Outcome SessionRunner::multiAxit(const rt::Array& command) {
    int32_t released = 0;
    rt::Usual ids = command.at(2);
    // Ids outside 1 to kMaxObjectId are skipped. With {3, 0, "x"}, only 3 is tried, and the answer
    // is 1 if it was released.
    auto releaseOne = [&](const rt::Usual& v) {
        if (v.isNumeric() && v.toInt64() > 0 && v.toInt64() <= proto::kMaxObjectId)
            released += s_->releaseObject(uint16_t(v.toInt64())) ? 1 : 0;
    };
    // Accepts an array of ids or a single id.
    if (ids.isArray())
        for (const rt::Usual& v : ids.array()) releaseOne(v);
    else
        releaseOne(ids);
    return success(rt::Usual(released));
}

Outcome SessionRunner::bagCommit(const rt::Array& command) {
    rt::Array results;
    // A non-array item list makes the answer false.
    bool allOk = command.at(2).isArray();
    bool quit = false;
    for (const rt::Usual& v : command.at(2).array()) {
        Item item;
        bool readable = readItem(v, false, item);
        Outcome out = readable ? execute(item.objectId, item.flagsWord, item.command) : badItem();
        // An item that wants no answer is recorded as {kCallOk, NIL} and counts as succeeding,
        // even when its call failed.
        if (readable && wantsNoAnswer(item)) out.reply = success(rt::Array()).reply;
        allOk = allOk && out.reply.at(0).toInt64() == proto::kCallOk;
        // The bag's own reply carries no switch, so each item's wire change is applied at once, in
        // item order.
        if (out.switchWire) s_->changeWire(out.switchWire);
        quit = quit || out.quit;
        results.push_back(rt::Usual(out.reply));
    }
    // Kept so that #BAGRESULTS can return one reply per item.
    s_->bagResults = results;
    Outcome out = success(rt::Usual(allOk));
    out.quit = quit;
    return out;
}

Outcome SessionRunner::bagCommit2(const rt::Array& command) {
    // The bag is answered with its last item's outcome, or {kCallOk, NIL} when the bag is empty;
    // the replies of earlier items are dropped.
    Outcome last = success(rt::Array());
    bool quit = false;
    for (const rt::Usual& v : command.at(2).array()) {
        Item item;
        bool readable = readItem(v, true, item);
        last = readable ? execute(item.objectId, item.flagsWord, item.command) : badItem();
        if (last.switchWire) s_->changeWire(last.switchWire);
        last.switchWire = nullptr;
        quit = quit || last.quit;
        // The inner call's own request word says whether it wanted an answer.
        if (readable && wantsNoAnswer(item)) last.reply = success(rt::Array()).reply;
    }
    last.quit = quit;
    // A #POWERCHANGE inside the bag does not stop the bag's own answer.
    last.neverAnswer = false;
    return last;
}

}  // namespace engine
