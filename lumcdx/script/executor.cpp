#include "lumcdx/script/executor.h"

#include <string>
#include <vector>

#include "lumcdx/script/line_types.h"
#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/memvar.h"
#include "platform/runtime/text.h"

namespace lumcdx::script {
namespace {

// Result of the line executor besides a next position.
constexpr int kEnd = 0;
constexpr int kExitLoop = -1;
constexpr int kNextIteration = -2;

// Limits that turn runaway scripts into an error text instead of a stack overflow:
// statements nested in one script, and runs started from inside runs.
constexpr int kMaxNesting = 500;
constexpr int kMaxRunDepth = 100;
thread_local int runDepth = 0;

rt::Symbol argumentName(int i) { return rt::Symbol("__V" + std::to_string(i)); }

class Run {
public:
    explicit Run(rt::Array table) : table_(std::move(table)), function_(table_[0].str()) {}

    rt::Usual execute() {
        int p = 2;
        while (p > 0 && p <= int(table_.size())) {
            rt::Array e = entry(p);
            if (e.isNull()) break;
            if (isDeclaration(typeOf(e))) {
                if (runBlockStops(e)) break;
                declare(e);
                ++p;
            } else {
                p = line(p);
            }
        }
        storeStaticsAndGlobals();
        return result_;
    }

private:
    // The entry at a 1-based position (a null array after the bound error raised
    // for a position past the table).
    rt::Array entry(int p) {
        if (p >= 2 && p <= int(table_.size())) {
            const rt::Usual& u = table_[size_t(p - 1)];
            if (u.isArray()) return u.array();
        }
        rt::ErrorInfo ei;
        ei.gencode = rt::EG_BOUND;
        ei.operation = "Script line table";
        ei.description = "Script line table: access beyond the last line";
        rt::Raise(ei);
        return rt::Array::null();
    }

    static int typeOf(const rt::Array& e) { return int(e.at(0).toInt64()); }
    static int lineOf(const rt::Array& e) { return int(e.at(2).toInt64()); }

    // The type at a position, or -1 (after the bound error) past the table.
    int typeAt(int p) {
        rt::Array e = entry(p);
        return e.isNull() ? -1 : typeOf(e);
    }

    bool runBlockStops(const rt::Array& e) {
        ScriptState& s = state();
        if (!s.runBlock.isBlock()) return false;
        rt::Usual r = rt::Eval(s.runBlock, {rt::Usual(e)});
        return r.isString() && (r.str() == "STOP" || s.bombOut);
    }

    // A declaration value the author wrote as a codeblock literal; the reader has
    // already made a block of it when it began with "{".
    static bool writtenAsBlock(const rt::Usual& value) {
        if (value.isBlock()) return isAuthorBlockLiteral(value.block()->source());
        return value.isString() && isAuthorBlockLiteral(value.str());
    }

    // A payload that stayed text ("RETURN {}" keeps its blank before the brace, so
    // neither the compiler nor the reader makes a block of it) is compiled where it
    // is first run, once per run.
    static rt::Usual blockOf(rt::Array& holder, size_t index) {
        if (index >= holder.size()) return rt::Usual();
        rt::Usual& slot = holder[index];
        if (slot.isString()) slot = VOSBlockify(slot);
        return slot;
    }

    static rt::Usual evaluate(rt::Array& e) { return rt::Eval(blockOf(e, 1)); }

    static bool condition(rt::Array& e) {
        rt::Usual v = evaluate(e);
        if (v.isLogic()) return v.asLogic();
        rt::ErrorInfo ei;
        ei.gencode = rt::EG_ARG;
        ei.operation = "Script condition";
        ei.description = "Script condition is not a logic value";
        return rt::Raise(ei).asLogic();
    }

    // A line met where nothing can run it ends the run and names the line.
    int misplaced(const rt::Array& e) {
        state().errorText = "Misplaced " + std::string(lineTypeName(typeOf(e))) + " on Line #" +
                            std::to_string(lineOf(e));
        return kEnd;
    }

    int line(int p) {
        rt::Array e = entry(p);
        if (e.isNull() || runBlockStops(e)) return kEnd;
        if (nesting_ >= kMaxNesting) {
            state().errorText = "Statements nested too deeply on Line #" + std::to_string(lineOf(e));
            return kEnd;
        }
        struct Nested {
            int& n;
            explicit Nested(int& c) : n(++c) {}
            ~Nested() { --n; }
        } nested(nesting_);
        int next;
        switch (typeOf(e)) {
            case kEmptyLine: next = p + 1; break;
            case kIf:
            case kElseIf: next = ifStatement(p, e); break;
            case kExit: return kExitLoop;
            case kLoop: return kNextIteration;
            case kWhile: next = whileLoop(p, e); break;
            case kReturn: result_ = evaluate(e); return kEnd;
            case kExpression: evaluate(e); next = p + 1; break;
            default: return misplaced(e);
        }
        return state().bombOut ? kEnd : next;
    }

    // Runs entries from p until one of the stop types; answers its position, or a
    // result of 0 or less from a line.
    template <class Stop>
    int runUntil(int p, Stop stop, int& stoppedAt) {
        for (;;) {
            int t = typeAt(p);
            if (t < 0) return kEnd;
            if (stop(t)) {
                stoppedAt = p;
                return 1;
            }
            int r = line(p);
            if (r <= 0) return r;
            p = r;
        }
    }

    // From an opening line, the position of the line that closes it.
    int matching(int p, int open, int close) {
        for (int depth = 1; depth > 0;) {
            int t = typeAt(++p);
            if (t < 0) return -1;
            if (t == close) --depth;
            else if (t == open) ++depth;
        }
        return p;
    }

    int ifStatement(int p, rt::Array& e) {
        if (condition(e)) {
            int at = 0;
            int r = runUntil(p + 1, [](int t) { return t == kEndIf || t == kElse || t == kElseIf; }, at);
            if (r <= 0) return r;
            if (typeAt(at) != kEndIf) at = matching(at, kIf, kEndIf);
            return at < 0 ? kEnd : at + 1;
        }
        for (int q = p + 1, depth = 1;; ++q) {
            int t = typeAt(q);
            if (t < 0) return kEnd;
            if (t == kEndIf && --depth == 0) return q + 1;
            if (t == kIf) ++depth;
            if (depth != 1) continue;
            if (t == kElseIf) return line(q);
            if (t == kElse) {
                int at = 0;
                int r = runUntil(q + 1, [](int t2) { return t2 == kEndIf; }, at);
                return r <= 0 ? r : at + 1;
            }
        }
    }

    int whileLoop(int p, rt::Array& e) {
        if (!condition(e)) {
            int end = matching(p, kWhile, kEndDo);
            return end < 0 ? kEnd : end + 1;
        }
        for (;;) {
            int at = 0;
            int r = runUntil(p + 1, [](int t) { return t == kEndDo; }, at);
            if (r == kEnd) return kEnd;
            if (r == kExitLoop || r == kNextIteration) at = -1;
            // Every pass is asked for, also when the body has no line that would
            // be: a loop that never ends can still be stopped.
            if (r != kExitLoop && runBlockStops(e)) return kEnd;
            if (r == kExitLoop || !condition(e)) {
                if (at < 0) at = matching(p, kWhile, kEndDo);
                return at < 0 ? kEnd : at + 1;
            }
        }
    }

    void declare(const rt::Array& e) {
        rt::Array items = e.at(1).array();
        int type = typeOf(e);
        if (type == kStatic) statics_.push_back(items);
        if (type == kGlobal) globals_.push_back(items);
        int index = 0;
        for (const rt::Usual& item : items) {
            ++index;
            if (type == kParameters) {
                std::string_view name = rt::trimView(item.str());
                if (name.empty()) continue;
                rt::Usual value;
                if (index <= kMaxScriptArgs) rt::MemVarTryGet(argumentName(index), value);
                rt::PrivateCreate(rt::Symbol(name), value);
                continue;
            }
            rt::Array pair = item.array();
            std::string_view name = rt::trimView(pair.at(0).str());
            if (name.empty()) continue;
            rt::Symbol sym(name);
            rt::PrivateCreate(sym);
            // An item written as a codeblock literal keeps its block, on whatever line
            // it stands; every other item (`n := 1`, `a := {1, 2}`) gets its value.
            const bool literal = writtenAsBlock(pair.at(1));
            rt::Usual init = blockOf(pair, 1);
            auto initialValue = [&] { return literal ? init : rt::Eval(init); };
            switch (type) {
                case kStatic:
                    if (VOSIsStatic(rt::Usual(function_), rt::Usual(name))) {
                        rt::MemVarPut(sym, VOSGetStatic(rt::Usual(function_), rt::Usual(name)));
                    } else {
                        rt::Usual v = initialValue();
                        rt::MemVarPut(sym, v);
                        VOSPostStatic(rt::Usual(function_), rt::Usual(name), v);
                    }
                    break;
                case kGlobal: {
                    rt::Usual v = initialValue();
                    rt::MemVarPut(sym, v);
                    VOSPostGlobal(rt::Usual(name), v);
                    break;
                }
                default:
                    rt::MemVarPut(sym, initialValue());
                    break;
            }
        }
    }

    static rt::Usual currentValue(std::string_view name) {
        rt::Usual v;
        rt::MemVarTryGet(rt::Symbol(name), v);
        return v;
    }

    void storeStaticsAndGlobals() {
        for (const rt::Array& items : statics_)
            for (const rt::Usual& item : items) {
                std::string_view name = rt::trimView(item.array().at(0).str());
                if (!name.empty()) VOSPostStatic(rt::Usual(function_), rt::Usual(name), currentValue(name));
            }
        for (const rt::Array& items : globals_)
            for (const rt::Usual& item : items) {
                std::string_view name = rt::trimView(item.array().at(0).str());
                if (!name.empty()) VOSPostGlobal(rt::Usual(name), currentValue(name));
            }
    }

    rt::Array table_;
    std::string function_;
    rt::Usual result_;
    std::vector<rt::Array> statics_;
    std::vector<rt::Array> globals_;
    int nesting_ = 0;
};

}  // namespace

rt::Usual runObjectCode(std::string_view objectCode, std::span<const rt::Usual> args, const TextConverter& convert) {
    if (runDepth >= kMaxRunDepth) {
        state().errorText = "Script runs nested too deeply";
        return rt::Usual();
    }
    struct Depth {
        Depth() { ++runDepth; }
        ~Depth() { --runDepth; }
    } depth;
    rt::PrivateFrame frame;
    for (int i = 1; i <= kMaxScriptArgs; ++i)
        rt::PrivateCreate(argumentName(i), size_t(i - 1) < args.size() ? args[size_t(i - 1)] : rt::Usual());
    ScriptState& s = state();
    s.errorText.clear();
    rt::Array table;
    if (!objectCode.empty() && objectCode[0] == 'A') {
        size_t pos = 1;
        table = readObjectCode(objectCode, pos, convert);
    }
    if (table.empty()) {
        s.errorText = "Script not compiled";
        return rt::Usual();
    }
    for (const rt::Usual& g : rt::Array(s.globals)) {
        rt::Array pair = g.array();
        if (pair.size() == 2 && !pair[0].str().empty()) rt::PrivateCreate(rt::Symbol(pair[0].str()), pair[1]);
    }
    rt::Usual result = Run(table).execute();
    for (int i = 1; i <= kMaxScriptArgs; ++i) rt::MemVarAssignExisting(argumentName(i), rt::Usual());
    return result;
}

}  // namespace lumcdx::script

namespace lumcdx {

rt::Usual VOSExecute(std::string_view objectCode, std::span<const rt::Usual> args) {
    return script::runObjectCode(objectCode, args,
                                 [](const std::string& text) { return VOSBlockify(rt::Usual(text)); });
}

}  // namespace lumcdx
