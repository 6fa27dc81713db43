/*
 * Checks the script compiler by turning each source text into its line table and comparing a
 * one-line rendering of that table, plus the error text the compile leaves, against expected
 * strings. compiled() compiles a source, reads the object code back with readObjectCode, and
 * renders the name followed by one entry per table line; render() handles nested arrays and pairs.
 * The main test walks the case table. The remaining tests cover wrapping of long physical lines,
 * clearing of the error text, the output for a missing header, and object code overflow.
 */
#include <gtest/gtest.h>

#include "lumcdx/script/object_code.h"
#include "lumcdx/script/script.h"
#include "lumcdx/script/script_state.h"
#include "platform/runtime/runtime.h"

using namespace lumcdx;
using rt::Array;
using rt::Usual;

namespace {

// Renders a value for comparison: arrays as bracketed, comma-separated lists, empty strings as '',
// numbers through toInt64, and anything else as ?. An element that is itself a two-element array
// prints as key=value, so a declaration entry {"a", "{ ||  1 }"} shows as a={ ||  1 }, and a
// header with one empty parameter name shows as [''].
std::string render(const Usual& v) {
    if (v.isArray()) {
        std::string out = "[";
        Array a = v.array();
        for (size_t i = 0; i < a.size(); ++i) {
            if (i) out += ",";
            Array item = a[i].array();
            if (a[i].isArray() && item.size() == 2) out += render(item[0]) + "=" + render(item[1]);
            else out += render(a[i]);
        }
        return out + "]";
    }
    if (v.isString()) return v.str().empty() ? "''" : v.string();
    if (v.isNumeric()) return std::to_string(v.toInt64());
    return "?";
}

// "NAME | type:payload@line | ..." of the object code of a source.
std::string compiled(std::string_view source) {
    std::string code = VOSCompile(source);
    size_t pos = 1;
    Array table = script::readObjectCode(code, pos, nullptr);
    // Element 0 of the table is the function name. An empty table, as for a missing header, gives
    // the empty string the headerless cases expect.
    std::string out = table.empty() ? std::string() : std::string(table[0].str());
    for (size_t i = 1; i < table.size(); ++i) {
        Array e = table[i].array();
        // A string payload is printed raw rather than through render, so an empty payload gives
        // 0:@3 instead of 0:''@3. Array payloads such as parameter lists go through render.
        out += " | " + render(e.at(0)) + ":" + (e.at(1).isString() ? e.at(1).string() : render(e.at(1))) + "@" +
               render(e.at(2));
    }
    return out;
}

// One compile check: the source, its expected rendering from compiled(), and the exact error text
// GetVOSError must give afterwards, which is empty when the compile succeeds.
struct Case {
    const char* source;
    const char* table;
    const char* error;
};

// Expected block texts keep the compiler's spacing exactly, such as the two blanks after || in
// texts taken from RETURN and from initialisers.
const Case kCases[] = {
    // header forms
    {"FUNCTION Sum(a, b)\nRETURN a + b", "SUM | 20:[a,b]@1 | 10:{ ||  a + b }@2", ""},
    {"PROCEDURE Run\r\nx := 1", "RUN | 15:{ || x := 1 }@2", ""},
    {"METHOD M()\r\nRETURN", "M | 20:['']@1 | 10:{ || NIL }@2", ""},
    {"* head\n// c\n\nscript Go(p) // trailing\nRETURN(p)", "GO | 20:[p]@4 | 10:{ || (p) }@5", ""},
    {"x := 1\nRETURN x", "", "FUNCTION Missing"},
    {"", "", "FUNCTION Missing"},
    // empty and comment lines at the end
    {"FUNCTION F\nx := 1\n\n", "F | 15:{ || x := 1 }@2 | 0:@3", ""},
    {"FUNCTION F\nx := 1\n* end", "F | 15:{ || x := 1 }@2 | 0:@3", ""},
    {"FUNCTION F\n\n  // c\n   x := 1   \n", "F | 15:{ || x := 1 }@4", ""},
    // declarations
    {"FUNCTION F\nLOCAL a := 1, b := {|x| x+1}", "F | 22:[a={ ||  1 },b= {|x| x+1}]@2", ""},
    {"FUNCTION F\nLOCAL b := {|x| x+1}, a := 1", "F | 21:[b= {|x| x+1},a={ ||  1 }]@2", ""},
    {"FUNCTION F\nLOCAL b:={ |x| x}", "F | 22:[b={ |x| x}]@2", ""},
    // a literal spelt like the wrapper's output keeps a blank that tells it apart
    {"FUNCTION F\nLOCAL a:=1, f:={ || 1 }", "F | 22:[a={ || 1 },f= { || 1 }]@2", ""},
    {"FUNCTION F\nLOCAL a := Foo(1, 2), b", "F | 21:[a={ ||  Foo(1, 2) },b={ || NIL }]@2", ""},
    {"FUNCTION F\nPRIVATE s := \"a,b\", t", "F | 21:[s={ ||  \"a,b\" },t={ || NIL }]@2", ""},
    {"FUNCTION F\nLOCAL a := {1, 2}, b := Foo(", "F | 21:[a= {1, 2}]@2", ""},
    {"FUNCTION F\nSTATIC n := 0", "F | 23:[n={ ||  0 }]@2", ""},
    {"FUNCTION F\nPUBLIC g := 5\nGLOBAL h", "F | 25:[g={ ||  5 }]@2 | 25:[h={ || NIL }]@3", ""},
    {"FUNCTION F\nPARAMETERS p1, p2", "F | 20:[p1,p2]@2", ""},
    {"FUNCTION F\nlocal x", "F | 21:[x={ || NIL }]@2", ""},
    // assignments, expressions, syntax errors (the last one wins)
    {"FUNCTION F\nx = y + 1", "F | 15:{ || x:=y + 1 }@2", ""},
    {"FUNCTION F\nx=y+1", "F | 0:@2", "Syntax Error: x=y+1"},
    {"FUNCTION F\nfoo\nQOut(1)\nbar baz", "F | 0:@2 | 15:{ || QOut(1) }@3 | 0:@4", "Syntax Error: bar baz"},
    {"FUNCTION F\nx := (a = b)", "F | 15:{ || x := (a = b) }@2", ""},
    {"FUNCTION F\nFoo(a = b)", "F | 15:{ || Foo(a = b) }@2", ""},
    {"FUNCTION F\naArr[1] = 5", "F | 15:{ || aArr[1]:=5 }@2", ""},
    {"FUNCTION F\noX:Name = 1", "F | 15:{ || oX:Name:=1 }@2", ""},
    {"FUNCTION F\nM->x = 1", "F | 15:{ || M->x:=1 }@2", ""},
    {"FUNCTION F\nc = \"a = b\"", "F | 15:{ || c:=\"a = b\" }@2", ""},
    {"FUNCTION F\nc := \"a = b\"", "F | 15:{ || c := \"a = b\" }@2", ""},
    {"FUNCTION F\nx := \"http://a\" // c", "F | 15:{ || x := \"http://a\"  }@2", ""},
    {"FUNCTION F\nx := {1, 2}", "F | 15:{ || x := {1, 2} }@2", ""},
    {"FUNCTION F\n{|| Foo()}", "F | 15:{|| Foo()}@2", ""},
    // continuation lines
    {"FUNCTION F\nTotal := a + ;\nb", "F | 15:{ || Total := a + b }@3", ""},
    {"FUNCTION F\nTotal := a + ;\n// between\n\n b + ;\nc", "F | 15:{ || Total := a + b + c }@6", ""},
    {"FUNCTION F\nx := \"a;b\" + ;\n\"c\"", "F | 15:{ || x := \"a;b\" + \"c\" }@3", ""},
    {"FUNCTION F\nx := 1 + ;", "F | 15:{ || x := 1 +  }@3", ""},
    // control statements
    {"FUNCTION F\nIF a > 1\nELSEIF a < 0\nELSE\nENDIF",
     "F | 1:{ || a > 1 }@2 | 2:{ || a < 0 }@3 | 3:@4 | 4:@5", ""},
    {"FUNCTION F\nif(a)\nendif // done", "F | 1:{ || (a) }@2 | 4:@3", ""},
    {"FUNCTION F\nDO CASE\n// first\nCASE a == 1\nCASE a == 2\nOTHERWISE\nENDCASE",
     "F | 1:{ || a == 1 }@4 | 2:{ || a == 2 }@5 | 3:@6 | 4:@7", ""},
    {"FUNCTION F\nDO CASE\nOTHERWISE", "F | 0:@2 | 3:@3", "Syntax Error: DO CASE"},
    {"FUNCTION F\nDO WHILE i < 3\nLOOP\nEXIT\nENDDO", "F | 8:{ ||  i < 3 }@2 | 7:@3 | 6:@4 | 9:@5", ""},
    {"FUNCTION F\nWHILE(ok)\nNEXT i", "F | 8:{ || (ok) }@2 | 9:@3", ""},
    {"FUNCTION F\nRETURN", "F | 10:{ || NIL }@2", ""},
    // FOR forms
    {"FUNCTION F\nFOR i := 1 TO 10", "F | 15:{ || I:=1-1 }@2 | 8:{ || (I:=I+1) <= 10 }@2", ""},
    {"FUNCTION F\nFOR i := 1 TO 10 STEP 2", "F | 15:{ || I:=1-2 }@2 | 8:{ || (I:=I+2) <= 10 }@2", ""},
    {"FUNCTION F\nFOR n := 10 DOWNTO 1", "F | 15:{ || N:=10+1 }@2 | 8:{ || (N:=N+-1) >= 1 }@2", ""},
    {"FUNCTION F\nFOR n := 10 DOWNTO 0 STEP -2", "F | 15:{ || N:=10+2 }@2 | 8:{ || (N:=N+-2) >= 0 }@2", ""},
    {"FOR i = 1 UPTO 3", "", "FUNCTION Missing"},
    {"FUNCTION F\nfor i = 1 upto 3", "F | 15:{ || I:=1-1 }@2 | 8:{ || (I:=I+1) <= 3 }@2", ""},
    {"FUNCTION F\nFOR i := nTOT TO 5", "F | 15:{ || I:=NTOT-1 }@2 | 8:{ || (I:=I+1) <= 5 }@2", ""},
    {"FUNCTION F\nFOR i := 1 TO Len(\"to step\")",
     "F | 15:{ || I:=1-1 }@2 | 8:{ || (I:=I+1) <= LEN(\"to step\") }@2", ""},
    {"FUNCTION F\nFOR i IN a", "F | 0:@2", "Syntax Error: FOR i IN a"},
    // keywords are whole words
    {"FUNCTION F\nFORNITORE := 1\nCASELLA := 2\nNEXTREC := 3\nIFX := 1\nRETURNED := 4\nEXITO := 5",
     "F | 15:{ || FORNITORE := 1 }@2 | 15:{ || CASELLA := 2 }@3 | 15:{ || NEXTREC := 3 }@4 | 15:{ || IFX := 1 }@5 | "
     "15:{ || RETURNED := 4 }@6 | 15:{ || EXITO := 5 }@7",
     ""},
    {"FUNCTION F\nLOCALE := 1", "F | 15:{ || LOCALE := 1 }@2", ""},
};

}  // namespace

TEST(Compiler, SourceTextsToLineTables) {
    for (const Case& c : kCases) {
        // The error is read right after each compile, since it holds only the latest compile's
        // text; streaming the source makes a failing case name itself.
        EXPECT_EQ(compiled(c.source), c.table) << c.source;
        EXPECT_EQ(GetVOSError(), c.error) << c.source;
    }
}

TEST(Compiler, LongPhysicalLinesWrapAndCountAsSeveral) {
    std::string longCall = "x := Foo(" + std::string(300, '1') + ")";
    std::string src = "FUNCTION F\n" + longCall + "\nRETURN 7";
    std::string t = compiled(src);
    EXPECT_NE(t.find("10:{ ||  7 }@5"), std::string::npos) << t;
    std::string words = "x := a";
    while (words.size() < 300) words += " + a";
    t = compiled("FUNCTION F\n" + words + "\nRETURN 7");
    EXPECT_NE(t.find("10:{ ||  7 }@4"), std::string::npos) << t;
}

TEST(Compiler, ErrorTextIsClearedByTheNextCompile) {
    // A failing compile sets FUNCTION Missing; the next successful compile must leave the error
    // empty rather than keep it.
    VOSCompile("nothing here");
    EXPECT_EQ(GetVOSError(), "FUNCTION Missing");
    VOSCompile("FUNCTION F\nRETURN 1");
    EXPECT_EQ(GetVOSError(), "");
}

// A headerless source compiles to this fixed text, the same one returned on overflow below.
TEST(Compiler, EmptyTableForMissingHeader) { EXPECT_EQ(VOSCompile("RETURN 1"), "A    0"); }

TEST(Compiler, ObjectCodeThatCannotHoldALineIsAnError) {
    std::string src = "FUNCTION Huge\n";
    // Each physical line is 216 characters and ends in ;, so all 600 join with the final 1 into
    // one logical line of over 120,000 characters.
    for (int i = 0; i < 600; ++i) src += "x := x + \"" + std::string(200, 'a') + "\" + ;\n";
    src += "1";
    // On overflow the compile returns the same text as for a missing header but sets its own
    // error.
    EXPECT_TRUE(VOSCompile(src) == "A    0");
    EXPECT_EQ(GetVOSError(), "Object code overflow");
}
