// One table of expression texts with the value and type each evaluates to.
#include "tests/platform/runtime/macro/macro_fixture.h"

using namespace rt;
using namespace macrotest;

namespace {

// One row of the table. Rows that give only text and expected value keep exact false, so they run
// with SET EXACT OFF.
struct ValueCase {
    const char* text;
    const char* expected;  // show() of the value: its ValType letter and its value
    bool exact = false;    // evaluated with SET EXACT ON
};

// The expected texts also fix the grammar. -2 ^ 2 is 4.00, so unary minus binds before the power,
// and 2147483647 + 1 widens rather than wrapping. With exact off, = is true when the right string
// is a prefix of the left ('abc' = 'ab'). With exact on, that same text is false, while trailing
// spaces still compare equal ('abc  ' = 'abc'). Powers and divisions that do not come out whole
// carry two decimals, as in 7 / 2 giving 3.50.
const ValueCase kValueCases[] = {
    // precedence and associativity
    {"1 + 2 * 3", "N:7"},
    {"(1 + 2) * 3", "N:9"},
    {"10 - 4 - 3", "N:3"},
    {"2 * 3 % 4", "N:2"},
    {"7 % 3 * 2", "N:2"},
    {"2 ** 3 ** 2", "N:64.00"},
    {"2 ^ 3 ^ 2", "N:64.00"},
    {"-2 ^ 2", "N:4.00"},
    {"2 ^ -1", "N:0.50"},
    {"- - 3", "N:3"},
    {"+5", "N:5"},
    {"1 + 2 = 3", "L:T"},
    {"1 < 2 = .T.", "L:T"},
    {".NOT. 1 = 2", "L:T"},
    {"!.F. .AND. .F.", "L:F"},
    {".T. .OR. .F. .AND. .F.", "L:T"},
    {"(.T. .OR. .F.) .AND. .F.", "L:F"},
    {"'a' + 'b' $ 'xaby'", "L:T"},
    {".T. == !.F.", "L:T"},
    {"'a' $ 'abc' == .NOT. 1 > 2", "L:T"},
    {"x := .F., y := !x .AND. .F., y", "L:F"},
    {"x := y := 4, x + y", "N:8"},
    {"1 + 2 * 3 ** 2 - 4 / 2 < 18 .AND. 10 - 2 * 3 + 1 = 5", "L:T"},
    {"1 < 2 .AND. 3 > 4 .OR. 5 * 2 - 1 == 9 .AND. .NOT. 'a' + 'b' $ 'xy'", "L:T"},
    {"2 * 3 + 4 * 5 - 6 / 3 * 2", "N:22"},
    {"(1, 2, 3)", "N:3"},
    // short-circuit and lazy IIF
    {".F. .AND. NOSUCHFUNCTION()", "L:F"},
    {".T. .OR. 1 / 0 > 1", "L:T"},
    {".F. .and. .T. .or. .T.", "L:T"},
    {"IIF(.T., 1, 1 / 0)", "N:1"},
    {"IF(.F., NOSUCHVARIABLE, 'else')", "C:else"},
    {"iif(1 > 2, 'a', IIF(2 > 1, 'b', 'c'))", "C:b"},
    {"IIF(.T., , 1)", "U:NIL"},
    // strings, with SET EXACT off and on
    {"'abc' = 'ab'", "L:T"},
    {"'ab' = 'abc'", "L:F"},
    {"'abc' = ''", "L:T"},
    {"'abc' == 'ab'", "L:F"},
    {"'abc  ' == 'abc'", "L:F"},
    {"'abc' != 'ab'", "L:F"},
    {"'abc' # 'abd'", "L:T"},
    {"'abc' <> 'abc'", "L:F"},
    {"'abc' = 'ab'", "L:F", true},
    {"'abc  ' = 'abc'", "L:T", true},
    {"'abc' <> 'abc '", "L:F", true},
    {"'ab' < 'abc'", "L:T", true},
    {"'abc' $ 'xxabcxx'", "L:T"},
    {"'' $ 'abc'", "L:F"},
    {"'ab' + \"cd\" + [ef]", "C:abcdef"},
    {"'ab  ' - 'cd'", "C:abcd  "},
    {"{[a], ['b']}", "A:{C:a,C:'b'}"},
    {"\"it's\"", "C:it's"},
    // dates
    {"2024.01.31 + 1", "D:20240201"},
    {"1 + 2024.01.01", "D:20240102"},
    {"DTOS(2024.02.28 + 1)", "C:20240229"},
    {"2024.03.01 - 2024.02.01", "N:29"},
    {"2024.03.01 - 1", "D:20240229"},
    {"2024.01.01 > 2023.12.31", "L:T"},
    {"0000.00.00", "D:"},
    {"d := 2024.01.01, d++, d", "D:20240102"},
    // numbers
    {"7 / 2", "N:3.50"},
    {"6 / 3", "N:2"},
    {"1.5 + 1.25", "N:2.75"},
    {"3 * 1.5", "N:4.5"},
    {"0x1F + 1", "N:32"},
    {".5 + 1", "N:1.5"},
    {"-7 % 3", "N:-1"},
    {"2147483647 + 1", "N:2147483648"},
    {"x := 5, x++ + x", "N:11"},
    {"x := 5, ++x * 2", "N:12"},
    {"x := 1, x--, --x", "N:-1"},
    {"x := 5, x += 2, x *= 3, x -= 1, x /= 4, x", "N:5"},
    {"x := 10, x %= 4, x ^= 2", "N:4.00"},
    {"x := 2, x **= 3", "N:8.00"},
    {"s := 'ab', s += 'c', s", "C:abc"},
    // literals
    {".T.", "L:T"},
    {".y.", "L:T"},
    {".n.", "L:F"},
    {"NIL", "U:NIL"},
    {"nil == NIL", "L:T"},
    {"#customer", "#:CUSTOMER"},
    {"{|| 1}", "B"},
    // arrays and indexing
    {"{1, 'a', {2, 3}}", "A:{N:1,C:a,A:{N:2,N:3}}"},
    {"{1, 'a', {2, 3}}[3][2]", "N:3"},
    {"{1, 'a', {2, 3}}[3, 1]", "N:2"},
    {"{}", "A:{}"},
    {"{,}", "A:{U:NIL,U:NIL}"},
    {"{1,2}[1.9]", "N:1"},
    {"a := {1, 2, 3}, a[2] := 20, a", "A:{N:1,N:20,N:3}"},
    {"a := {1, {2}}, a[2][1] += 5, a[2, 1]", "N:7"},
    {"a := {10}, a[1]++, a[1]", "N:11"},
    {"LEN({1, 2, 3})", "N:3"},
    {"a := {}, b := a, LEN(b) == 0 .AND. a == b", "L:T"},
    // codeblocks, nested, with parameters as locals
    {"EVAL({|a, b| a * b}, 6, 7)", "N:42"},
    {"EVAL({||})", "U:NIL"},
    {"EVAL({ |a| a })", "U:NIL"},
    {"EVAL({|a| a := a + 1, a * 10}, 1)", "N:20"},
    {"EVAL(EVAL({|a| {|b| a + b}}, 10), 5)", "N:15"},
    {"EVAL({|a| EVAL({|| a := a * 2}), a}, 4)", "N:8"},
    {"c := EVAL({|n| {|| n := n + 1}}, 0), EVAL(c), EVAL(c)", "N:2"},
    {"EVAL(EVAL(EVAL({|a| {|b| {|c| a + b + c}}}, 1), 20), 300)", "N:321"},
    {"EVAL({|x, y| {x, y}}, 1)", "A:{N:1,U:NIL}"},
    {"EVAL(EVAL({|a| {|a| a * 2}}, 1), 5)", "N:10"},
    {"EVAL({|a| EVAL({|a| a}, 9) + a}, 1)", "N:10"},
    {"EVAL({|a, b| EVAL({|c| {a, b, c}}, 3)}, 1, 2)", "A:{N:1,N:2,N:3}"},
    {"{|x| x + 1}:Eval(41)", "N:42"},
    {"b := {|n| n * 2}, EVAL(b, 21)", "N:42"},
    {"EVAL({|MV1| MV1}, 'param')", "C:param"},
    // macros
    {"cExpr := '1 + 2', &cExpr * 2", "N:6"},
    {"n := 'NUM', NUM := 7, &n", "N:7"},
    {"&('1' + '+' + '1')", "N:2"},
    {"x := 'yy', &x := 5, yy", "N:5"},
    {"x := 'yy', yy := 1, &x += 2, yy", "N:3"},
    {"&('{|a| a * 3}'):Eval(3)", "N:9"},
    {"EVAL({|t| &t}, 'MV1 + 1')", "N:101"},
    {"Evaluate('2 * 21')", "N:42"},
    // memory variables
    {"MV1", "N:100"},
    {"M->MV1", "N:100"},
    {"MEMVAR->MV1 + 1", "N:101"},
    {"m->newvar := 3, NEWVAR", "N:3"},
    // fields of the stub work areas, through aliases
    {"NAME", "C:Rossi     "},
    {"CUSTOMER->ID", "N:7"},
    {"customer->id * 2", "N:14"},
    {"ORDERS->AMOUNT", "N:12.50"},
    {"2->AMOUNT", "N:12.50"},
    {"(2)->AMOUNT", "N:12.50"},
    {"(' orders ')->NAME", "C:Order A   "},
    {"FIELD->ID", "N:7"},
    {"_FIELD->CITY", "C:Milano    "},
    {"ORDERS->(ID + 1)", "N:501"},
    {"ORDERS->(ID) + ID", "N:507"},
    {"UPPER(NAME) + STR(ID, 10)", "C:ROSSI              7"},
    {"DTOS(BORN) + CITY", "C:19800215Milano    "},
    {"SUBSTR(CITY, 1, 3)", "C:Mil"},
    {"ID := 8, CUSTOMER->ID", "N:8"},
    {"ORDERS->AMOUNT += 1, ORDERS->AMOUNT", "N:13.50"},
    // objects
    {"P", "O:MACROPOINT"},
    {"P:X", "N:3"},
    {"P:X := 5, P:X", "N:5"},
    {"P:Y += 1, P:Y", "N:5"},
    {"P:X++, P:X", "N:4"},
    {"P:Sum(10)", "N:17"},
    {"P:DoubleX", "N:6"},
};

// Every row runs in the same test, so an assertion failure in one row does not hide the rows after
// it.
TEST_F(MacroFixture, ExpressionTableEvaluatesToItsValuesAndTypes) {
    for (const ValueCase& c : kValueCases) {
        // Rows depend on starting from the same state. 'P:X++, P:X' expects 4 even though an
        // earlier row set P:X to 5, and 'M->MV1' must still read 100.
        reset();
        // SET EXACT is set on every row, not only on exact ones, so an exact row cannot leave it
        // on for the next row.
        Set(SET_EXACT, Usual(c.exact));
        // The Outcome carries either the value or the raised error, so a row that raises is
        // reported rather than ending the loop.
        Outcome o = run(c.text);
        // On failure, the message gives the text together with the error's gencode and
        // DESCRIPTION.
        EXPECT_TRUE(o.ok) << c.text << " raised " << o.gencode() << " " << o.field("DESCRIPTION");
        // The value is compared only after success, which avoids a second, misleading failure for
        // the same row.
        if (o.ok) {
            EXPECT_EQ(show(o.value), c.expected) << c.text;
        }
    }
}

}  // namespace
