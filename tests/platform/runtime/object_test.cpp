/*
 * Tests the runtime's object model with three classes built once per process. TBASE has an ivar,
 * methods and an access/assign pair. TCHILD inherits from it and forwards unknown messages and
 * ivars through NOMETHOD, NOIVARGET and NOIVARPUT. TFINAL registers itself for an AXIT finaliser
 * in INIT. g_axits counts AXIT runs, and g_axitInCollect records whether the last run happened
 * inside a collection. The finaliser tests first call CollectForced, so objects queued earlier
 * cannot change their counts.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/runtime/live_objects.h"
#include "platform/runtime/runtime.h"

using namespace rt;

namespace {

int g_axits = 0;
bool g_axitInCollect = false;

void defineTestClasses() {
    // Later calls return at once, so each class is defined a single time even though every test
    // calls this.
    static bool done = false;
    if (done) return;
    done = true;
    ClassBuilder("TBASE")
        .ivars({"NVALUE"})
        .method("INIT", [](Object& self, Args a) {
            *self.ivarSlot(Symbol("NVALUE")) = arg(a, 0);
            return Usual(ObjectRef(&self));
        })
        .method("DOUBLE", [](Object& self, Args) {
            return opMul(*self.ivarSlot(Symbol("NVALUE")), Usual(2));
        })
        .access("NAME", [](Object&, Args) { return Usual("base"); })
        .assign("NAME", [](Object& self, Args a) {
            // The assign stores into cargo so the test can see that it ran, while the access
            // ignores cargo and returns 'base'.
            self.cargo = a[0];
            return a[0];
        });
    ClassBuilder("TCHILD", "TBASE")
        .ivars({"NEXTRA"})
        .method("NOMETHOD", [](Object&, Args a) {
            // Returns the message name from NoMethod() and the number of arguments, both of which
            // the forwarding test checks.
            Array r{Usual(NoMethod()), Usual(int32_t(a.size()))};
            return Usual(r);
        })
        .method("NOIVARGET", [](Object&, Args a) { return Usual("get:" + a[0].asSymbol().str()); })
        .method("NOIVARPUT", [](Object& self, Args a) {
            self.cargo = Usual("put:" + a[0].asSymbol().str());
            return a[1];
        });
    ClassBuilder("TFINAL")
        .method("INIT", [](Object& self, Args) {
            // Registration is what makes releasing the last reference queue the object for AXIT
            // instead of freeing it at once.
            RegisterAxit(self);
            return Usual();
        })
        .method("AXIT", [](Object& self, Args) {
            ++g_axits;
            g_axitInCollect = InCollect();
            // Unregistering keeps a later collection from running AXIT a second time, which the
            // explicit-AXIT case relies on.
            UnRegisterAxit(self);
            return Usual();
        });
}

}  // namespace

TEST(Objects, LateBoundDispatchAndInheritance) {
    defineTestClasses();
    Usual a[1] = {Usual(21)};
    Usual o = CreateInstance(Symbol("tchild"), a);
    ASSERT_TRUE(o.isObject());
    EXPECT_EQ(Send(o, Symbol("DOUBLE")).asInt(), 42);  // inherited method
    EXPECT_EQ(IVarGet(o, Symbol("NVALUE")).asInt(), 21);
    IVarPut(o, Symbol("NEXTRA"), Usual("x"));
    EXPECT_EQ(IVarGet(o, Symbol("nExtra")).str(), "x");
    EXPECT_EQ(IVarGet(o, Symbol("NAME")).str(), "base");  // access
    IVarPut(o, Symbol("NAME"), Usual(7));                   // assign
    EXPECT_EQ(o.object()->cargo.asInt(), 7);
    EXPECT_TRUE(IsInstanceOf(o, Symbol("TBASE")));
    EXPECT_FALSE(IsInstanceOf(o, Symbol("TFINAL")));
    EXPECT_TRUE(IsMethod(o, Symbol("DOUBLE")));
    EXPECT_TRUE(IsAccess(o, Symbol("NAME")));
    EXPECT_TRUE(IsAssign(o, Symbol("NAME")));
    EXPECT_FALSE(IsMethod(o, Symbol("MISSING")));
}

TEST(Objects, UnknownMessagesAreForwarded) {
    defineTestClasses();
    Usual o = CreateInstance(Symbol("TCHILD"));
    Usual args[2] = {Usual(1), Usual(2)};
    Usual r = Send(o, Symbol("Whatever"), args);
    ASSERT_TRUE(r.isArray());
    EXPECT_EQ(r.array()[0].asSymbol(), Symbol("WHATEVER"));  // NoMethod() tells the name
    EXPECT_EQ(r.array()[1].asInt(), 2);
    EXPECT_EQ(IVarGet(o, Symbol("zz")).str(), "get:ZZ");
    IVarPut(o, Symbol("yy"), Usual(1));
    EXPECT_EQ(o.object()->cargo.str(), "put:YY");
}

TEST(Objects, UnknownMessageWithoutForwardingRaises) {
    defineTestClasses();
    Usual o = CreateInstance(Symbol("TBASE"));
    int code = 0;
    // The error block records GENCODE and returns 'dflt'. Send then returns 'dflt', so the block's
    // result stands in for the failed call, and the previous block is restored at the end.
    Usual prev = ErrorBlock(Usual(makeBlock([&](Args a) {
        code = errGet(a[0].objectRef(), "GENCODE").asInt();
        return Usual("dflt");
    }, 1)));
    EXPECT_EQ(Send(o, Symbol("NOPE")).str(), "dflt");
    EXPECT_EQ(code, EG_NOMETHOD);
    IVarGet(o, Symbol("NOPE"));
    EXPECT_EQ(code, EG_NOVARMETHOD);
    ErrorBlock(prev);
}

TEST(Objects, MethodsAddedFromAnotherModule) {
    defineTestClasses();
    Usual o = CreateInstance(Symbol("TBASE"));
    EXPECT_FALSE(IsMethod(o, Symbol("LATER")));
    // Naming an existing class adds the method to it, and the instance created earlier finds it on
    // its next send.
    ClassBuilder("TBASE").method("LATER", [](Object&, Args) { return Usual(5); });
    EXPECT_EQ(Send(o, Symbol("LATER")).asInt(), 5);
}

TEST(Objects, LiveObjectsAreListedUntilFreed) {
    defineTestClasses();
    CollectForced();
    auto find = [](const void* address) -> std::optional<LiveObjectInfo> {
        for (const LiveObjectInfo& i : LiveObjects())
            if (i.address == address) return i;
        return std::nullopt;
    };
    size_t before = LiveObjectCount();
    Usual a[1] = {Usual(1)};
    Usual child = CreateInstance(Symbol("TCHILD"), a);
    Usual pending = CreateInstance(Symbol("TFINAL"));
    EXPECT_EQ(LiveObjectCount(), before + 2);
    std::optional<LiveObjectInfo> c = find(child.object());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->className, Symbol("TCHILD"));
    EXPECT_EQ(c->references, 1);
    // The size is the object header plus one Usual per ivar, counting the inherited NVALUE.
    EXPECT_EQ(c->size, sizeof(Object) + 2 * sizeof(Usual));  // NVALUE and NEXTRA
    // At least two objects are live here, so the argument caps the listing at one entry.
    EXPECT_EQ(LiveObjects(1).size(), 1u);

    // Waiting for its Axit, an object is still alive; the collection frees it.
    const void* waiting = pending.object();
    // Dropping the only reference queues the object for AXIT, so it stays listed until the next
    // collection.
    pending = Usual();
    EXPECT_TRUE(find(waiting));
    CollectForced();
    EXPECT_FALSE(find(waiting));
    child = Usual();
    EXPECT_EQ(LiveObjectCount(), before);
}

TEST(Objects, AxitRunsOnceInACollection) {
    defineTestClasses();
    CollectForced();
    g_axits = 0;
    {
        Usual o = CreateInstance(Symbol("TFINAL"));
        // With two references, the object is queued only once both are released at the end of the
        // scope.
        Usual copy = o;
    }
    EXPECT_EQ(g_axits, 0);  // never inside the releasing destructor
    EXPECT_EQ(finaliserQueueLength(), 1u);
    // CollectForced returns the number of objects it finalised, here the single queued one.
    EXPECT_EQ(CollectForced(), 1u);
    EXPECT_EQ(g_axits, 1);
    EXPECT_TRUE(g_axitInCollect);
    EXPECT_EQ(CollectForced(), 0u);
    EXPECT_EQ(g_axits, 1);

    // An explicit Axit is not a collection; once unregistered it is not run again.
    Usual o = CreateInstance(Symbol("TFINAL"));
    // Calling AXIT directly runs it outside a collection and unregisters the object, so releasing
    // it afterwards queues nothing.
    Send(o, Symbol("AXIT"));
    EXPECT_FALSE(g_axitInCollect);
    o = Usual();
    EXPECT_EQ(CollectForced(), 0u);
    EXPECT_EQ(g_axits, 2);

    // Static objects are never finalised.
    Usual s = CreateInstance(Symbol("TFINAL"));
    // A static object released here is not finalised, so the collection finds nothing and g_axits
    // stays at 2.
    s.object()->setStatic(true);
    s = Usual();
    EXPECT_EQ(CollectForced(), 0u);
    EXPECT_EQ(g_axits, 2);
}
