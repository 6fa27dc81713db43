/*
 * Implements the macro tests' shared fixture. show turns any value into a text prefixed with its
 * kind, so results compare as plain strings. SetUp registers the test functions, defines class
 * MACROPOINT once per process, installs the stub areas as the field hook and calls reset. reset
 * rebuilds both tables, SET EXACT and a private frame holding MV1 and P. run and evalBlock wrap
 * evaluation in Sequence, so an error ends up in the Outcome instead of escaping the test.
 */
#include "tests/platform/runtime/macro/macro_fixture.h"

#include <cstdio>
#include <mutex>

using namespace rt;

namespace macrotest {

std::string show(const Usual& v) {
    switch (v.kind()) {
        case Kind::Nil: return "U:NIL";
        case Kind::Integer: return "N:" + std::to_string(v.asInt());
        case Kind::Float: {
            char buf[64];
            // The printed precision comes from the value's own decimals, so 12.5 with 2 decimals
            // shows as "N:12.50".
            std::snprintf(buf, sizeof buf, "N:%.*f", v.decimals(), v.asDouble());
            return buf;
        }
        case Kind::String: return "C:" + v.string();
        // A zero date shows as "D:" with no digits.
        case Kind::Date: return v.asDate() == 0 ? "D:" : "D:" + dtos(v.asDate());
        case Kind::Logic: return v.asLogic() ? "L:T" : "L:F";
        case Kind::Symbol: return "#:" + v.asSymbol().str();
        case Kind::Codeblock: return "B";
        case Kind::Object: return "O:" + v.object()->className().str();
        case Kind::Array: {
            std::string s = "A:{";
            Array a = v.array();
            for (size_t i = 0; i < a.size(); ++i) s += (i ? "," : "") + show(a[i]);
            return s + "}";
        }
        case Kind::Pointer: return "P";
    }
    return "?";
}

int MacroFixture::Outcome::gencode() const { return errGet(value.objectRef(), "GENCODE").asInt(); }

std::string MacroFixture::Outcome::field(std::string_view name) const {
    return errGet(value.objectRef(), name).string();
}

void MacroFixture::SetUp() {
    registerMacroTestFunctions();
    // SetUp runs before every test, but the class is built only on the first call in the process.
    static std::once_flag classOnce;
    std::call_once(classOnce, [] {
        ClassBuilder("MACROPOINT")
            .ivars({"X", "Y"})
            .method("SUM", [](Object& self, Args a) {
                // SUM answers X + Y + its first argument; with reset's X=3 and Y=4, P:Sum(1) gives
                // 8.
                return opAdd(opAdd(*self.ivarSlot(Symbol("X")), *self.ivarSlot(Symbol("Y"))), arg(a, 0));
            })
            .access("DOUBLEX", [](Object& self, Args) { return opMul(*self.ivarSlot(Symbol("X")), Usual(2)); });
    });
    // The hook being replaced is kept so TearDown can put it back.
    previousHook_ = setFieldHook(&areas);
    reset();
}

void MacroFixture::reset() {
    areas.open(1, "CUSTOMER", {"NAME", "ID", "BORN", "CITY"},
               {Usual("Rossi     "), Usual(7), Usual::date(julian(1980, 2, 15)), Usual("Milano    ")});
    areas.open(2, "ORDERS", {"ID", "AMOUNT", "NAME"}, {Usual(500), Usual::flt(12.5, 10, 2), Usual("Order A   ")});
    areas.selectArea(1);
    Set(SET_EXACT, Usual(false));
    // The old frame is released before the new one is created, so the fixture holds only one frame
    // at a time.
    frame_.reset();
    frame_ = std::make_unique<PrivateFrame>();
    PrivateCreate(Symbol("MV1"), Usual(100));
    Usual point = CreateInstance(Symbol("MACROPOINT"));
    IVarPut(point, Symbol("X"), Usual(3));
    IVarPut(point, Symbol("Y"), Usual(4));
    PrivateCreate(Symbol("P"), point);
}

void MacroFixture::TearDown() {
    // The fixture's frame is dropped first, then the previous field hook and SET EXACT are put
    // back.
    frame_.reset();
    setFieldHook(previousHook_);
    Set(SET_EXACT, Usual(false));
}

MacroFixture::Outcome MacroFixture::run(std::string_view text) {
    Outcome o;
    // When an error breaks out, Sequence answers false and stores the error object in o.value,
    // replacing any partial result.
    o.ok = Sequence([&] { o.value = MacroEval(text); }, &o.value);
    return o;
}

MacroFixture::Outcome MacroFixture::evalBlock(const Usual& block, std::initializer_list<Usual> args) {
    Outcome o;
    o.ok = Sequence([&] { o.value = Eval(block, args); }, &o.value);
    return o;
}

}  // namespace macrotest
