// Runtime services that driver code calls: the DLL-version class and the heap walk.
#include "platform/runtime/dll_version.h"
#include "platform/runtime/memory.h"
#include "tests/platform/runtime/fresh_settings.h"

using namespace rt;

namespace {

class RuntimeServices : public FreshSettings {};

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
        Usual v = CreateInstance(Symbol(kWinDllVersionClass), args);
        ASSERT_TRUE(v.isObject());
        EXPECT_EQ(IVarGet(v, Symbol("MajorVersion")).asInt(), c.major) << c.file;
        EXPECT_EQ(IVarGet(v, Symbol("MinorVersion")).asInt(), c.minor) << c.file;
        EXPECT_EQ(IVarGet(v, Symbol("Found")).asLogic(), c.found) << c.file;
    }
    registerModule("VerTest40", 5, 0);  // a module registered again shows its new version
    Usual args[] = {Usual("VERTEST40.DLL")};
    EXPECT_EQ(IVarGet(CreateInstance(Symbol("WinDLLVersion"), args), Symbol("MAJORVERSION")).asInt(), 5);
}

TEST_F(RuntimeServices, MemWalkKeepsLiveBlocks) {
    auto* p = static_cast<char*>(MemAlloc(1 << 20));
    ASSERT_NE(p, nullptr);
    p[0] = 'a';
    p[(1 << 20) - 1] = 'z';
    MemWalkInfo info = MemWalk();
    EXPECT_GE(info.bytesInUse, size_t(1 << 20));
    EXPECT_EQ(p[0], 'a');
    EXPECT_EQ(p[(1 << 20) - 1], 'z');
    MemFree(p);
}

}  // namespace
