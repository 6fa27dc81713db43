// Malformed texts with the error each raises, and the errors that evaluation raises.
#include "platform/runtime/macro/expression_nodes.h"
#include "tests/platform/runtime/macro/macro_fixture.h"

using namespace rt;
using namespace macrotest;

namespace {

// One malformed text, the generic code it must raise, and a fragment that must appear in the
// error's Description.
struct ErrorCase {
    std::string text;
    int gencode;
    std::string description;  // contained in the error's Description
};

// Several texts are built by loops at run time, such as 300 nested parentheses or 300 block
// parameters, so the table is returned by a function. Columns count from 1 and can point one past
// the text: "1 +" reports end of text at column 4. Nesting 300 levels deep raises EG_COMPLEXITY
// rather than EG_SYNTAX. kMacroMaxText+1 spaces is refused for its length even though it holds
// nothing.
std::vector<ErrorCase> compileErrorCases() {
    std::vector<ErrorCase> c = {
        {"", EG_SYNTAX, "Syntax error: empty expression at column 1"},
        {"   ", EG_SYNTAX, "empty expression"},
        {"1 +", EG_SYNTAX, "Syntax error: unexpected end of text at column 4"},
        {"(1 + 2", EG_SYNTAX, "expected ) but found end of text at column 7"},
        {"1 + * 2", EG_SYNTAX, "unexpected * at column 5"},
        {"1 2", EG_SYNTAX, "unexpected number at column 3"},
        {"'abc", EG_SYNTAX, "unterminated string at column 1"},
        {"x + [abc", EG_SYNTAX, "unterminated string at column 5"},
        {"\"a' + 1", EG_SYNTAX, "unterminated string"},
        {"a[1", EG_SYNTAX, "expected ] but found end of text"},
        {"{1, 2", EG_SYNTAX, "expected } but found end of text"},
        {"{|a| a", EG_SYNTAX, "expected } but found end of text"},
        {"{|a, a| a}", EG_SYNTAX, "duplicate parameter A at column 6"},
        {"{|1| 1}", EG_SYNTAX, "unexpected number at column 3"},
        {"{|a a| a}", EG_SYNTAX, "expected | but found name"},
        {"{|| 1,, 2}", EG_SYNTAX, "unexpected , at column 7"},
        {"(1,)", EG_SYNTAX, "unexpected ) at column 4"},
        {"()", EG_SYNTAX, "unexpected ) at column 2"},
        {"1 := 2", EG_SYNTAX, "invalid assignment target at column 1"},
        {"a + b := 3", EG_SYNTAX, "invalid assignment target"},
        {"F() := 3", EG_SYNTAX, "invalid assignment target"},
        {"5++", EG_SYNTAX, "++ needs a variable at column 2"},
        {"++5", EG_SYNTAX, "++ needs a variable at column 1"},
        {"--F()", EG_SYNTAX, "-- needs a variable"},
        {"IIF(.T., 1)", EG_SYNTAX, "IIF needs three arguments at column 1"},
        {"IF(.T., 1, 2, 3)", EG_SYNTAX, "IIF needs three arguments"},
        {"IIF(@x, 1, 2)", EG_SYNTAX, "IIF takes no references"},
        {"LEN(@1)", EG_SYNTAX, "a reference needs a variable at column 5"},
        {"LEN(@F())", EG_SYNTAX, "a reference needs a variable"},
        {"@x", EG_SYNTAX, "unexpected @ at column 1"},
        {"2024.13.01", EG_SYNTAX, "invalid date literal at column 1"},
        {"2023.02.29", EG_SYNTAX, "invalid date literal"},
        {"24.01.01", EG_SYNTAX, "invalid date literal"},
        {"2024.01.01.5", EG_SYNTAX, "invalid date literal"},
        {"12abc", EG_SYNTAX, "invalid number at column 1"},
        {"0x", EG_SYNTAX, "invalid number"},
        {"0xFG", EG_SYNTAX, "invalid number"},
        {std::string(400, '9'), EG_SYNTAX, "invalid number"},
        {"a . b", EG_SYNTAX, "unexpected \".\" at column 3"},
        {".AN.", EG_SYNTAX, "unexpected \".\""},
        {"#", EG_SYNTAX, "symbol name expected after \"#\""},
        {"x ~ y", EG_SYNTAX, "unexpected character at column 3"},
        {"x \xE8 y", EG_SYNTAX, "unexpected character"},
        {std::string("1 +\0 2", 6), EG_SYNTAX, "unexpected character at column 4"},
        {"a->", EG_SYNTAX, "expected ( but found end of text"},
        {"M->1", EG_SYNTAX, "unexpected number"},
        {"FIELD->(1)", EG_SYNTAX, "unexpected ("},
        {"1.5->X", EG_SYNTAX, "invalid work area number"},
        {"&", EG_SYNTAX, "unexpected end of text"},
        {"&5", EG_SYNTAX, "unexpected number"},
        {"a:", EG_SYNTAX, "unexpected end of text"},
        {"a:5", EG_SYNTAX, "unexpected number"},
        {"x := ", EG_SYNTAX, "unexpected end of text"},
        {"x = = y", EG_SYNTAX, "unexpected ="},
        {"{1 2}", EG_SYNTAX, "expected } but found number"},
        {")", EG_SYNTAX, "unexpected )"},
        // failures deep inside nested blocks, with lists of the outer ones still open
        {"F(1, {|a| {a, {|b| a + b * (2, 3 +", EG_SYNTAX, "unexpected end of text"},
        {"{|a| a .AND. {|b| G(b, @c, {1, 2 3})}", EG_SYNTAX, "expected } but found number"},
        // the limits
        {std::string(300, '(') + "1" + std::string(300, ')'), EG_COMPLEXITY, "Expression nested too deeply"},
        {[] { std::string s; for (int i = 0; i < 300; ++i) s += "- "; return s + "x"; }(), EG_COMPLEXITY,
         "Expression nested too deeply"},
        {"---x", EG_SYNTAX, "-- needs a variable at column 1"},
        {std::string(300, '!') + ".T.", EG_COMPLEXITY, "Expression nested too deeply"},
        {"a" + [] { std::string s; for (int i = 0; i < 300; ++i) s += "[1]"; return s; }(), EG_COMPLEXITY,
         "Expression nested too deeply"},
        {[] { std::string s = "x"; for (int i = 0; i < 300; ++i) s = "{|| " + s + "}"; return s; }(), EG_COMPLEXITY,
         "Expression nested too deeply"},
        {[] { std::string s; for (int i = 0; i < 300; ++i) s += "x := "; return s + "1"; }(), EG_COMPLEXITY,
         "Expression nested too deeply"},
        {std::string(kMacroMaxText + 1, ' '), EG_COMPLEXITY, "Expression text too long"},
        {[] { std::string s = "{|p0"; for (int i = 1; i < 300; ++i) s += ",p" + std::to_string(i); return s + "| 1}"; }(),
         EG_COMPLEXITY, "Too many codeblock parameters"},
    };
    // The NUL case keeps its embedded zero byte only because it is built with an explicit length
    // of 6.
    return c;
}

// For each text the test checks the generic code, the Description fragment, SUBSYSTEM "BASE",
// OPERATION equal to the text and SEVERITY ES_ERROR. It then checks that MacroCompile raises the
// same code and that MacroTryCompile reports it without raising.
TEST_F(MacroFixture, MalformedTextTableRaisesItsErrors) {
    for (const ErrorCase& c : compileErrorCases()) {
        // reset restores the tables and gives a fresh private frame, so every case starts from the
        // same state.
        reset();
        // Failure messages show at most 80 characters, because some texts run to hundreds or
        // thousands.
        std::string shown = c.text.substr(0, 80);
        Outcome o = run(c.text);
        EXPECT_FALSE(o.ok) << shown << " gave " << show(o.value);
        // The checks that follow read error fields, which only an error object has; a text that
        // wrongly succeeded has already been reported.
        if (o.ok) continue;
        EXPECT_EQ(o.gencode(), c.gencode) << shown;
        EXPECT_NE(o.field("DESCRIPTION").find(c.description), std::string::npos)
            << shown << ": " << o.field("DESCRIPTION");
        EXPECT_EQ(o.field("SUBSYSTEM"), "BASE") << shown;
        std::string operation = o.field("OPERATION");
        // For a text longer than kMacroMaxText, OPERATION only has to be a prefix of the text, so
        // the stored operation may be cut short.
        if (c.text.size() <= kMacroMaxText) {
            EXPECT_EQ(operation, c.text);
        } else {
            EXPECT_EQ(operation, c.text.substr(0, operation.size()));
        }
        EXPECT_EQ(errGet(o.value.objectRef(), "SEVERITY").asInt(), ES_ERROR) << shown;

        // MacroCompile raises the same; MacroTryCompile answers it without raising.
        Usual compiled;
        // Sequence answers false when an error broke out, and stores the error object in compiled.
        EXPECT_FALSE(Sequence([&] { MacroCompile(c.text); }, &compiled)) << shown;
        EXPECT_EQ(errGet(compiled.objectRef(), "GENCODE").asInt(), c.gencode) << shown;
        ObjectRef quiet;
        // MacroTryCompile answers nil and hands back the error through its out parameter instead
        // of raising it.
        EXPECT_TRUE(MacroTryCompile(c.text, &quiet).isNil()) << shown;
        EXPECT_EQ(errGet(quiet, "GENCODE").asInt(), c.gencode) << shown;
    }
}

// A text that compiles but fails while running, with the code and the OPERATION text it must give.
struct RuntimeErrorCase {
    const char* text;
    int gencode;
    const char* operation;
};

// OPERATION names the failing operator, function or variable. For an alias given by an expression
// it is that expression as written, such as "('NOALIAS')". For a macro that does not compile it is
// the expanded text, "1 +", not "&". Recursion through EVAL or through a self-expanding macro
// raises EG_COMPLEXITY.
const RuntimeErrorCase kRuntimeErrorCases[] = {
    {"1 + 'a'", EG_ARG, "+"},
    {"'a' * 2", EG_ARG, "*"},
    {"-'a'", EG_ARG, "-"},
    {"+'a'", EG_ARG, "+"},
    {".NOT. 1", EG_ARG, ".NOT."},
    {"1 < 'a'", EG_ARG, "<"},
    {"1 / 0", EG_ZERODIV, "/"},
    {"5 % 0", EG_ZERODIV, "%"},
    {"NOSUCHFUNC_XYZ(1)", EG_NOFUNC, "NOSUCHFUNC_XYZ"},
    {"UNDEFINED_VAR_XYZ", EG_NOVAR, "UNDEFINED_VAR_XYZ"},
    {"UNDEFINED_VAR_XYZ += 1", EG_NOVAR, "UNDEFINED_VAR_XYZ"},
    {"M->UNDEFINED_VAR_XYZ", EG_NOVAR, "UNDEFINED_VAR_XYZ"},
    {"{1, 2}[3]", EG_BOUND, "array access"},
    {"{1, 2}[0]", EG_BOUND, "array access"},
    {"{1, 2}[-1]", EG_BOUND, "array access"},
    {"{1, 2}['1']", EG_ARG, "array access"},
    {"5[1]", EG_ARG, "array access"},
    {"a := {1}, a[2] := 1", EG_BOUND, "array assign"},
    {"a := 'text', a[1] := 1", EG_ARG, "array assign"},
    {"NOALIAS->ID", EG_NOALIAS, "NOALIAS"},
    {"NOALIAS->(ID)", EG_NOALIAS, "NOALIAS"},
    {"('NOALIAS')->ID", EG_NOALIAS, "('NOALIAS')"},
    {"(0)->ID", EG_NOALIAS, "(0)"},
    {"(.T.)->ID", EG_ARG, "->"},
    {"CUSTOMER->NOFIELD", EG_NOVAR, "CUSTOMER->NOFIELD"},
    {"9->ID", EG_NOVAR, "9->ID"},
    {"FIELD->MV1", EG_NOVAR, "FIELD->MV1"},
    {"FIELD->NOFIELD := 1", EG_NOVAR, "FIELD->NOFIELD"},
    {"IIF(1, 2, 3)", EG_ARG, "IIF"},
    {"1 .AND. .T.", EG_ARG, ".AND."},
    {".T. .AND. 1", EG_ARG, ".AND."},
    {".F. .OR. 'x'", EG_ARG, ".OR."},
    {"x := 5, &x", EG_ARG, "&"},
    {"&('1 +')", EG_SYNTAX, "1 +"},
    {"x := '1', &x := 2", EG_SYNTAX, "1"},
    {"NIL:Foo()", EG_NOMETHOD, "FOO"},
    {"P:NoSuchMethod()", EG_NOMETHOD, "NOSUCHMETHOD"},
    {"P:NoSuchVar", EG_NOVARMETHOD, "NOSUCHVAR"},
    {"x := 1, x:Prop := 2", EG_NOVARMETHOD, "PROP"},
    {"{|| 1}:NotEval()", EG_NOMETHOD, "NOTEVAL"},
    {"EVAL(5)", EG_ARG, "EVAL"},
    {"s := 'a', s++", EG_ARG, "+"},
    // recursion through blocks and macros ends with an error, not a stack overflow
    {"b := {|| EVAL(b)}, EVAL(b)", EG_COMPLEXITY, "{|| EVAL(b)}"},
    {"x := '&x', &x", EG_COMPLEXITY, "{|| &x }"},
    {"x := '&x', &x := 1", EG_COMPLEXITY, "&"},
};

// Each case runs after reset, and a failure prints the Description so the raised error can be
// seen.
TEST_F(MacroFixture, EvaluationErrorTableRaisesItsErrors) {
    for (const RuntimeErrorCase& c : kRuntimeErrorCases) {
        reset();
        Outcome o = run(c.text);
        EXPECT_FALSE(o.ok) << c.text << " gave " << show(o.value);
        if (o.ok) continue;
        EXPECT_EQ(o.gencode(), c.gencode) << c.text << ": " << o.field("DESCRIPTION");
        EXPECT_EQ(o.field("OPERATION"), c.operation) << c.text;
    }
}

// When the error block returns a value, the failing operation yields it and evaluation goes on. A
// failed compile yields the substitute itself. A failed element of an array literal becomes the
// substitute while the other elements are kept. An undefined variable's substitute goes on into
// the + with 'x' and gives "substitutex".
TEST_F(MacroFixture, AnErrorBlockThatReturnsGivesItsValueToTheFailingOperation) {
    // ErrorBlock answers the block it replaces. MacroFixture's TearDown does not restore the error
    // block, so this test puts the previous one back itself.
    Usual prev = ErrorBlock(Usual(makeBlock([](Args) { return Usual("substitute"); }, 1)));
    EXPECT_EQ(show(MacroCompile("1 +")), "C:substitute");
    EXPECT_EQ(show(MacroEval("(1 +")), "C:substitute");
    EXPECT_EQ(show(MacroEval("{1 / 0, 2}")), "A:{C:substitute,N:2}");
    EXPECT_EQ(show(MacroEval("NOVAR_XYZ + 'x'")), "C:substitutex");
    EXPECT_EQ(show(MacroEval("{1}[5]")), "C:substitute");
    EXPECT_EQ(show(MacroEval("IIF(5, 1, 2)")), "C:substitute");
    ErrorBlock(prev);
}

// MacroTryCompile never calls the error block, so calls stays 0. Its error out parameter can be
// omitted, and when given, the error holds the code and the text as OPERATION. A successful
// compile gives a block that Eval runs as usual.
TEST_F(MacroFixture, TryCompileReportsWithoutCallingTheErrorBlock) {
    int calls = 0;
    Usual prev = ErrorBlock(Usual(makeBlock([&](Args) { ++calls; return Usual(); }, 1)));
    ObjectRef err;
    EXPECT_TRUE(MacroTryCompile("1 +", &err).isNil());
    EXPECT_TRUE(MacroTryCompile(")").isNil());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(errGet(err, "GENCODE").asInt(), EG_SYNTAX);
    EXPECT_EQ(errGet(err, "OPERATION").string(), "1 +");
    Usual ok = MacroTryCompile("{|a| a + 1}");
    EXPECT_EQ(show(Eval(ok, {Usual(1)})), "N:2");
    ErrorBlock(prev);
}

// concatTooLong answers true when the combined length is over the limit: 3+2=5 is not over 5,
// while 3+3=6 is. A number as the right operand answers false. With subChecked, the left operand's
// trailing blank moves to the end: "ab " and "cd" give "abcd ".
TEST_F(MacroFixture, ConcatenationHasALimit) {
    EXPECT_FALSE(macro::concatTooLong(Usual("abc"), Usual("de"), 5));
    EXPECT_TRUE(macro::concatTooLong(Usual("abc"), Usual("def"), 5));
    EXPECT_FALSE(macro::concatTooLong(Usual("abc"), Usual(12345), 5));
    EXPECT_EQ(show(macro::addChecked(Usual("ab"), Usual("cd"))), "C:abcd");
    EXPECT_EQ(show(macro::subChecked(Usual("ab "), Usual("cd"))), "C:abcd ");
}

}  // namespace
