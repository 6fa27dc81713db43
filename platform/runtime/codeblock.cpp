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

// Evaluating keeps the block alive: its count goes up and down around each
// evaluation, two locked operations that dominate a short expression evaluated in a
// loop. Instead each thread holds a counted reference to the block it evaluated
// last at the outermost level, as long as others hold it too, and evaluates it
// again without touching the count. Only blocks that hold nothing but their code
// are kept, so that keeping one longer delays nothing but freeing memory; nested
// evaluations keep their block the plain way. Plain data in the initial TLS block.
struct KeptBlock {
    Codeblock* block;
    bool busy;        // an evaluation of `block` is running on the thread
    bool registered;  // the thread's end releases the block
    bool closed;      // the thread is ending: nothing more is kept
};

constinit thread_local KeptBlock keptBlock __attribute__((tls_model("initial-exec"))){};

void releaseKept(KeptBlock& k) {
    if (Codeblock* b = k.block) {
        k.block = nullptr;
        BlockRef::adopt(b).reset();
    }
}

struct KeptBlockRelease {
    ~KeptBlockRelease() {
        keptBlock.closed = true;
        releaseKept(keptBlock);
    }
};

void keep(KeptBlock& k, Codeblock* b) {
    if (!k.registered) {
        k.registered = true;
        static thread_local KeptBlockRelease release;
        (void)release;
    }
    Codeblock* previous = k.block;
    k.block = BlockRef(b).release();
    if (previous) BlockRef::adopt(previous).reset();
}

// Ends an evaluation of the kept block; the block goes when only the thread holds it.
struct KeptEvaluation {
    KeptBlock& k;
    ~KeptEvaluation() {
        k.busy = false;
        if (k.block && k.block->refs.load(std::memory_order_relaxed) == 1) releaseKept(k);
    }
};

}  // namespace

BlockRef makeBlock(BlockFn fn, int params, std::string source) {
    return BlockRef::adopt(new NativeBlock(std::move(fn), params, std::move(source)));
}

Usual Eval(const Usual& block, Args args) {
    if (Codeblock* b = block.block()) {
        KeptBlock& k = keptBlock;
        if (k.busy || k.closed || !b->holdsOnlyCode()) {
            BlockRef hold(b);
            return b->eval(args);
        }
        if (k.block != b) keep(k, b);
        k.busy = true;
        KeptEvaluation end{k};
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
