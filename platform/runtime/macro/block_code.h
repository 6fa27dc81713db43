// BlockCode: the compiled form of one codeblock (or of a whole macro text), and the
// codeblock values made from it. The code is immutable and shared by every block
// value made from it; each value keeps the environment it was created in.
// Internal to the macro compiler.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/codeblock.h"
#include "platform/runtime/macro/node.h"
#include "platform/runtime/macro/node_arena.h"

namespace rt::macro {

class BlockLiteralNode;

struct BlockCode {
    NodeArena arena;              // first, so that the nodes go before their memory
    int params = 0;
    bool capturesParams = false;  // holds block literals: its parameters live in an Env
    bool plain = false;           // compiled from a plain expression, not a block literal
    NodeArray<NodePtr> body;      // evaluated in turn; the value of the last (NIL when empty)
    std::string_view text;        // the text as written (in the arena)
    // The only expression of a plain text when it is a block literal (in the arena), else null.
    const BlockLiteralNode* literal = nullptr;
    // "{|a| ...}" as written, or "{|| text }" for a plain expression.
    std::string source() const;
};

// Runs the code with the arguments; `outer` is the environment the block was made in.
// Evaluation nested deeper than the thread's stack budget raises EG_COMPLEXITY.
Usual invoke(const BlockCode& code, const std::shared_ptr<Env>& outer, Args args);

// A codeblock value made from compiled code.
BlockRef makeMacroBlock(std::shared_ptr<const BlockCode> code, std::shared_ptr<Env> outer);
// The code of a block made by makeMacroBlock; null for any other block.
const BlockCode* codeOf(const Codeblock& block);

// {|params| body}: a new codeblock value capturing the running invocation.
class BlockLiteralNode final : public Node {
public:
    explicit BlockLiteralNode(std::shared_ptr<const BlockCode> code) : code_(std::move(code)) {}
    Usual eval(Frame& f) const override;
    const std::shared_ptr<const BlockCode>& code() const { return code_; }

private:
    std::shared_ptr<const BlockCode> code_;
};

}  // namespace rt::macro
