/*
 * Tests the runtime's error and memory-variable handling. Three nested helpers each push a
 * CallFrame, and the innermost raises an EG_BOUND error, so the tests can see where the error
 * block runs, what value Raise hands back, and how Sequence restores privates and call depth after
 * a break. The last tests check the generic error texts and the dynamic scope of privates and
 * publics.
 */
#include <gtest/gtest.h>

#include "platform/runtime/runtime.h"

using namespace rt;

namespace {

Usual level3() {
    CallFrame f("LEVEL3", 30);
    PrivateCreate(Symbol("DEEP"), Usual(3));
    ErrorInfo ei;
    ei.gencode = EG_BOUND;
    ei.description = "three deep";
    // Raise returns what the installed error block answers, and level2 and level1 pass that value
    // straight back.
    return Raise(ei);
}
Usual level2() {
    CallFrame f("LEVEL2", 20);
    PrivateFrame pf;
    PrivateCreate(Symbol("MIDDLE"), Usual(2));
    return level3();
}
Usual level1() {
    CallFrame f("LEVEL1", 10);
    PrivateFrame pf;
    return level2();
}

}  // namespace

TEST(Errors, DeepErrorReachesTheBlockAndItsValueComesBack) {
    std::string where;
    // The previous block is kept and restored at the end, so this block does not stay installed
    // for the later tests.
    Usual prev = ErrorBlock(Usual(makeBlock([&](Args a) {
        where = ProcName(0);
        EXPECT_EQ(errGet(a[0].objectRef(), "DESCRIPTION").str(), "three deep");
        return Usual(123);
    }, 1)));
    EXPECT_EQ(level1().asInt(), 123);
    ErrorBlock(prev);
    // ProcName(0) inside the block names the procedure that raised.
    EXPECT_EQ(where, "LEVEL3");
}

TEST(Errors, BreakCarriesItsValueAndUnwindsPrivates) {
    size_t before = privateCount();
    int depthBefore = callDepth();
    Usual recovered;
    // CanBreak is false outside a Sequence and true inside it.
    EXPECT_FALSE(CanBreak());
    bool ok = Sequence([&] {
        EXPECT_TRUE(CanBreak());
        level1();  // the default block breaks with the error
    }, &recovered);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(CanBreak());
    ASSERT_TRUE(recovered.isObject());
    EXPECT_EQ(errGet(recovered.objectRef(), "GENCODE").asInt(), EG_BOUND);
    // After the break, the privates and call frames pushed under level1 are gone again.
    EXPECT_EQ(privateCount(), before);
    EXPECT_EQ(callDepth(), depthBefore);
    EXPECT_FALSE(MemVarExists(Symbol("MIDDLE")));

    ok = Sequence([] { Break(Usual("value")); }, &recovered);
    EXPECT_FALSE(ok);
    EXPECT_EQ(recovered.str(), "value");
}

TEST(Errors, GenericTexts) {
    EXPECT_EQ(genCodeText(EG_ZERODIV), "Zero divide");
    ErrorInfo ei;
    ei.gencode = EG_NOFUNC;
    ObjectRef e = makeError(ei);
    EXPECT_EQ(errGet(e, "DESCRIPTION").str(), "Undefined function");
    EXPECT_EQ(errGet(e, "SEVERITY").asInt(), ES_ERROR);
}

TEST(MemVars, DynamicScopeAndPublics) {
    PrivateFrame outer;
    MemVarPut(Symbol("X"), Usual(1));
    {
        PrivateFrame inner;
        // "x" finds the variable created as "X".
        EXPECT_EQ(MemVarGet(Symbol("x")).asInt(), 1);  // visible from a called routine
        PrivateCreate(Symbol("X"), Usual(2));           // hides the outer one
        EXPECT_EQ(MemVarGet(Symbol("X")).asInt(), 2);
        MemVarPut(Symbol("NEWONE"), Usual(5));          // created in the inner frame
    }
    EXPECT_EQ(MemVarGet(Symbol("X")).asInt(), 1);
    EXPECT_FALSE(MemVarExists(Symbol("NEWONE")));
    PublicCreate(Symbol("PUBX"));
    // A new public starts as false.
    EXPECT_FALSE(MemVarGet(Symbol("PUBX")).asLogic());
    MemVarPut(Symbol("PUBX"), Usual(9));
    Usual v;
    EXPECT_TRUE(MemVarTryGet(Symbol("PUBX"), v));
    EXPECT_EQ(v.asInt(), 9);
    // Released so the public does not outlive this test.
    PublicRelease(Symbol("PUBX"));
}
