// Runtime services that driver code calls: the DLL-version class, the heap walk,
// the recover labels and ASend.
#include "platform/runtime/dll_version.h"
#include "platform/runtime/memory.h"
#include "tests/platform/runtime/fresh_settings.h"

using namespace rt;

namespace {

// Adds nothing to FreshSettings; it only gives these tests a suite of their own.
class RuntimeServices : public FreshSettings {};

// The module is found by the file's base name, with its directory and extension dropped and its
// case ignored. A Windows path, a .so path and a bare name therefore all give 4.7. A name that is
// not found answers false and sets both numbers to 0; they start at -1 so that this shows.
TEST_F(RuntimeServices, WinDllVersionReadsTheModuleVersions) {
    registerModule("VerTest40", 4, 7);
    struct Case {
        const char* file;
        bool found;
        int major, minor;
    } cases[] = {
        {"VERTEST40.DLL", true, 4, 7},
        {"c:\\prog\\vertest40.dll", true, 4, 7},
        {"/opt/zor/VerTest40.so", true, 4, 7},
        {"VerTest40", true, 4, 7},
        {"NOTLOADED.DLL", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        int major = -1, minor = -1;
        EXPECT_EQ(dllVersion(c.file, major, minor), c.found) << c.file;
        EXPECT_EQ(major, c.major) << c.file;
        EXPECT_EQ(minor, c.minor) << c.file;
        Usual args[] = {Usual(c.file)};
        // The class takes the file name as its one argument and fills MajorVersion, MinorVersion
        // and Found by the same lookup.
        Usual v = CreateInstance(Symbol(kWinDllVersionClass), args);
        ASSERT_TRUE(v.isObject());
        EXPECT_EQ(IVarGet(v, Symbol("MajorVersion")).asInt(), c.major) << c.file;
        EXPECT_EQ(IVarGet(v, Symbol("MinorVersion")).asInt(), c.minor) << c.file;
        EXPECT_EQ(IVarGet(v, Symbol("Found")).asLogic(), c.found) << c.file;
    }
    registerModule("VerTest40", 5, 0);  // a module registered again shows its new version
    Usual args[] = {Usual("VERTEST40.DLL")};
    // This uses other spellings of the class and variable names, and they still resolve through
    // Symbol's upper-casing.
    EXPECT_EQ(IVarGet(CreateInstance(Symbol("WinDLLVersion"), args), Symbol("MAJORVERSION")).asInt(), 5);
}

TEST_F(RuntimeServices, MemWalkKeepsLiveBlocks) {
    // A 1 MiB block gets its first and last bytes written, so the walk must leave a live block
    // where it is and as it is.
    auto* p = static_cast<char*>(MemAlloc(1 << 20));
    ASSERT_NE(p, nullptr);
    p[0] = 'a';
    p[(1 << 20) - 1] = 'z';
    MemWalk();
    EXPECT_EQ(p[0], 'a');
    EXPECT_EQ(p[(1 << 20) - 1], 'z');
    MemFree(p);
}

TEST_F(RuntimeServices, LabelJumpUnwindsToTheInnermostLabel) {
    // From a nested call, with the destructors in between run.
    int cleaned = 0;
    struct Cleanup {
        int& n;
        ~Cleanup() { ++n; }
    };
    auto deep = [&] {
        Cleanup c{cleaned};
        LabelJump(Usual("from below"));
    };
    Usual jumped;
    // The jump unwinds through deep: LabelPush answers false with the jumped value, and cleaned
    // reaching 1 shows that Cleanup's destructor ran.
    EXPECT_FALSE(LabelPush([&] { deep(); }, &jumped));
    EXPECT_EQ(jumped.str(), "from below");
    EXPECT_EQ(cleaned, 1);

    // From an error block, as the drivers' guarded calls do.
    Usual saved = ErrorBlock(Usual(makeBlock([](Args a) -> Usual { LabelJump(arg(a, 0)); }, 1)));
    Usual err;
    // The error block installed above jumps with the error object, so Sqrt of a string ends the
    // body. The old block, saved by ErrorBlock's answer, is put back before the check.
    EXPECT_FALSE(LabelPush([] { Sqrt(Usual("x")); }, &err));
    ErrorBlock(saved);
    EXPECT_EQ(errGet(err.objectRef(), "GENCODE").asInt(), EG_ARG);

    // The inner of two labels takes the jump; a body that ends normally answers TRUE.
    Usual inner, outer("untouched");
    // Only the inner label takes the jump, so the outer body ends normally: it answers TRUE and
    // leaves outer as it was.
    EXPECT_TRUE(LabelPush([&] { EXPECT_FALSE(LabelPush([] { LabelJump(Usual(1)); }, &inner)); }, &outer));
    EXPECT_EQ(inner.asInt(), 1);
    EXPECT_EQ(outer.str(), "untouched");
    // CanBreak is false outside any label and true inside one.
    EXPECT_FALSE(CanBreak());
    EXPECT_TRUE(LabelPush([] { EXPECT_TRUE(CanBreak()); }));
}

TEST_F(RuntimeServices, ASendReachesEveryElementInOrder) {
    std::string calls;
    // The method writes into a[0]. The calls still record "a!b!c!" rather than "changed" after the
    // first element, which shows that each element gets a fresh copy of the arguments.
    ClassBuilder("ASENDTEST").ivar("TAG").method("NOTE", [&](Object& self, Args a) {
        calls += self.ivarSlot(Symbol("TAG"))->string() + arg(a, 0).string();
        a[0] = Usual("changed");  // each element gets its own arguments
        return Usual();
    });
    Array targets;
    for (const char* tag : {"a", "b", "c"}) {
        Usual o = CreateInstance(Symbol("ASENDTEST"));
        IVarPut(o, Symbol("TAG"), Usual(tag));
        targets.push_back(o);
    }
    Usual list(targets);
    // The message name "Note" reaches the method NOTE through Symbol's upper-casing.
    Usual answer = CallFunction("ASEND", {list, Usual("Note"), Usual("!")});
    // ASEND answers the array it was given, the very same value.
    EXPECT_EQ(answer.identity(), list.identity());
    EXPECT_EQ(calls, "a!b!c!");
    catchErrors();
    // A first argument that is not an array raises an argument error.
    CallFunction("ASEND", {Usual("x"), Usual(Symbol("NOTE"))});
    EXPECT_EQ(lastGencode(), EG_ARG);
}

}  // namespace
