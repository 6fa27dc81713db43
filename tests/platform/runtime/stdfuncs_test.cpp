// Numbers, conversions, type tests, settings and the registration by name.
#include "tests/platform/runtime/fresh_settings.h"

using namespace rt;

namespace {

// Adds nothing to FreshSettings; it only gives these tests a suite of their own.
class StandardFunctions : public FreshSettings {};

TEST_F(StandardFunctions, NumericFunctions) {
    Set(SET_DECIMALS, Usual(2));
    // With SET_DECIMALS at 2, Str shows an integer in 10 columns and a float with decimals in 10 +
    // 1 + decimals columns. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. 1.005
    // gives 1.01 even though its binary value lies just under it. A negative place count rounds to
    // tens and hundreds: 1250 gives 1300. Int cuts toward zero. Abs of INT32_MIN gives 2147483648,
    // which fills all 10 columns. Mod takes the divisor's sign: -7 mod 3 = 2. Mod by 0 answers the
    // dividend. Sqrt of a negative gives 0, and Log(0) overflows to asterisks.
    const TextCase cases[] = {
        {Round(Usual::flt(2.5, 0, 1), Usual(0)), "         3"},
        {Round(Usual::flt(-2.5, 0, 1), Usual(0)), "        -3"},
        {Round(Usual::flt(1.005, 0, 3), Usual(2)), "         1.01"},
        {Round(Usual::flt(3.14159, 0, 5), Usual(3)), "         3.142"},
        {Round(Usual::flt(1234.5, 0, 1), Usual(-2)), "      1200"},
        {Round(Usual(1250), Usual(-2)), "      1300"},
        {Round(Usual(5), Usual(2)), "         5.00"},
        {Int(Usual::flt(-3.7, 0, 1)), "        -3"},
        {Int(Usual::flt(3.7, 0, 1)), "         3"},
        {Abs(Usual(-4)), "         4"},
        {Abs(Usual::flt(-1.25, 0, 2)), "         1.25"},
        {Abs(Usual(INT32_MIN)), "2147483648"},
        {Mod(Usual(-7), Usual(3)), "         2"},
        {Mod(Usual(7), Usual(-3)), "        -2"},
        {Mod(Usual(7), Usual(3)), "         1"},
        {Mod(Usual(7), Usual(0)), "         7"},
        {Mod(Usual::flt(-7.5, 0, 1), Usual(2)), "         0.5"},
        {Max(Usual(3), Usual::flt(3.5, 0, 1)), "         3.5"},
        {Min(Usual(3), Usual::flt(3.5, 0, 1)), "         3"},
        {Sqrt(Usual(16)), "         4.00"},
        {Sqrt(Usual(-4)), "         0.00"},
        {Exp(Usual(0)), "         1.00"},
        {Log(Usual::flt(2.718281828459045, 0, 15)), "         1.00"},
        {Log(Usual(0)), "*************"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Str(c.result).str(), c.expected);
    // Rounding to 0 places answers an integer.
    EXPECT_TRUE(Round(Usual::flt(2.5, 0, 1), Usual(0)).isInteger());
    // Int keeps 3e10 as a float because the value lies outside the 32-bit range.
    EXPECT_TRUE(Int(Usual::flt(3e10, 0, 0)).isFloat());
    EXPECT_EQ(Max(ymd(2024, 1, 1), ymd(2023, 1, 1)).asDate(), ymd(2024, 1, 1).asDate());
    EXPECT_EQ(Min(Usual("b"), Usual("a")).str(), "a");
    // After catchErrors with -1, each failing call below answers -1 instead of its result.
    catchErrors(Usual(-1));
    // Max of a number and a string raises an argument error, and so does Sqrt of a numeric string,
    // which is not converted.
    EXPECT_EQ(Max(Usual(1), Usual("a")).asInt(), -1);
    EXPECT_EQ(lastGencode(), EG_ARG);
    EXPECT_EQ(Sqrt(Usual("4")).asInt(), -1);
}

TEST_F(StandardFunctions, AsStringAndSymbols) {
    struct Case {
        Usual v;
        const char* text;
    };
    // An integer shows as in Str. Dates use the default MM/DD/YYYY form, and a symbol shows
    // upper-cased. A block shows the source text given as makeBlock's third argument.
    const Case cases[] = {
        {Usual("abc"), "abc"},
        {Usual(12), "        12"},
        {Usual::flt(1.5, 0, 1), "         1.5"},
        {ymd(2024, 3, 5), "03/05/2024"},
        {Usual(true), ".T."},
        {Usual(false), ".F."},
        {kNil, "NIL"},
        {Usual(Symbol("name")), "NAME"},
        {Usual(makeBlock([](Args) { return Usual(); }, 0, "{|| 1 }")), "{|| 1 }"},
    };
    for (const Case& c : cases) EXPECT_EQ(AsString(c.v).str(), c.text);
    // Only the prefix is compared: an array shows its element count in four digits and then an
    // address, which changes from run to run.
    EXPECT_EQ(AsString(Usual(Array{Usual(1), Usual(2), Usual(3)})).str().substr(0, 9), "{[0003]0x");
    EXPECT_EQ(AsString(Usual(makeError())).str().substr(0, 4), "{(0x");
    // An object with its own AsString answers it.
    ClassBuilder("STRINGLYTEST").method("AsString", [](Object&, Args) { return Usual("mine"); });
    // An object whose class defines AsString answers its own text.
    EXPECT_EQ(AsString(CreateInstance(Symbol("STRINGLYTEST"))).str(), "mine");

    EXPECT_EQ(AsSymbol(Usual("abc")).asSymbol(), Symbol("ABC"));
    EXPECT_EQ(AsSymbol(Usual(Symbol("x"))).asSymbol(), Symbol("X"));
    // NIL converts to the empty symbol.
    EXPECT_TRUE(AsSymbol(kNil).asSymbol().empty());
    EXPECT_EQ(Symbol2String(Usual(Symbol("rddserver2"))).str(), "RDDSERVER2");
    EXPECT_EQ(String2Symbol(Usual("skipfrom")).asSymbol(), Symbol("SKIPFROM"));
}

TEST_F(StandardFunctions, BinaryFormsAndHex) {
    struct Case {
        Usual bytes;
        std::string expected;
    };
    // L2Bin writes four bytes with the low byte first, so 0x01020304 becomes 04 03 02 01 and -2
    // becomes FE FF FF FF in two's complement. W2Bin and I2Bin write two bytes the same way.
    const Case cases[] = {
        {L2Bin(Usual(0x01020304)), std::string("\x04\x03\x02\x01", 4)},
        {L2Bin(Usual(-2)), std::string("\xFE\xFF\xFF\xFF", 4)},
        {W2Bin(Usual(0xABCD)), std::string("\xCD\xAB", 2)},
        {I2Bin(Usual(-2)), std::string("\xFE\xFF", 2)},
        {W2Bin(Usual(0)), std::string("\0\0", 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bytes.string(), c.expected);
    EXPECT_EQ(Bin2L(Usual(std::string("\xFE\xFF\xFF\xFF", 4))).asInt(), -2);
    EXPECT_EQ(Bin2L(Usual(std::string("\x04\x03", 2))).asInt(), 0x0304);  // missing bytes count as 0
    // The same two bytes read as 65534 unsigned by Bin2W and as -2 signed by Bin2I.
    EXPECT_EQ(Bin2W(Usual(std::string("\xFE\xFF", 2))).asInt(), 65534);
    EXPECT_EQ(Bin2I(Usual(std::string("\xFE\xFF", 2))).asInt(), -2);
    EXPECT_EQ(Bin2L(Usual("")).asInt(), 0);

    // hex32 always gives eight upper-case digits, zero-padded on the left.
    EXPECT_EQ(hex32(0xABCDEF01u), "ABCDEF01");
    EXPECT_EQ(hex32(15), "0000000F");
    EXPECT_EQ(hexByte(0x0A), "0A");
    EXPECT_EQ(hexBytes(std::string("\x00\xff\x10", 3)), "00FF10");
    EXPECT_EQ(AsHexString(Usual(255)).str(), "000000FF");
    // A number is shown as its 32-bit two's complement, so -1 gives eight F digits. A string gives
    // two hex digits per byte, so "AZ" gives 41 and 5A.
    EXPECT_EQ(AsHexString(Usual(-1)).str(), "FFFFFFFF");
    EXPECT_EQ(AsHexString(Usual("AZ")).str(), "415A");
    std::string back;
    EXPECT_TRUE(bytesFromHex("00fF10", back));
    EXPECT_EQ(back, std::string("\x00\xff\x10", 3));
    // An odd digit count, or any non-hex digit, makes bytesFromHex answer false.
    EXPECT_FALSE(bytesFromHex("0", back));
    EXPECT_FALSE(bytesFromHex("0G", back));
}

TEST_F(StandardFunctions, EmptyValTypeAndTypeTests) {
    struct Case {
        Usual v;
        bool empty;
        const char* type;
    };
    // A string holding only spaces, tabs, CR and LF counts as empty. So do date 0, a float 0.0, an
    // empty array, the empty symbol and a null pointer. An array holding one NIL does not, and
    // neither does an error object or a block.
    const Case cases[] = {
        {kNil, true, "U"},
        {Usual(0), true, "N"},
        {Usual::flt(0.0, 0, 2), true, "N"},
        {Usual(1), false, "N"},
        {Usual(""), true, "C"},
        {Usual(" \t\r\n"), true, "C"},
        {Usual(" x "), false, "C"},
        {Usual::date(0), true, "D"},
        {ymd(2024, 1, 1), false, "D"},
        {Usual(false), true, "L"},
        {Usual(true), false, "L"},
        {Usual(Array{}), true, "A"},
        {Usual(Array{kNil}), false, "A"},
        {Usual(Symbol()), true, "#"},
        {Usual(Symbol("A")), false, "#"},
        {Usual::pointer(nullptr), true, "P"},
        {Usual(makeError()), false, "O"},
        {Usual(makeBlock([](Args) { return Usual(); })), false, "B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Empty(c.v), c.empty) << c.type;
        EXPECT_EQ(ValType(c.v).str(), c.type);
    }
    EXPECT_TRUE(IsNil(kNil));
    EXPECT_TRUE(IsArray(Usual(Array{})));
    EXPECT_TRUE(IsString(Usual("")));
    EXPECT_TRUE(IsNumeric(Usual::flt(1.0, 0, 0)));
    EXPECT_TRUE(IsLogic(Usual(false)));
    EXPECT_TRUE(IsDate(Usual::date(0)));
    EXPECT_TRUE(IsObject(Usual(makeError())));
    EXPECT_TRUE(IsSymbol(Usual(Symbol("s"))));
    // A numeric string is still a string.
    EXPECT_FALSE(IsNumeric(Usual("1")));
}

TEST_F(StandardFunctions, SettingFunctionsAnswerTheOldValue) {
    // Each Set function answers the value in force before the call; the first answers here are the
    // fixture's starting values.
    EXPECT_EQ(SetDecimal(Usual(4)).asInt(), 2);
    EXPECT_EQ(setDecimals(), 4);
    EXPECT_EQ(SetDigit(Usual(12)).asInt(), 10);
    EXPECT_EQ(SetEpoch(Usual(1950)).asInt(), 1900);
    EXPECT_FALSE(SetFixed(Usual(true)).asLogic());
    EXPECT_FALSE(SetDeleted(Usual(true)).asLogic());
    EXPECT_TRUE(setDeleted());
    EXPECT_FALSE(SetAmPm(Usual(true)).asLogic());
    EXPECT_EQ(SetTimeSep(Usual(".")).str(), ":");
    EXPECT_EQ(GetTimeSep().str(), ".");
    EXPECT_EQ(SetDecimalSep(Usual(",")).str(), ".");
    EXPECT_EQ(SetThousandSep(Usual(".")).str(), ",");
    EXPECT_EQ(SetDateFormat(Usual("dd/mm/yy")).str(), "MM/DD/YYYY");
    // The date format is stored upper-cased, while the PM text at 369 keeps its case.
    EXPECT_EQ(GetDateFormat().str(), "DD/MM/YY");
    EXPECT_FALSE(SetCentury().asLogic());
    EXPECT_EQ(GetAmExt().str(), "AM");
    EXPECT_EQ(SetPmExt(Usual("pm")).str(), "PM");
    EXPECT_EQ(GetPmExt().str(), "pm");
    // -3 is clamped to 0; the answer is the 4 set at 352.
    EXPECT_EQ(SetDecimal(Usual(-3)).asInt(), 4);
    EXPECT_EQ(setDecimals(), 0);  // clamped
    catchErrors();
    // A string for a logic setting raises an argument error and leaves SetExact false.
    SetExact(Usual("yes"));
    EXPECT_EQ(lastGencode(), EG_ARG);
    EXPECT_FALSE(setExact());
}

TEST_F(StandardFunctions, RegisteredByNameInTheRuntimeModule) {
    // Each name must resolve to an entry whose module is RUNTIME.
    const char* names[] = {
        "ALLTRIM", "LTRIM", "RTRIM", "TRIM", "UPPER", "LOWER", "SUBSTR", "LEFT", "RIGHT", "AT", "RAT", "LEN",
        "REPLICATE", "SPACE", "PADR", "PADL", "PADC", "STRTRAN", "STUFF", "VAL", "STR", "NTRIM", "STRZERO",
        "TRANSFORM", "MEMOLINE", "MLCOUNT", "CHR", "ASC", "EMPTY", "VALTYPE", "ASSTRING", "ASSYMBOL",
        "SYMBOL2STRING", "STRING2SYMBOL", "L2BIN", "BIN2L", "W2BIN", "BIN2W", "I2BIN", "BIN2I", "ASHEXSTRING",
        "DATE", "TODAY", "DTOC", "CTOD", "DTOS", "STOD", "CONDATE", "DAY", "MONTH", "YEAR", "DOW", "CMONTH",
        "CDOW", "TIME", "SECONDS", "SECS", "TSTRING", "ROUND", "INT", "ABS", "MOD", "MAX", "MIN", "LOG", "EXP",
        "SQRT", "AADD", "ASIZE", "ATAIL", "ACLONE", "ACOPY", "ADEL", "AINS", "ASCAN", "ASORT", "AEVAL",
        "ARRAYCREATE", "AFILL", "ARRAYNEW", "ISNIL", "ISARRAY", "ISSTRING", "ISNUMERIC", "ISLOGIC", "ISDATE",
        "ISOBJECT", "ISSYMBOL", "DEFAULT", "PROCNAME", "PROCLINE", "ERRORBLOCK", "EVAL", "BREAK",
        "GETAPPOBJECT", "SET", "SETEXACT", "SETDELETED", "SETDATEFORMAT", "SETCENTURY", "SETEPOCH",
        "SETDECIMAL", "SETFIXED", "SETDIGIT", "SETAMPM", "SETTIMESEP", "SETDECIMALSEP", "SETTHOUSANDSEP",
    };
    for (const char* n : names) {
        const FunctionEntry* e = findFunction(Symbol(n));
        ASSERT_NE(e, nullptr) << n;
        EXPECT_EQ(e->module, "RUNTIME") << n;
    }
    EXPECT_EQ(CallFunction("Upper", {Usual("abc")}).str(), "ABC");
    // Start 0 reads as 1, as it does for SubStr, so this gives "abc".
    EXPECT_EQ(CallFunction("SUBSTR", {Usual("abcdef"), Usual(0), Usual(3)}).str(), "abc");
    EXPECT_EQ(CallFunction("TRANSFORM", {Usual(1234), Usual("9,999")}).str(), "1,234");
    std::vector<Usual> dims = {Usual(2), Usual(2)};
    // A std::vector can stand for the argument array. Dimensions 2, 2 give an outer array of two
    // elements.
    EXPECT_EQ(CallFunction(Symbol("ARRAYNEW"), dims).array().size(), 2u);

    // A later module's copy of a runtime name stays behind the runtime's.
    registerFunction("SomeDeliverable", "Upper", [](Args) { return Usual("theirs"); });
    // The runtime's UPPER was registered first, so it keeps answering.
    EXPECT_EQ(CallFunction("UPPER", {Usual("x")}).str(), "X");
}

TEST_F(StandardFunctions, ByReferenceEvalBreakAndTheCallStack) {
    Usual args[2] = {Usual(), Usual(5)};
    CallFunction(Symbol("DEFAULT"), args);
    // DEFAULT writes its second argument into the first only when the first is NIL: the NIL
    // becomes 5, while kept[0] stays 1.
    EXPECT_EQ(args[0].asInt(), 5);
    Usual kept[2] = {Usual(1), Usual(5)};
    CallFunction(Symbol("DEFAULT"), kept);
    EXPECT_EQ(kept[0].asInt(), 1);

    Usual add(makeBlock([](Args a) { return opAdd(arg(a, 0), arg(a, 1)); }, 2));
    // EVAL passes the rest of its arguments to the block, which gives 2 + 3 = 5.
    EXPECT_EQ(CallFunction("EVAL", {add, Usual(2), Usual(3)}).asInt(), 5);

    Usual recovered;
    // BREAK unwinds to the Sequence with its argument as the recovered value, rather than an error
    // object.
    EXPECT_FALSE(Sequence([] { CallFunction("BREAK", {Usual("out")}); }, &recovered));
    EXPECT_EQ(recovered.str(), "out");

    // Both frames stay pushed while in scope. PROCNAME with no argument names the innermost, level
    // 1 is the next one out, and PROCLINE reports that frame's line, 10.
    CallFrame outer("OUTERPROC", 10);
    CallFrame inner("INNERPROC", 20);
    EXPECT_EQ(CallFunction("PROCNAME", {}).str(), "INNERPROC");
    EXPECT_EQ(CallFunction("PROCNAME", {Usual(1)}).str(), "OUTERPROC");
    EXPECT_EQ(CallFunction("PROCLINE", {Usual(1)}).asInt(), 10);

    Usual mine(makeBlock([](Args) { return Usual(0); }, 1));
    Usual previous = CallFunction("ERRORBLOCK", {mine});
    EXPECT_EQ(CallFunction("ERRORBLOCK", {}).identity(), mine.identity());
    ErrorBlock(previous);

    // SET with only the setting's number reads it; a second argument writes it.
    EXPECT_EQ(CallFunction("SET", {Usual(int32_t(SET_EXACT))}).asLogic(), false);
    CallFunction("SET", {Usual(int32_t(SET_EXACT)), Usual(true)});
    EXPECT_TRUE(setExact());
    EXPECT_TRUE(CallFunction("GETAPPOBJECT", {}).isNil());
}

TEST_F(StandardFunctions, ErrorsFromByNameCallsReachTheErrorBlock) {
    catchErrors(Usual("fallback"));
    // The failing call answers the catch value, and its error names UPPER as the operation.
    EXPECT_EQ(CallFunction("UPPER", {Usual(5)}).str(), "fallback");
    EXPECT_EQ(lastGencode(), EG_ARG);
    EXPECT_EQ(errGet(lastError.objectRef(), "OPERATION").str(), "UPPER");
    // With the default block the error breaks out to the sequence.
    ErrorBlock(savedBlock);
    Usual recovered;
    // Once the saved default block is back, the error breaks out to the Sequence with the error
    // object.
    EXPECT_FALSE(Sequence([] { CallFunction("DTOC", {Usual("not a date")}); }, &recovered));
    EXPECT_EQ(errGet(recovered.objectRef(), "GENCODE").asInt(), EG_ARG);
}

}  // namespace
