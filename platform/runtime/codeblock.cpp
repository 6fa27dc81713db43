#include "platform/runtime/codeblock.h"

#include "platform/runtime/error.h"

namespace rt {
namespace {

class NativeBlock final : public Codeblock {
public:
    NativeBlock(BlockFn fn, int params, std::string src) : fn_(std::move(fn)), params_(params), src_(std::move(src)) {}
    Usual eval(Args args) override { return fn_(args); }
    int paramCount() const override { return params_; }
    std::string source() const override { return src_; }

private:
    BlockFn fn_;
    int params_;
    std::string src_;
};

}  // namespace

BlockRef makeBlock(BlockFn fn, int params, std::string source) {
    return BlockRef::adopt(new NativeBlock(std::move(fn), params, std::move(source)));
}

Usual Eval(const Usual& block, Args args) {
    if (Codeblock* b = block.block()) {
        BlockRef keep(b);
        return b->eval(args);
    }
    ErrorInfo ei;
    ei.gencode = EG_ARG;
    ei.funcSym = Symbol("EVAL");
    ei.operation = "EVAL";
    ei.args = Array{block};
    return Raise(ei);
}

Usual Eval(const Usual& block, std::initializer_list<Usual> args) {
    std::vector<Usual> v(args);
    return Eval(block, Args(v));
}

}  // namespace rt
