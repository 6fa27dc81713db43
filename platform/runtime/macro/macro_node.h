// &name and &(expr): the text a variable or expression holds, compiled (cached per
// thread) and evaluated in place. The text sees no codeblock parameters, only
// fields and memory variables, as xBase macros do. Internal to the macro compiler.
#pragma once
#include "platform/runtime/macro/node.h"

namespace rt::macro {

class MacroNode final : public Node {
public:
    explicit MacroNode(NodePtr text) : text_(std::move(text)) {}
    Usual eval(Frame& f) const override;
    // &name := value assigns what the text names.
    bool assignable() const override { return true; }
    Usual modify(Frame& f, const Modifier& m) const override;

private:
    NodePtr text_;
};

}  // namespace rt::macro
