// Recursive descent over the tokens, with the xBase precedence levels from the
// loosest: assignment (right to left), .OR., .AND., .NOT., relational, + -, * / %,
// ** ^, unary + - ++ --, postfix ([] : ++ --), primaries. Binary operators of one
// level associate left to right and make one flat chain node, so long operator
// sequences cost no depth.
#include <algorithm>
#include <unordered_map>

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

struct Keywords {
    Symbol nil{"NIL"}, iif{"IIF"}, if_{"IF"}, m{"M"}, memvar{"MEMVAR"}, field{"FIELD"}, uField{"_FIELD"};
};

const Keywords& keywords() {
    static const Keywords k;
    return k;
}

BinaryOp relationalOp(Tok k) {
    switch (k) {
        case Tok::Eq: return opEqual;
        case Tok::ExactEq: return opExactEqual;
        case Tok::NotEq: return opNotEqual;
        case Tok::Less: return opLess;
        case Tok::LessEq: return opLessEqual;
        case Tok::Greater: return opGreater;
        case Tok::GreaterEq: return opGreaterEqual;
        case Tok::Dollar: return opContains;
        default: return nullptr;
    }
}

BinaryOp additiveOp(Tok k) {
    return k == Tok::Plus ? addChecked : k == Tok::Minus ? subChecked : nullptr;
}

BinaryOp multiplicativeOp(Tok k) {
    return k == Tok::Mul ? opMul : k == Tok::Div ? opDiv : k == Tok::Mod ? opMod : nullptr;
}

BinaryOp powerOp(Tok k) { return k == Tok::Pow ? opPow : nullptr; }

// The compound operator of an assignment token (null for := and non-assignments).
bool assignmentOp(Tok k, BinaryOp& op) {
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

int maxDepth(const std::vector<NodePtr>& nodes) {
    int d = 0;
    for (const NodePtr& n : nodes) d = std::max(d, n->depth);
    return d;
}

NodePtr nilNode() { return std::make_unique<ConstNode>(Usual()); }

// Parameters one codeblock may declare.
constexpr size_t kMaxParams = 256;

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text), toks_(tokenize(text)) {}

    std::shared_ptr<BlockCode> program() {
        scopes_.emplace_back();
        if (kind() == Tok::End) syntaxError("empty expression", 0);
        auto code = std::make_shared<BlockCode>();
        code->body = exprList();
        if (kind() != Tok::End) unexpected();
        code->capturesParams = scopes_.back().hasLiteral;
        code->source = "{|| " + std::string(text_) + " }";
        return code;
    }

private:
    struct Scope {
        bool hasLiteral = false;
    };
    // Where a parameter name is declared: the scope's level and its position.
    struct Declaration {
        size_t level;
        int index;
    };

    // Counts recursion so that deeply bracketed text cannot exhaust the stack while parsing.
    class Nest {
    public:
        explicit Nest(Parser& p) : p_(p) {
            if (++p_.nest_ > kMacroMaxDepth) tooComplex("Expression nested too deeply");
        }
        ~Nest() { --p_.nest_; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        Parser& p_;
    };

    const Token& cur() const { return toks_[p_]; }
    Tok kind() const { return toks_[p_].kind; }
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
    NodePtr finish(std::unique_ptr<T> n, int childDepth) {
        n->depth = childDepth + 1;
        if (n->depth > kMacroMaxDepth) tooComplex("Expression nested too deeply");
        return n;
    }

    std::vector<NodePtr> exprList() {
        std::vector<NodePtr> items;
        do {
            items.push_back(expression());
        } while (accept(Tok::Comma));
        return items;
    }

    NodePtr listNode(std::vector<NodePtr> items) {
        if (items.size() == 1) return std::move(items[0]);
        int d = maxDepth(items);
        return finish(std::make_unique<ListNode>(std::move(items)), d);
    }

    NodePtr expression() {
        Nest nest(*this);
        size_t pos = cur().pos;
        NodePtr lhs = orExpr();
        BinaryOp op;
        Tok k = kind();
        if (!assignmentOp(k, op)) return lhs;
        if (!lhs->assignable()) syntaxError("invalid assignment target", pos);
        ++p_;
        NodePtr rhs = expression();
        int d = std::max(lhs->depth, rhs->depth);
        Modifier::Kind mk = k == Tok::Assign ? Modifier::Assign : Modifier::Compound;
        return finish(std::make_unique<ModifyNode>(mk, std::move(lhs), std::move(rhs), op), d);
    }

    NodePtr logicChain(Tok opTok, bool isAnd, NodePtr (Parser::*next)()) {
        NodePtr first = (this->*next)();
        if (kind() != opTok) return first;
        std::vector<NodePtr> items;
        items.push_back(std::move(first));
        while (accept(opTok)) items.push_back((this->*next)());
        int d = maxDepth(items);
        return finish(std::make_unique<LogicChainNode>(isAnd, std::move(items)), d);
    }

    NodePtr orExpr() { return logicChain(Tok::Or, false, &Parser::andExpr); }
    NodePtr andExpr() { return logicChain(Tok::And, true, &Parser::notExpr); }

    NodePtr notExpr() {
        if (!accept(Tok::Not)) return relational();
        Nest nest(*this);
        NodePtr operand = notExpr();
        int d = operand->depth;
        return finish(std::make_unique<UnaryNode>(opNot, std::move(operand)), d);
    }

    NodePtr binaryChain(NodePtr (Parser::*next)(), BinaryOp (*opOf)(Tok)) {
        NodePtr first = (this->*next)();
        if (!opOf(kind())) return first;
        int d = first->depth;
        std::vector<std::pair<BinaryOp, NodePtr>> rest;
        while (BinaryOp op = opOf(kind())) {
            ++p_;
            NodePtr n = (this->*next)();
            d = std::max(d, n->depth);
            rest.emplace_back(op, std::move(n));
        }
        return finish(std::make_unique<OperatorChainNode>(std::move(first), std::move(rest)), d);
    }

    NodePtr relational() { return binaryChain(&Parser::additive, relationalOp); }
    NodePtr additive() { return binaryChain(&Parser::multiplicative, additiveOp); }
    NodePtr multiplicative() { return binaryChain(&Parser::power, multiplicativeOp); }
    NodePtr power() { return binaryChain(&Parser::unary, powerOp); }

    NodePtr unary() {
        Tok k = kind();
        // "a == !b": in operand position .NOT. takes the relational expression after it.
        if (k == Tok::Not) return notExpr();
        if (k != Tok::Minus && k != Tok::Plus && k != Tok::Inc && k != Tok::Dec) return postfix();
        size_t pos = cur().pos;
        ++p_;
        Nest nest(*this);
        NodePtr operand = unary();
        int d = operand->depth;
        const Usual* c = operand->constant();
        if (k == Tok::Minus) {
            if (c && c->isNumeric()) return std::make_unique<ConstNode>(opNeg(*c));
            return finish(std::make_unique<UnaryNode>(opNeg, std::move(operand)), d);
        }
        if (k == Tok::Plus) {
            if (c && c->isNumeric()) return operand;
            return finish(std::make_unique<UnaryNode>(opPlus, std::move(operand)), d);
        }
        if (!operand->assignable()) syntaxError(std::string(tokenName(k)) + " needs a variable", pos);
        Modifier::Kind mk = k == Tok::Inc ? Modifier::PreInc : Modifier::PreDec;
        return finish(std::make_unique<ModifyNode>(mk, std::move(operand)), d);
    }

    NodePtr postfix() {
        NodePtr n = primary();
        while (true) {
            Tok k = kind();
            if (k == Tok::LBracket) {
                ++p_;
                do {
                    NodePtr index = expression();
                    int d = std::max(n->depth, index->depth);
                    n = finish(std::make_unique<IndexNode>(std::move(n), std::move(index)), d);
                } while (accept(Tok::Comma));
                expect(Tok::RBracket);
            } else if (k == Tok::Colon) {
                ++p_;
                if (kind() != Tok::Ident) unexpected();
                Symbol name = cur().sym;
                ++p_;
                if (kind() == Tok::LParen) {
                    ArgList args(arguments());
                    int d = std::max(n->depth, args.depth());
                    n = finish(std::make_unique<SendNode>(std::move(n), name, std::move(args)), d);
                } else {
                    int d = n->depth;
                    n = finish(std::make_unique<IVarNode>(std::move(n), name), d);
                }
            } else if (k == Tok::Inc || k == Tok::Dec) {
                if (!n->assignable()) syntaxError(std::string(tokenName(k)) + " needs a variable", cur().pos);
                ++p_;
                int d = n->depth;
                Modifier::Kind mk = k == Tok::Inc ? Modifier::PostInc : Modifier::PostDec;
                return finish(std::make_unique<ModifyNode>(mk, std::move(n)), d);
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
                if (kind() != Tok::Arrow) return std::make_unique<ConstNode>(t.value);
                if (!t.value.isInteger()) syntaxError("invalid work area number", t.pos);
                ++p_;
                return aliased(AreaRef::number(t.value.asInt(), std::to_string(t.value.asInt())));
            }
            case Tok::String:
            case Tok::Date:
            case Tok::SymbolLit:
            case Tok::Logic:
                ++p_;
                return std::make_unique<ConstNode>(t.value);
            case Tok::Ident:
                return identifier();
            case Tok::LParen: {
                size_t start = t.pos;
                ++p_;
                NodePtr n = listNode(exprList());
                expect(Tok::RParen);
                size_t end = previousEnd();
                if (!accept(Tok::Arrow)) return n;
                std::string text(text_.substr(start, end - start));
                return aliased(AreaRef::expression(std::move(n), std::move(text)));
            }
            case Tok::LBrace:
                return nextKind() == Tok::Pipe ? blockLiteral() : arrayLiteral();
            case Tok::Amp: {
                ++p_;
                NodePtr source;
                if (kind() == Tok::Ident) {
                    source = nameRef(cur().sym);
                    ++p_;
                } else if (accept(Tok::LParen)) {
                    source = listNode(exprList());
                    expect(Tok::RParen);
                } else {
                    unexpected();
                }
                int d = source->depth;
                return finish(std::make_unique<MacroNode>(std::move(source)), d);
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
        if (kind() == Tok::LParen) {
            if (s == kw.iif || s == kw.if_) return iif(pos);
            ArgList args(arguments());
            int d = args.depth();
            return finish(std::make_unique<CallNode>(s, std::move(args)), d);
        }
        if (accept(Tok::Arrow)) {
            if (s == kw.m || s == kw.memvar) return std::make_unique<MemVarNode>(fieldName());
            if (s == kw.field || s == kw.uField) {
                Symbol name = fieldName();
                return std::make_unique<FieldNode>(AreaRef::selected(s.str()), name);
            }
            return aliased(AreaRef::alias(s, s.str()));
        }
        if (s == kw.nil) return nilNode();
        return nameRef(s);
    }

    Symbol fieldName() {
        if (kind() != Tok::Ident) unexpected();
        Symbol name = cur().sym;
        ++p_;
        return name;
    }

    // After "area->": a field name, or a parenthesised expression run in that area.
    NodePtr aliased(AreaRef area) {
        int areaDepth = area.depth();
        if (kind() == Tok::Ident) {
            Symbol name = fieldName();
            return finish(std::make_unique<FieldNode>(std::move(area), name), areaDepth);
        }
        expect(Tok::LParen);
        NodePtr e = listNode(exprList());
        expect(Tok::RParen);
        int d = std::max(areaDepth, e->depth);
        return finish(std::make_unique<AliasExprNode>(std::move(area), std::move(e)), d);
    }

    // A parameter of this block or an enclosing one, else a bare name.
    NodePtr nameRef(Symbol s) {
        auto it = declared_.find(s);
        if (it == declared_.end() || it->second.empty()) return std::make_unique<BareNameNode>(s);
        const Declaration& d = it->second.back();
        return std::make_unique<LocalNode>(int(scopes_.size() - 1 - d.level), d.index);
    }

    // "(" args ")": an empty position passes NIL; "@name" passes the variable by reference.
    std::vector<ArgList::Arg> arguments() {
        expect(Tok::LParen);
        std::vector<ArgList::Arg> args;
        if (accept(Tok::RParen)) return args;
        while (true) {
            ArgList::Arg a;
            if (kind() == Tok::Comma || kind() == Tok::RParen) {
                a.node = nilNode();
            } else if (kind() == Tok::At) {
                size_t pos = cur().pos;
                ++p_;
                a.node = primary();
                if (!a.node->variable()) syntaxError("a reference needs a variable", pos);
                a.byRef = true;
            } else {
                a.node = expression();
            }
            args.push_back(std::move(a));
            if (accept(Tok::Comma)) continue;
            expect(Tok::RParen);
            return args;
        }
    }

    NodePtr iif(size_t pos) {
        std::vector<ArgList::Arg> args = arguments();
        if (args.size() != 3) syntaxError("IIF needs three arguments", pos);
        for (const auto& a : args)
            if (a.byRef) syntaxError("IIF takes no references", pos);
        int d = std::max({args[0].node->depth, args[1].node->depth, args[2].node->depth});
        return finish(std::make_unique<IifNode>(std::move(args[0].node), std::move(args[1].node),
                                                std::move(args[2].node)),
                      d);
    }

    NodePtr blockLiteral() {
        size_t start = cur().pos;
        expect(Tok::LBrace);
        expect(Tok::Pipe);
        size_t level = scopes_.size();
        scopes_.emplace_back();
        std::vector<Symbol> params;
        if (kind() != Tok::Pipe) {
            do {
                if (kind() != Tok::Ident) unexpected();
                Symbol s = cur().sym;
                std::vector<Declaration>& decls = declared_[s];
                if (!decls.empty() && decls.back().level == level)
                    syntaxError("duplicate parameter " + s.str(), cur().pos);
                if (params.size() == kMaxParams) tooComplex("Too many codeblock parameters");
                decls.push_back(Declaration{level, int(params.size())});
                params.push_back(s);
                ++p_;
            } while (accept(Tok::Comma));
        }
        expect(Tok::Pipe);
        auto code = std::make_shared<BlockCode>();
        code->params = int(params.size());
        if (kind() != Tok::RBrace) code->body = exprList();
        expect(Tok::RBrace);
        code->capturesParams = scopes_.back().hasLiteral;
        for (Symbol s : params) declared_[s].pop_back();
        scopes_.pop_back();
        scopes_.back().hasLiteral = true;
        code->source = std::string(text_.substr(start, previousEnd() - start));
        int d = maxDepth(code->body);
        return finish(std::make_unique<BlockLiteralNode>(std::move(code)), d);
    }

    NodePtr arrayLiteral() {
        expect(Tok::LBrace);
        std::vector<NodePtr> items;
        if (!accept(Tok::RBrace)) {
            while (true) {
                items.push_back(kind() == Tok::Comma || kind() == Tok::RBrace ? nilNode() : expression());
                if (accept(Tok::Comma)) continue;
                expect(Tok::RBrace);
                break;
            }
        }
        int d = maxDepth(items);
        return finish(std::make_unique<ArrayNode>(std::move(items)), d);
    }

    std::string_view text_;
    std::vector<Token> toks_;
    size_t p_ = 0;
    std::vector<Scope> scopes_;
    std::unordered_map<Symbol, std::vector<Declaration>> declared_;
    int nest_ = 0;
};

}  // namespace

std::shared_ptr<const BlockCode> compile(std::string_view text) {
    if (text.size() > kMacroMaxText) tooComplex("Expression text too long");
    return Parser(text).program();
}

}  // namespace rt::macro
