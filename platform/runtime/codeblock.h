// Codeblock: a callable value. The macro compiler produces them from text; C++ code
// makes them from lambdas. Eval with fewer arguments than parameters passes NIL.
#pragma once
#include <functional>
#include <string>

#include "platform/runtime/object.h"

namespace rt {

class Codeblock : public RefCounted {
public:
    virtual ~Codeblock() = default;
    virtual Usual eval(Args args) = 0;
    virtual int paramCount() const { return 0; }
    // The block's source text when it has one ("{|| ... }"), else "".
    virtual std::string source() const { return {}; }

    // True when the block holds nothing but its code (no captured variables, no
    // native state), so that freeing it later than its last holder changes nothing
    // but when memory returns: Eval may then keep it between evaluations.
    bool holdsOnlyCode() const { return holdsOnlyCode_; }

protected:
    bool holdsOnlyCode_ = false;
};

using BlockFn = std::function<Usual(Args args)>;
BlockRef makeBlock(BlockFn fn, int params = 0, std::string source = {});

// Evaluates a codeblock value; anything else raises EG_ARG and answers the raise's result.
// The block is kept alive until the evaluation ends, whatever the evaluation does to
// the value it came from.
Usual Eval(const Usual& block, Args args = {});
Usual Eval(const Usual& block, std::initializer_list<Usual> args);

}  // namespace rt
