/*
 * Checks the runtime's value type Usual: the kind and type letter each constructor gives, strings
 * and arrays sharing their storage, symbols folded to upper case, and the comparison and
 * arithmetic operators. The comparison test switches SET_EXACT for each case and leaves it off at
 * the end. The last test installs an error block and puts the previous one back before it asserts
 * anything.
 */
#include <gtest/gtest.h>

#include "platform/runtime/runtime.h"

using namespace rt;

TEST(Usual, KindsAndValTypes) {
    // Each case pairs a value with the kind it must report and the letter valType returns for it.
    struct Case {
        Usual v;
        Kind kind;
        char type;
    };
    Case cases[] = {
        {Usual(), Kind::Nil, 'U'},
        {Usual(42), Kind::Integer, 'N'},
        {Usual(1.5), Kind::Float, 'N'},
        {Usual::date(2451545), Kind::Date, 'D'},
        {Usual("abc"), Kind::String, 'C'},
        {Usual(true), Kind::Logic, 'L'},
        {Usual(Array{}), Kind::Array, 'A'},
        {Usual(Symbol("name")), Kind::Symbol, '#'},
        {Usual(makeBlock([](Args) { return Usual(); })), Kind::Codeblock, 'B'},
        {Usual::pointer(nullptr), Kind::Pointer, 'P'},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.v.kind(), c.kind);
        EXPECT_EQ(valType(c.v), c.type);
    }
    // The kind numbers are the wire tags.
    EXPECT_EQ(int(Kind::Array), 5);
    EXPECT_EQ(int(Kind::Symbol), 10);
    EXPECT_EQ(int(Kind::Pointer), 18);
}

TEST(Usual, StringsAreBinarySafeAndShared) {
    // The bytes include an embedded NUL and a high byte, so any C-string handling would cut the
    // value below 4 bytes.
    std::string bytes("a\0b\xff", 4);
    Usual s(bytes);
    EXPECT_EQ(s.str().size(), 4u);
    EXPECT_EQ(s.str(), bytes);
    Usual copy = s;
    EXPECT_EQ(copy.str().data(), s.str().data());  // one buffer
    // An empty literal still yields a string kind, not nil.
    Usual empty("");
    EXPECT_TRUE(empty.isString());
    EXPECT_TRUE(empty.str().empty());
}

TEST(Usual, ArraysAreReferences) {
    Array a{Usual(1), Usual(2)};
    Usual u(a);
    // Taking the Array out of a Usual gives a handle to the same storage, so pushing onto b grows
    // a from 2 elements to 3.
    Array b = u.array();
    b.push_back(Usual(3));
    EXPECT_EQ(a.size(), 3u);
    EXPECT_TRUE(b.sameAs(a));
    // nullArray() still reports an array kind, with zero elements.
    Usual nul = Usual::nullArray();
    EXPECT_TRUE(nul.isArray());
    EXPECT_EQ(nul.array().size(), 0u);
}

TEST(Usual, SymbolsAreInternedUpperCase) {
    Symbol a("customer"), b("CUSTOMER"), c("Customer");
    // All three spellings fold to one upper-case name, so they compare equal.
    EXPECT_EQ(a, b);
    EXPECT_EQ(b, c);
    EXPECT_EQ(a.name(), "CUSTOMER");
    EXPECT_NE(Symbol("x"), Symbol("y"));
    // Only a-z change: high bytes stay as they are.
    EXPECT_EQ(Symbol("\xe0x").name(), "\xe0X");
}

TEST(Ops, ComparisonsFollowExact) {
    struct Case {
        const char* a;
        const char* b;
        bool exactOff;
        bool exactOn;
    };
    // With exact off, a left string that starts with the whole right string is equal: "ABC" = "AB"
    // and "ABC" = "" hold, but "AB" = "ABC" does not. With exact on, the cases shown differ only
    // in trailing blanks, so "AB  " = "AB" holds both ways.
    Case cases[] = {
        {"ABC", "AB", true, false},
        {"AB", "ABC", false, false},
        {"ABC", "", true, false},
        {"AB  ", "AB", true, true},
        {"AB", "AB  ", false, true},
        {"", "", true, true},
    };
    for (auto& c : cases) {
        Set(SET_EXACT, Usual(false));
        EXPECT_EQ(opEqual(Usual(c.a), Usual(c.b)).asLogic(), c.exactOff) << c.a << "=" << c.b;
        Set(SET_EXACT, Usual(true));
        EXPECT_EQ(opEqual(Usual(c.a), Usual(c.b)).asLogic(), c.exactOn) << c.a << "=" << c.b << " exact";
        // "==" never depends on the setting.
        EXPECT_EQ(opExactEqual(Usual(c.a), Usual(c.b)).asLogic(), std::string(c.a) == c.b);
    }
    // Ordering uses the same prefix rule with exact off: "ABC" >= "AB" holds because the two count
    // as equal, while "ABC" > "AB" does not.
    Set(SET_EXACT, Usual(false));
    EXPECT_TRUE(opGreaterEqual(Usual("ABC"), Usual("AB")).asLogic());
    EXPECT_FALSE(opGreater(Usual("ABC"), Usual("AB")).asLogic());
    EXPECT_TRUE(opLess(Usual("AB"), Usual("ABC")).asLogic());
}

TEST(Ops, Arithmetic) {
    EXPECT_EQ(opAdd(Usual(2), Usual(3)).asInt(), 5);
    // 2147483647 + 1 leaves the 32-bit range, so the result is a float worth 2147483648.0 rather
    // than a wrapped integer.
    EXPECT_TRUE(opAdd(Usual(2147483647), Usual(1)).isFloat());  // overflow widens
    EXPECT_DOUBLE_EQ(opAdd(Usual(2147483647), Usual(1)).asDouble(), 2147483648.0);
    EXPECT_EQ(opDiv(Usual(6), Usual(2)).asInt(), 3);
    // Integer division that does not come out even gives a float: 7 / 2 is 3.5.
    EXPECT_DOUBLE_EQ(opDiv(Usual(7), Usual(2)).asDouble(), 3.5);
    // String subtraction moves the left operand's trailing blanks to the end: "ab  " - "cd" gives
    // "abcd  ".
    EXPECT_EQ(opSub(Usual("ab  "), Usual("cd")).str(), "abcd  ");
    // A date minus a date is a day count (100 - 90 = 10), and a date plus a number is a date (100
    // + 5 = 105).
    EXPECT_EQ(opSub(Usual::date(100), Usual::date(90)).asInt(), 10);
    EXPECT_EQ(opAdd(Usual::date(100), Usual(5)).asDate(), 105);
    // The remainder keeps the dividend's sign: -7 mod 3 is -1.
    EXPECT_EQ(opMod(Usual(-7), Usual(3)).asInt(), -1);
    EXPECT_TRUE(opContains(Usual("B"), Usual("ABC")).asLogic());
    // An empty left operand is contained in nothing.
    EXPECT_FALSE(opContains(Usual(""), Usual("ABC")).asLogic());
    // The product's decimals are the sum of the operands' decimals, 1 + 2 = 3.
    EXPECT_EQ(opMul(Usual::flt(1.5, 0, 1), Usual::flt(2.25, 0, 2)).decimals(), 3);
}

TEST(Ops, MismatchRaisesThroughTheErrorBlock) {
    Usual seen;
    // The block takes one argument, the error object. It keeps that object in seen and returns 99.
    // ErrorBlock returns the block it replaces, so the old one can be restored.
    Usual prev = ErrorBlock(Usual(makeBlock([&](Args a) {
        seen = a[0];
        return Usual(99);
    }, 1)));
    Usual r = opAdd(Usual("a"), Usual(1));
    // The previous block goes back before any assertion, so a failure here cannot leave this block
    // installed for later tests.
    ErrorBlock(prev);
    EXPECT_EQ(r.asInt(), 99);  // the raise's result is the operation's value
    ASSERT_TRUE(seen.isObject());
    EXPECT_EQ(errGet(seen.objectRef(), "GENCODE").asInt(), EG_ARG);
    EXPECT_EQ(errGet(seen.objectRef(), "OPERATION").str(), "+");
}
