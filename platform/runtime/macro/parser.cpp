// Recursive descent over the tokens, with the xBase precedence levels from the
// loosest: assignment (right to left), .OR., .AND., .NOT., relational, + -, * / %,
// ** ^, unary + - ++ --, postfix ([] : ++ --), primaries. Binary operators of one
// level associate left to right and make one flat chain node, so long operator
// sequences cost no depth.
//
// Nodes go into the arena of the block they belong to. Lists under construction
// (items, operator chains, arguments) sit on stacks shared by the whole parse and
// move into the arena when complete; those stacks and the tokens are reused by
// the thread's next compile.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/runtime/macro.h"
#include "platform/runtime/macro/block_code.h"
#include "platform/runtime/macro/call_nodes.h"
#include "platform/runtime/macro/compile_error.h"
#include "platform/runtime/macro/compiler.h"
#include "platform/runtime/macro/expression_nodes.h"
#include "platform/runtime/macro/macro_node.h"
#include "platform/runtime/macro/name_nodes.h"
#include "platform/runtime/macro/token.h"
#include "platform/runtime/ops.h"

namespace rt::macro {
namespace {

// These are the symbols identifier() treats as keywords: NIL counts only as a bare name, IIF and
// IF only before (, and M, MEMVAR, FIELD and _FIELD only before ->.
struct Keywords {
    Symbol nil{"NIL"}, iif{"IIF"}, if_{"IF"}, m{"M"}, memvar{"MEMVAR"}, field{"FIELD"}, uField{"_FIELD"};
};

// Built once on first use; function-local static initialization is thread-safe, so concurrent
// compiles can share it.
const Keywords& keywords() {
    static const Keywords k;
    return k;
}

// Levels of the binary operators, loosest first (.NOT. is a prefix between
// .AND. and the relational operators).
enum Level : int { kNoOperator = -1, kOr, kAnd, kRelational, kAdditive, kMultiplicative, kPower };

// kNoOperator is below every minLevel passed to climb, so any token that is no binary operator
// ends an operator run.
int levelOf(Tok k) {
    switch (k) {
        case Tok::Or: return kOr;
        case Tok::And: return kAnd;
        case Tok::Eq: case Tok::ExactEq: case Tok::NotEq: case Tok::Less: case Tok::LessEq: case Tok::Greater:
        case Tok::GreaterEq: case Tok::Dollar:
            return kRelational;
        case Tok::Plus: case Tok::Minus: return kAdditive;
        case Tok::Mul: case Tok::Div: case Tok::Mod: return kMultiplicative;
        case Tok::Pow: return kPower;
        default: return kNoOperator;
    }
}

// The operation of a relational, additive, multiplicative or power operator.
BinaryOp binaryOp(Tok k) {
    // Plus and Minus map to the checked additions. .AND. and .OR. have no entry, because chain
    // builds a LogicChainNode for them.
    switch (k) {
        case Tok::Eq: return opEqual;
        case Tok::ExactEq: return opExactEqual;
        case Tok::NotEq: return opNotEqual;
        case Tok::Less: return opLess;
        case Tok::LessEq: return opLessEqual;
        case Tok::Greater: return opGreater;
        case Tok::GreaterEq: return opGreaterEqual;
        case Tok::Dollar: return opContains;
        case Tok::Plus: return addChecked;
        case Tok::Minus: return subChecked;
        case Tok::Mul: return opMul;
        case Tok::Div: return opDiv;
        case Tok::Mod: return opMod;
        case Tok::Pow: return opPow;
        default: return nullptr;
    }
}

// The compound operator of an assignment token (null for := and non-assignments).
bool assignmentOp(Tok k, BinaryOp& op) {
    // The boolean tells expression() whether to parse an assignment; op is written only when it is
    // true.
    switch (k) {
        case Tok::Assign: op = nullptr; return true;
        case Tok::PlusAssign: op = addChecked; return true;
        case Tok::MinusAssign: op = subChecked; return true;
        case Tok::MulAssign: op = opMul; return true;
        case Tok::DivAssign: op = opDiv; return true;
        case Tok::ModAssign: op = opMod; return true;
        case Tok::PowAssign: op = opPow; return true;
        default: return false;
    }
}

// Answers 0 for an empty list, so finish gives a node over no items depth 1.
int maxDepth(const NodeArray<NodePtr>& nodes) {
    int d = 0;
    for (const NodePtr& n : nodes) d = std::max(d, n->depth);
    return d;
}

// Parameters one codeblock may declare.
constexpr size_t kMaxParams = 256;

// A scratch list that grew beyond this is not kept for the next compile.
constexpr size_t kKeptScratch = 4096;

// hasLiteral records that a block literal appeared directly in this scope, and it becomes
// capturesParams of the scope's code.
struct Scope {
    bool hasLiteral = false;
};

// What a compile needs only while it runs.
struct Scratch {
    std::vector<Token> tokens;
    std::vector<NodePtr> items;
    std::vector<std::pair<BinaryOp, NodePtr>> links;
    std::vector<ArgList::Arg> args;
    std::vector<Scope> scopes;
    // Every block made so far, so that the arenas outlive the nodes of a failed parse.
    std::vector<std::shared_ptr<BlockCode>> codes;

    // The node stacks are emptied before codes, because their NodePtrs run destructors in arena
    // memory that codes may be the last to keep alive.
    void clear() {
        items.clear();
        links.clear();
        args.clear();
        tokens.clear();
        scopes.clear();
        codes.clear();
    }
    // Only the token, item, link and argument stacks are measured against kKeptScratch.
    bool oversized() const {
        return tokens.capacity() > kKeptScratch || items.capacity() > kKeptScratch ||
               links.capacity() > kKeptScratch || args.capacity() > kKeptScratch;
    }
};

// The thread's scratch, lent to one compile at a time (a nested compile gets a new one).
class ScratchLease {
public:
    // Moves the thread's spare out, leaving the slot empty while this compile runs, so a nested
    // compile finds no spare and allocates its own. spare_ is declared before s_, so it is bound
    // before the initializer of s_ reads it.
    ScratchLease() : spare_(spare()), s_(std::move(spare_)) {
        if (!s_) s_ = std::make_unique<Scratch>();
    }
    // The scratch goes back only into an empty slot and only if no list grew past kKeptScratch.
    // Once a nested compile has refilled the slot, the outer compile's scratch is destroyed
    // instead.
    ~ScratchLease() {
        s_->clear();
        if (!spare_ && !s_->oversized()) spare_ = std::move(s_);
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    Scratch& operator*() const { return *s_; }

private:
    static std::unique_ptr<Scratch>& spare() {
        thread_local std::unique_ptr<Scratch> s;
        return s;
    }
    std::unique_ptr<Scratch>& spare_;  // the thread's, found once
    std::unique_ptr<Scratch> s_;
};

// Keeps the concrete node type while building, so a caller such as blockLiteral can keep a typed
// pointer; it converts to NodePtr because both use NodeDelete.
template <class T>
using Owned = std::unique_ptr<T, NodeDelete>;

class Parser {
public:
    // lease_ is declared before s_ and toks_, so the scratch exists before they bind to it. The
    // whole text is tokenized up front, and parsing afterwards only moves p_.
    Parser(std::string_view text, const MacroConfinement* confinement)
        : text_(text), confinement_(confinement), s_(*lease_), toks_(s_.tokens) {
        tokenize(text, toks_);
    }
    // Nodes still on the stacks (a syntax error) go while their arenas live.
    ~Parser() { s_.clear(); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The root scope is pushed first, so block literals nest at levels 1 and above, and nameRef
    // computes up relative to it.
    std::shared_ptr<BlockCode> program() {
        s_.scopes.emplace_back();
        if (kind() == Tok::End) syntaxError("empty expression", 0);
        // newCode sets arena_, so every node of the top-level text goes into this code's arena.
        std::shared_ptr<BlockCode> code = newCode();
        code->body = exprList();
        if (kind() != Tok::End) unexpected();
        code->capturesParams = s_.scopes.back().hasLiteral;
        code->plain = true;
        // Set only when the whole text is one block literal: for {|x| x + 1}, body[0] is that
        // literal, while {|x| x}, 1 has two items.
        if (code->body.size() == 1 && code->body[0].get() == lastLiteral_) code->literal = lastLiteral_;
        // The text is copied into the arena, so the view stays valid after the caller's string is
        // gone.
        code->text = copyText(*code, text_);
        return code;
    }

private:
    // Where a parameter name is declared: the scope's level and its position.
    struct Declaration {
        size_t level;
        int index;
    };

    // Counts recursion so that deeply bracketed text cannot exhaust the stack while parsing.
    class Nest {
    public:
        // nest_ counts the expression, notExpr and unary frames on the call stack; finish checks
        // node height separately.
        explicit Nest(Parser& p) : p_(p) {
            if (++p_.nest_ > kMacroMaxDepth) tooComplex("Expression nested too deeply");
        }
        ~Nest() { --p_.nest_; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        Parser& p_;
    };

    // A block's code, whose arena takes the nodes parsed until the next one.
    std::shared_ptr<BlockCode> newCode() {
        // The code is registered in codes at once, so its arena outlives its nodes even if the
        // parse fails later. Nodes made afterwards go into it until arena_ is set back.
        auto code = std::make_shared<BlockCode>();
        s_.codes.push_back(code);
        arena_ = &code->arena;
        return code;
    }

    // Alignment 1 is enough for chars, so the text packs right after the last node.
    static std::string_view copyText(BlockCode& code, std::string_view text) {
        char* p = static_cast<char*>(code.arena.allocate(text.size(), 1));
        std::copy(text.begin(), text.end(), p);
        return std::string_view(p, text.size());
    }

    template <class T, class... A>
    Owned<T> make(A&&... args) {
        return Owned<T>(arena_->make<T>(std::forward<A>(args)...));
    }
    NodePtr nilNode() { return make<ConstNode>(Usual()); }
    template <class T, class Vec>
    NodeArray<T> take(Vec& stack, size_t from) {
        return takeInto<T>(*arena_, stack, from);
    }

    // toks_ is not resized during the parse, so a Token reference taken here stays valid while p_
    // moves on.
    const Token& cur() const { return toks_[p_]; }
    // A literal's value leaves its token: each token is read once.
    Usual takeValue(size_t at) { return std::move(toks_[at].value); }
    Tok kind() const { return toks_[p_].kind; }
    // A peek past the last token reads the last token again instead of leaving the vector.
    Tok nextKind() const { return toks_[std::min(p_ + 1, toks_.size() - 1)].kind; }
    bool accept(Tok k) {
        if (kind() != k) return false;
        ++p_;
        return true;
    }
    void expect(Tok k) {
        if (!accept(k))
            syntaxError("expected " + std::string(tokenName(k)) + " but found " + std::string(tokenName(kind())),
                        cur().pos);
    }
    [[noreturn]] void unexpected() const { syntaxError("unexpected " + std::string(tokenName(kind())), cur().pos); }
    // Position just past the previous token's last byte (tokens ending a construct are one byte).
    size_t previousEnd() const { return toks_[p_ - 1].pos + 1; }

    template <class T>
    NodePtr finish(Owned<T> n, int childDepth) {
        n->depth = childDepth + 1;
        if (n->depth > kMacroMaxDepth) tooComplex("Expression nested too deeply");
        return n;
    }

    // Items of nested lists are pushed above from and taken off again before this returns, so
    // everything from from upward belongs to this list alone.
    NodeArray<NodePtr> exprList() {
        size_t from = s_.items.size();
        do {
            NodePtr e = expression();
            s_.items.push_back(std::move(e));
        } while (accept(Tok::Comma));
        return take<NodePtr>(s_.items, from);
    }

    // A single item is returned as it is, so (x) adds no node and no depth.
    NodePtr listNode(NodeArray<NodePtr> items) {
        if (items.size() == 1) return std::move(items[0]);
        int d = maxDepth(items);
        return finish(make<ListNode>(std::move(items)), d);
    }

    // Nest limits recursion through assignments and brackets, which both come back here.
    NodePtr expression() {
        Nest nest(*this);
        size_t pos = cur().pos;
        NodePtr lhs = climb(unary(), kOr);
        BinaryOp op;
        Tok k = kind();
        // The target is parsed as a full .OR.-level operand and checked only afterwards; pos is
        // where it began, for the error message.
        if (!assignmentOp(k, op)) return lhs;
        if (!lhs->assignable()) syntaxError("invalid assignment target", pos);
        ++p_;
        // The right side is itself an expression, so assignment associates right to left: a := b
        // := 1 parses as a := (b := 1).
        NodePtr rhs = expression();
        int d = std::max(lhs->depth, rhs->depth);
        Modifier::Kind mk = k == Tok::Assign ? Modifier::Assign : Modifier::Compound;
        return finish(make<ModifyNode>(mk, std::move(lhs), std::move(rhs), op), d);
    }

    // Binary operators after `lhs` whose level is `minLevel` or tighter; each run
    // of operators of one level makes one chain (precedence climbing).
    NodePtr climb(NodePtr lhs, int minLevel) {
        // Trace of a + b * c < d from kOr: + starts an additive chain whose operand climbs from
        // the multiplicative level, so b * c becomes one chain. Then < ends that run and starts a
        // relational chain whose first item is the additive chain.
        for (int level = levelOf(kind()); level >= minLevel; level = levelOf(kind())) lhs = chain(std::move(lhs), level);
        return lhs;
    }

    // An operand of an operator of `level`: what binds tighter than it.
    NodePtr operandOf(int level) { return climb(unary(), level + 1); }

    // Both branches leave the shared stacks as they found them, because take removes what was
    // pushed from from on.
    NodePtr chain(NodePtr first, int level) {
        // A logic level has a single operator token, so its operands go into one LogicChainNode; a
        // .OR. b .OR. c is one node of three items.
        if (level == kOr || level == kAnd) {
            Tok opTok = kind();
            size_t from = s_.items.size();
            s_.items.push_back(std::move(first));
            while (accept(opTok)) {
                NodePtr n = operandOf(level);
                s_.items.push_back(std::move(n));
            }
            NodeArray<NodePtr> items = take<NodePtr>(s_.items, from);
            int d = maxDepth(items);
            return finish(make<LogicChainNode>(level == kAnd, std::move(items)), d);
        }
        // Other levels mix operators: a - b + c becomes a followed by the links (subChecked, b)
        // and (addChecked, c), and the chain's height is its tallest operand plus one.
        int d = first->depth;
        size_t from = s_.links.size();
        while (levelOf(kind()) == level) {
            BinaryOp op = binaryOp(kind());
            ++p_;
            NodePtr n = operandOf(level);
            d = std::max(d, n->depth);
            s_.links.emplace_back(op, std::move(n));
        }
        auto rest = take<std::pair<BinaryOp, NodePtr>>(s_.links, from);
        return finish(make<OperatorChainNode>(std::move(first), std::move(rest)), d);
    }

    // .NOT. takes the relational expression after it.
    NodePtr notExpr() {
        // .NOT. a = b negates the whole comparison, because the operand is climbed from the
        // relational level. A repeated .NOT. recurses here under Nest.
        if (!accept(Tok::Not)) return climb(unary(), kRelational);
        Nest nest(*this);
        NodePtr operand = notExpr();
        int d = operand->depth;
        return finish(make<UnaryNode>(opNot, std::move(operand)), d);
    }

    NodePtr unary() {
        Tok k = kind();
        // "a == !b": in operand position .NOT. takes the relational expression after it.
        if (k == Tok::Not) return notExpr();
        // Any token other than a prefix operator starts a postfix expression.
        if (k != Tok::Minus && k != Tok::Plus && k != Tok::Inc && k != Tok::Dec) return postfix();
        size_t pos = cur().pos;
        ++p_;
        Nest nest(*this);
        NodePtr operand = unary();
        int d = operand->depth;
        const Usual* c = operand->constant();
        if (k == Tok::Minus) {
            // A numeric literal is folded: -5 becomes one constant node of depth 1, and - -5 folds
            // twice to 5.
            if (c && c->isNumeric()) return make<ConstNode>(opNeg(*c));
            return finish(make<UnaryNode>(opNeg, std::move(operand)), d);
        }
        if (k == Tok::Plus) {
            // Unary plus on a number is dropped, which leaves the constant itself.
            if (c && c->isNumeric()) return operand;
            return finish(make<UnaryNode>(opPlus, std::move(operand)), d);
        }
        // Prefix ++ and -- need a target that modify can write, so ++x parses but ++5 does not.
        if (!operand->assignable()) syntaxError(std::string(tokenName(k)) + " needs a variable", pos);
        Modifier::Kind mk = k == Tok::Inc ? Modifier::PreInc : Modifier::PreDec;
        return finish(make<ModifyNode>(mk, std::move(operand)), d);
    }

    // Postfix operators repeat, so a[1]:b[2] indexes, reads b and indexes again. A postfix ++ or
    // -- returns at once, so nothing can follow it.
    NodePtr postfix() {
        NodePtr n = primary();
        while (true) {
            Tok k = kind();
            if (k == Tok::LBracket) {
                ++p_;
                // a[1, 2] is read as a[1][2]: each index wraps the node built so far in another
                // IndexNode.
                do {
                    NodePtr index = expression();
                    int d = std::max(n->depth, index->depth);
                    n = finish(make<IndexNode>(std::move(n), std::move(index)), d);
                } while (accept(Tok::Comma));
                expect(Tok::RBracket);
            } else if (k == Tok::Colon) {
                ++p_;
                if (kind() != Tok::Ident) unexpected();
                Symbol name = cur().sym;
                // Message sends and instance variable reads are refused under a confinement.
                if (confinement_) notAllowed(EG_NOMETHOD, ":" + name.str(), cur().pos);
                ++p_;
                if (kind() == Tok::LParen) {
                    ArgList args(arguments());
                    int d = std::max(n->depth, args.depth());
                    n = finish(make<SendNode>(std::move(n), name, std::move(args)), d);
                } else {
                    int d = n->depth;
                    n = finish(make<IVarNode>(std::move(n), name), d);
                }
            } else if (k == Tok::Inc || k == Tok::Dec) {
                if (!n->assignable()) syntaxError(std::string(tokenName(k)) + " needs a variable", cur().pos);
                ++p_;
                int d = n->depth;
                Modifier::Kind mk = k == Tok::Inc ? Modifier::PostInc : Modifier::PostDec;
                return finish(make<ModifyNode>(mk, std::move(n)), d);
            } else {
                return n;
            }
        }
    }

    NodePtr primary() {
        const Token& t = cur();
        switch (t.kind) {
            case Tok::Number: {
                ++p_;
                // A number followed by -> names a work area, as in 5->NAME; otherwise the number
                // is a constant.
                if (kind() != Tok::Arrow) return make<ConstNode>(takeValue(p_ - 1));
                if (!t.value.isInteger()) syntaxError("invalid work area number", t.pos);
                if (confinement_ && !confinement_->allowsArea(t.value.asInt()))
                    notAllowed(EG_NOALIAS, std::to_string(t.value.asInt()) + "->", t.pos);
                ++p_;
                // Under a confinement, the area number is used only after allowsArea has accepted
                // it.
                return aliased(AreaRef::number(t.value.asInt(), std::to_string(t.value.asInt())));
            }
            case Tok::String:
            case Tok::Date:
            case Tok::SymbolLit:
            case Tok::Logic:
                ++p_;
                return make<ConstNode>(takeValue(p_ - 1));
            case Tok::Ident:
                return identifier();
            case Tok::LParen: {
                size_t start = t.pos;
                ++p_;
                NodePtr n = listNode(exprList());
                expect(Tok::RParen);
                // end lies just past the ), so for (nArea)->NAME the error text is the source
                // slice (nArea).
                size_t end = previousEnd();
                if (!accept(Tok::Arrow)) return n;
                if (confinement_) notAllowed(EG_NOALIAS, "(...)->", start);
                std::string text(text_.substr(start, end - start));
                return aliased(AreaRef::expression(std::move(n), std::move(text)));
            }
            case Tok::LBrace:
                // {| starts a codeblock, and any other { starts an array.
                return nextKind() == Tok::Pipe ? blockLiteral() : arrayLiteral();
            // & takes a name or a parenthesised list. A name goes through nameRef, so a block
            // parameter can supply the macro text.
            case Tok::Amp: {
                if (confinement_) notAllowed(EG_SYNTAX, "&", t.pos);
                ++p_;
                NodePtr source;
                if (kind() == Tok::Ident) {
                    source = nameRef(cur().sym, cur().pos);
                    ++p_;
                } else if (accept(Tok::LParen)) {
                    source = listNode(exprList());
                    expect(Tok::RParen);
                } else {
                    unexpected();
                }
                int d = source->depth;
                return finish(make<MacroNode>(std::move(source)), d);
            }
            default:
                unexpected();
        }
    }

    NodePtr identifier() {
        const Keywords& kw = keywords();
        size_t pos = cur().pos;
        Symbol s = cur().sym;
        ++p_;
        // A following ( makes a call, IIF and IF included, before -> or NIL are considered.
        if (kind() == Tok::LParen) {
            if (s == kw.iif || s == kw.if_) return iif(pos);
            ArgList args(arguments());
            if (confinement_ && !confinement_->allowsCall(s, args.size())) notAllowed(EG_NOFUNC, s.str() + "()", pos);
            int d = args.depth();
            return finish(make<CallNode>(s, std::move(args)), d);
        }
        if (accept(Tok::Arrow)) {
            // M-> and MEMVAR-> name a memory variable; FIELD-> and _FIELD-> name a field of
            // whatever area is selected when the node runs.
            if (s == kw.m || s == kw.memvar) {
                if (confinement_) notAllowed(EG_NOVAR, s.str() + "->", pos);
                return make<MemVarNode>(fieldName());
            }
            if (s == kw.field || s == kw.uField) {
                Symbol name = fieldName();
                return make<FieldNode>(AreaRef::selected(s.str()), name);
            }
            if (confinement_) {
                // The alias is resolved now, to the area the confinement lets the text reach.
                int area = confinement_->areaOfAlias(s);
                if (area <= 0) notAllowed(EG_NOALIAS, s.str() + "->", pos);
                return aliased(AreaRef::number(area, s.str()));
            }
            return aliased(AreaRef::alias(s, s.str()));
        }
        if (s == kw.nil) return nilNode();
        return nameRef(s, pos);
    }

    Symbol fieldName() {
        if (kind() != Tok::Ident) unexpected();
        Symbol name = cur().sym;
        ++p_;
        return name;
    }

    // After "area->": a field name, or a parenthesised expression run in that area.
    NodePtr aliased(AreaRef area) {
        // A number or alias AreaRef has depth 0, so CUST->NAME yields a FieldNode of depth 1; an
        // (expr) area adds its own depth.
        int areaDepth = area.depth();
        if (kind() == Tok::Ident) {
            Symbol name = fieldName();
            return finish(make<FieldNode>(std::move(area), name), areaDepth);
        }
        // After area->, any token other than a name or ( fails here.
        expect(Tok::LParen);
        NodePtr e = listNode(exprList());
        expect(Tok::RParen);
        int d = std::max(areaDepth, e->depth);
        return finish(make<AliasExprNode>(std::move(area), std::move(e)), d);
    }

    // A parameter of this block or an enclosing one, else a bare name (a field
    // only, under a confinement).
    NodePtr nameRef(Symbol s, size_t pos) {
        // declared_ keeps a stack of declarations for each name, the innermost last; an empty
        // stack means every block that declared the name has closed.
        auto it = declared_.find(s);
        if (it == declared_.end() || it->second.empty()) {
            if (!confinement_) return make<BareNameNode>(s, false);
            if (!confinement_->allowsName(s)) notAllowed(EG_NOVAR, s.str(), pos);
            return make<BareNameNode>(s, true);
        }
        const Declaration& d = it->second.back();
        // up is how many scopes out the declaration lies. In {|x| {|y| x + y}} the root is level
        // 0, x is declared at level 1 and y at level 2. Inside the inner block there are 3 scopes,
        // so x gets up 1, index 0, and y gets up 0; LocalNode::slot reads them through f.outer and
        // f.vars.
        return make<LocalNode>(int(s_.scopes.size() - 1 - d.level), d.index);
    }

    // "(" args ")": an empty position passes NIL; "@name" passes the variable by reference.
    NodeArray<ArgList::Arg> arguments() {
        expect(Tok::LParen);
        if (accept(Tok::RParen)) return {};
        size_t from = s_.args.size();
        while (true) {
            ArgList::Arg a;
            // An empty position passes NIL: f(, x) has two arguments and f(x, ) ends with NIL,
            // while f() has none.
            if (kind() == Tok::Comma || kind() == Tok::RParen) {
                a.node = nilNode();
            } else if (kind() == Tok::At) {
                size_t pos = cur().pos;
                ++p_;
                // A reference takes only a primary, and that primary must be a variable, such as
                // @x.
                a.node = primary();
                if (!a.node->variable()) syntaxError("a reference needs a variable", pos);
                a.byRef = true;
            } else {
                a.node = expression();
            }
            s_.args.push_back(std::move(a));
            if (accept(Tok::Comma)) continue;
            expect(Tok::RParen);
            return take<ArgList::Arg>(s_.args, from);
        }
    }

    NodePtr iif(size_t pos) {
        NodeArray<ArgList::Arg> args = arguments();
        // Exactly three arguments are required; an empty one is allowed and stands for NIL, as in
        // IIF(c, , x).
        if (args.size() != 3) syntaxError("IIF needs three arguments", pos);
        for (const auto& a : args)
            if (a.byRef) syntaxError("IIF takes no references", pos);
        int d = std::max({args[0].node->depth, args[1].node->depth, args[2].node->depth});
        return finish(make<IifNode>(std::move(args[0].node), std::move(args[1].node), std::move(args[2].node)), d);
    }

    NodePtr blockLiteral() {
        size_t start = cur().pos;
        expect(Tok::LBrace);
        expect(Tok::Pipe);
        // level is the index the new scope gets, the same number nameRef later subtracts from.
        size_t level = s_.scopes.size();
        s_.scopes.emplace_back();
        std::vector<Symbol> params;
        if (kind() != Tok::Pipe) {
            do {
                if (kind() != Tok::Ident) unexpected();
                Symbol s = cur().sym;
                std::vector<Declaration>& decls = declared_[s];
                // Only a repeat within this block is an error; a name declared by an enclosing
                // block is shadowed, as in {|x| {|x| x}}.
                if (!decls.empty() && decls.back().level == level)
                    syntaxError("duplicate parameter " + s.str(), cur().pos);
                // The check comes before adding, so 256 parameters pass and the 257th raises.
                if (params.size() == kMaxParams) tooComplex("Too many codeblock parameters");
                decls.push_back(Declaration{level, int(params.size())});
                params.push_back(s);
                ++p_;
            } while (accept(Tok::Comma));
        }
        expect(Tok::Pipe);
        // The body goes into the new block's own arena; the literal node itself is made in the
        // enclosing arena after arena_ is set back.
        NodeArena* outer = arena_;
        std::shared_ptr<BlockCode> code = newCode();
        code->params = int(params.size());
        // {|x|} leaves the body empty.
        if (kind() != Tok::RBrace) code->body = exprList();
        expect(Tok::RBrace);
        // The block captures its parameters when a literal is nested directly in it. The enclosing
        // scope is then marked, because it now contains this literal.
        code->capturesParams = s_.scopes.back().hasLiteral;
        // Popping the declarations makes these names refer again to an enclosing parameter, or to
        // bare names, after the closing brace.
        for (Symbol s : params) declared_[s].pop_back();
        s_.scopes.pop_back();
        s_.scopes.back().hasLiteral = true;
        code->text = copyText(*code, text_.substr(start, previousEnd() - start));
        int d = maxDepth(code->body);
        arena_ = outer;
        Owned<BlockLiteralNode> n = make<BlockLiteralNode>(std::move(code));
        // lastLiteral_ lets program recognise a text that is a single block literal.
        lastLiteral_ = n.get();
        return finish(std::move(n), d);
    }

    NodePtr arrayLiteral() {
        expect(Tok::LBrace);
        size_t from = s_.items.size();
        if (!accept(Tok::RBrace)) {
            while (true) {
                // An empty position makes NIL: {1, , 2} has three items and {1, } has two, while
                // {} has none.
                NodePtr item = kind() == Tok::Comma || kind() == Tok::RBrace ? nilNode() : expression();
                s_.items.push_back(std::move(item));
                if (accept(Tok::Comma)) continue;
                expect(Tok::RBrace);
                break;
            }
        }
        NodeArray<NodePtr> items = take<NodePtr>(s_.items, from);
        int d = maxDepth(items);
        return finish(make<ArrayNode>(std::move(items)), d);
    }

    std::string_view text_;
    const MacroConfinement* confinement_;
    // The arena that receives new nodes; newCode and blockLiteral switch it.
    NodeArena* arena_ = nullptr;
    const BlockLiteralNode* lastLiteral_ = nullptr;  // the block literal made last
    ScratchLease lease_;
    Scratch& s_;
    std::vector<Token>& toks_;
    size_t p_ = 0;
    std::unordered_map<Symbol, std::vector<Declaration>> declared_;
    // The number of Nest guards currently alive.
    int nest_ = 0;
};

}  // namespace

std::shared_ptr<const BlockCode> compile(std::string_view text, const MacroConfinement* confinement) {
    // The length is checked before any token is made.
    if (text.size() > kMacroMaxText) tooComplex("Expression text too long");
    // The Parser is a temporary: its destructor clears the scratch, codes included, after program
    // returns, so the returned pointer keeps the root code alive.
    return Parser(text, confinement).program();
}

}  // namespace rt::macro
