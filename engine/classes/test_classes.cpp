// The classes that tests and benchmarks call:
//   #ECHO     every method answers its arguments; fields hold what is written;
//             the creation's arguments come back as extra create values.
//   #COUNTER  fields VALUE and STEP (creation argument: the start value);
//             INCREMENT(), ADD(n), RESET() answer the new VALUE.
//   #EVENTS   EMIT(n, data) and EMIT102(n, data) send n events {i, data} to the
//             waiting caller (routing 0 or 102) before answering n;
//             NOTIFY(args...) sends the listener event {object id, args...};
//             JOB(id, args...) the same on a job id; RAW(routing id, data)
//             sends {routing id − 10000, data} as it stands.
//   #SLOW     WAIT(ms) answers ms after that many milliseconds of the clock;
//             HOLD() answers TRUE when the server's test gate opens.
//   #FAILING  FAIL([text]) fails with the 8-element error array, FAIL7() with a
//             7-element one, THROW() with an unexpected exception.
#include <map>
#include <stdexcept>

#include "engine/net/protocol.h"
#include "engine/objects/class_table.h"

namespace engine {
namespace {

using rt::Symbol;
using rt::Usual;

int32_t intArg(const rt::Array& args, size_t i, Symbol method, int32_t fallback = 0) {
    if (i >= args.size() || args[i].isNil()) return fallback;
    if (!args[i].isNumeric()) throw ServerError(proto::kErrBadArgument, "A number is expected", method);
    return int32_t(args[i].toInt64());
}

rt::Array argsAfter(const rt::Array& args, size_t from) {
    rt::Array out;
    for (size_t i = from; i < args.size(); ++i) out.push_back(args[i]);
    return out;
}

class Echo : public ServerObject {
public:
    rt::Array call(CallContext&, Symbol, const rt::Array& args) override { return argsAfter(args, 0); }
    Usual read(CallContext&, Symbol field) override {
        auto it = fields_.find(field);
        return it == fields_.end() ? Usual() : it->second;
    }
    Usual write(CallContext&, Symbol field, const Usual& value) override { return fields_[field] = value; }

private:
    std::map<Symbol, Usual> fields_;
};

class Counter : public ServerObject {
public:
    explicit Counter(int32_t start) : value_(start) {}
    rt::Array call(CallContext& ctx, Symbol method, const rt::Array& args) override {
        static const Symbol increment("INCREMENT"), add("ADD"), reset("RESET");
        if (method == increment) value_ += step_;
        else if (method == add) value_ += intArg(args, 0, method);
        else if (method == reset) value_ = 0;
        else return ServerObject::call(ctx, method, args);
        return {Usual(value_)};
    }
    Usual read(CallContext& ctx, Symbol field) override { return Usual(*slot(ctx, field)); }
    Usual write(CallContext& ctx, Symbol field, const Usual& v) override {
        if (!v.isNumeric()) throw ServerError(proto::kErrBadArgument, "A number is expected", field);
        return Usual(*slot(ctx, field) = int32_t(v.toInt64()));
    }

private:
    int32_t* slot(CallContext& ctx, Symbol field) {
        static const Symbol value("VALUE"), step("STEP");
        if (field == value) return &value_;
        if (field == step) return &step_;
        ServerObject::read(ctx, field);  // throws
        return nullptr;
    }
    int32_t value_;
    int32_t step_ = 1;
};

class Events : public ServerObject {
public:
    rt::Array call(CallContext& ctx, Symbol method, const rt::Array& args) override {
        static const Symbol emit("EMIT"), emit102("EMIT102"), notify("NOTIFY"), job("JOB"), raw("RAW");
        if (method == emit || method == emit102) {
            int32_t n = intArg(args, 0, method);
            int32_t routing = method == emit ? proto::kCallEvent : proto::kCallEventAlt;
            for (int32_t i = 1; i <= n; ++i) ctx.sendEvent(routing, Usual(rt::Array{Usual(i), args.at(1)}));
            return {Usual(n)};
        }
        if (method == notify || method == job) {
            int32_t routing = method == notify ? proto::kListenerEvent : intArg(args, 0, method);
            rt::Array data{Usual(int32_t(ctx.objectId()))};
            for (const Usual& a : argsAfter(args, method == notify ? 0 : 1)) data.push_back(a);
            ctx.sendEvent(routing, Usual(data));
            return {Usual(true)};
        }
        if (method == raw) {
            ctx.sendEvent(intArg(args, 0, method), args.at(1));
            return {Usual(true)};
        }
        return ServerObject::call(ctx, method, args);
    }
};

class Slow : public ServerObject {
public:
    rt::Array call(CallContext& ctx, Symbol method, const rt::Array& args) override {
        static const Symbol wait("WAIT"), hold("HOLD");
        if (method == wait) {
            int32_t ms = intArg(args, 0, method);
            if (ms < 0) throw ServerError(proto::kErrBadArgument, "A wait cannot be negative", method);
            return {Usual(ctx.sleep(uint32_t(ms)) ? ms : -1)};
        }
        if (method == hold) return {Usual(ctx.waitGate())};
        return ServerObject::call(ctx, method, args);
    }
};

class Failing : public ServerObject {
public:
    rt::Array call(CallContext& ctx, Symbol method, const rt::Array& args) override {
        static const Symbol fail("FAIL"), fail7("FAIL7"), thrown("THROW"), failing("FAILING");
        if (method == fail) {
            std::string text = args.at(0).isString() ? args.at(0).string() : std::string("Call failed on request");
            throw ServerError(proto::kErrCallFailed, text, method, failing, "argument");
        }
        if (method == fail7) {
            rt::Array seven = ServerError(proto::kErrCallFailed, "Short error", method, failing).errorArray();
            seven.resize(7);
            throw ServerError(proto::kErrCallFailed, seven);
        }
        if (method == thrown) throw std::runtime_error("unexpected failure inside a call");
        return ServerObject::call(ctx, method, args);
    }
};

template <class T>
ClassFactory plain() {
    return [](CallContext&, Creation&) { return std::make_unique<T>(); };
}

}  // namespace

void addTestClasses(ClassTable& table) {
    table.add(Symbol("ECHO"), [](CallContext&, Creation& c) {
        c.extras = argsAfter(c.args, 0);
        return std::make_unique<Echo>();
    });
    table.add(Symbol("COUNTER"), [](CallContext&, Creation& c) {
        return std::make_unique<Counter>(intArg(c.args, 0, c.className));
    });
    table.add(Symbol("EVENTS"), plain<Events>());
    table.add(Symbol("SLOW"), plain<Slow>());
    table.add(Symbol("FAILING"), plain<Failing>());
}

}  // namespace engine
