/*
 * Tests the runtime's registry of native functions. The functions are registered under a module
 * name, found by Symbol and called by name with an array of Usual arguments that they can write
 * back into. The table is shared by every test in the process, so each test registers under names
 * of its own. Further tests cover several modules registering the same name, the plain and
 * consuming forms of one entry, the error raised for an unknown name, module versions and exit
 * hooks.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/runtime/runtime.h"

using namespace rt;

TEST(Registry, CallByNameWithByReferenceArgument) {
    registerFunction("TestMod", "AddInto", [](Args a) {
        // a[0] is passed by reference: the function changes it
        a[0] = opAdd(a[0], arg(a, 1));
        return Usual(true);
    });
    Usual args[2] = {Usual(40), Usual(2)};
    // Symbol upper-cases its text (AsString of Symbol("name") gives "NAME"), so this lower-case
    // lookup reaches the function registered as AddInto.
    Usual r = CallFunction(Symbol("addinto"), args);
    EXPECT_TRUE(r.asLogic());
    EXPECT_EQ(args[0].asInt(), 42);
}

TEST(Registry, FirstRegistrationWinsAndCopiesStayReachable) {
    std::vector<std::string> lines;
    TraceSink prev = setTraceSink([&](std::string_view l) { lines.emplace_back(l); });
    registerFunction("ModA", "_FgTest", [](Args) { return Usual("A"); });
    registerFunction("ModB", "_FgTest", [](Args) { return Usual("B"); });
    setTraceSink(prev);
    // A lookup by name alone answers the copy registered first.
    EXPECT_EQ(CallFunction("_FGTEST", {}).str(), "A");
    // A lookup that names the module still reaches the later copy, and the module name matches
    // whatever its case.
    const FunctionEntry* b = findFunction("modb", Symbol("_FGTEST"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->fn({}).str(), "B");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("_FGTEST"), std::string::npos);
}

// A compiled call takes the consuming form only when it passes nothing by
// reference, and a module registering its function again replaces both forms.
TEST(Registry, ConsumingFormsAndRegisteringAgain) {
    auto plain = [](Args a) { return Usual("plain " + arg(a, 0).string()); };
    auto consuming = [](Args a) { return Usual("consuming " + arg(a, 0).string()); };
    // The unary + turns each captureless lambda into a plain function pointer, so both forms can
    // be stored in the entry's atomic slots.
    registerFunction("TestMod", "_FormTest", NativeFn(+plain), +consuming);
    const FunctionEntry* e = findFunction(Symbol("_FORMTEST"));
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->direct.load(), nullptr);
    EXPECT_EQ(CallFunction("_FORMTEST", {Usual("x")}).str(), "plain x");
    // A macro call with a literal argument passes nothing by reference, so it takes the consuming
    // form.
    EXPECT_EQ(MacroEval("_FORMTEST('x')").str(), "consuming x");
    EXPECT_EQ(Eval(MacroCompile("{|y| _FORMTEST(@y)}"), {Usual("x")}).str(), "plain x");
    // Registering again from the same module with one form updates the entry in place, so the
    // pointer e stays valid and its consuming slot is cleared.
    registerFunction("TestMod", "_FormTest", [](Args) { return Usual("again"); });
    EXPECT_EQ(e->consuming.load(), nullptr);
    EXPECT_EQ(MacroEval("_FORMTEST('x')").str(), "again");
    int calls = 0;
    // A lambda that captures has no function-pointer form, so the direct slot empties too. The
    // call still runs through the stored callable, and the first call counts 1.
    registerFunction("TestMod", "_FormTest", [&calls](Args) { return Usual(++calls); });
    EXPECT_EQ(e->direct.load(), nullptr);
    EXPECT_EQ(MacroEval("_FORMTEST()").asInt(), 1);
}

TEST(Registry, UnknownFunctionRaises) {
    Usual recovered;
    // Sequence catches the raised error and answers false, with the error object in recovered.
    bool ok = Sequence([] { CallFunction("NoSuchFunctionAnywhere", {}); }, &recovered);
    EXPECT_FALSE(ok);
    EXPECT_EQ(errGet(recovered.objectRef(), "GENCODE").asInt(), EG_NOFUNC);
}

TEST(Registry, ModuleVersions) {
    registerModule("Zor40Test", 4, 2);
    int major = 0, minor = 0;
    EXPECT_TRUE(moduleVersion("ZOR40TEST", major, minor));
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 2);
    // An unregistered module answers false.
    EXPECT_FALSE(moduleVersion("nothing", major, minor));
}

TEST(Registry, ExitHooksRunOnceInReverseOrderOnAThreadOfTheirOwn) {
    std::vector<int> order;
    std::thread::id ranOn;
    RegisterExitHook([&] { order.push_back(1); });
    RegisterExitHook([&] {
        order.push_back(2);
        ranOn = std::this_thread::get_id();
    });
    // The check right after this call relies on RunExitHooks waiting until the hooks' thread has
    // finished.
    RunExitHooks();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_NE(ranOn, std::this_thread::get_id()) << "the OS layer runs them on a fresh thread";
    // A second run finds no hooks left, so order keeps its two entries.
    RunExitHooks();
    EXPECT_EQ(order.size(), 2u);
}
