/*
 * Lists the runtime's standard functions as name and adapter pairs and registers them all under
 * kRuntimeModule. Each adapter is a captureless lambda that unpacks the Args span into the typed
 * function, reading missing positions as NIL through arg(). The registry calls
 * registerRuntimeFunctions once, before its first other function registration or lookup, so these
 * names take the by-name slot and a module that later registers one of them stays reachable only
 * through its own module. Two rows also supply a consuming form.
 */
#include "platform/runtime/stdfuncs.h"

#include "platform/runtime/callstack.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/settings.h"

namespace rt {
namespace {

// One table row: the upper-case name the function is called by, its normal body and an optional
// consuming body (see FunctionEntry).
struct Entry {
    const char* name;
    // A plain function pointer rather than NativeFn: converted to NativeFn at registration, its
    // target is this pointer, so registerFunction also fills the entry's direct pointer.
    Usual (*fn)(Args);
    // Null unless a row gives a third lambda; UPPER and LOWER give one that moves a[0] into
    // UpperMoved or LowerMoved, and with no arguments falls back to the NIL case of the normal
    // function.
    Usual (*consuming)(Args) = nullptr;
};

// Row order is registration order, which moduleFunctions reports. A name repeated here would be
// re-registered by the same module and replace the earlier row's body. Most adapters pass arg(a,
// n); ARRAYNEW, QOUT, QQOUT, CREATEINSTANCE, SEND and ASEND get the whole span, and EVAL passes
// the span after its first argument. BREAK declares -> Usual because its body has no return, and a
// lambda deduced as void could not convert to the row's pointer type. SET with a NIL second
// argument only reads, since Set ignores NIL.
const Entry kFunctions[] = {
    // strings
    {"ALLTRIM", [](Args a) { return AllTrim(arg(a, 0)); }},
    {"LTRIM", [](Args a) { return LTrim(arg(a, 0)); }},
    {"RTRIM", [](Args a) { return RTrim(arg(a, 0)); }},
    {"TRIM", [](Args a) { return Trim(arg(a, 0)); }},
    {"UPPER", [](Args a) { return Upper(arg(a, 0)); },
     [](Args a) { return a.empty() ? Upper(Usual()) : UpperMoved(std::move(a[0])); }},
    {"LOWER", [](Args a) { return Lower(arg(a, 0)); },
     [](Args a) { return a.empty() ? Lower(Usual()) : LowerMoved(std::move(a[0])); }},
    {"SUBSTR", [](Args a) { return SubStr(arg(a, 0), arg(a, 1), arg(a, 2)); }},
    {"LEFT", [](Args a) { return Left(arg(a, 0), arg(a, 1)); }},
    {"RIGHT", [](Args a) { return Right(arg(a, 0), arg(a, 1)); }},
    {"AT", [](Args a) { return At(arg(a, 0), arg(a, 1)); }},
    {"RAT", [](Args a) { return RAt(arg(a, 0), arg(a, 1)); }},
    {"LEN", [](Args a) { return Len(arg(a, 0)); }},
    {"REPLICATE", [](Args a) { return Replicate(arg(a, 0), arg(a, 1)); }},
    {"SPACE", [](Args a) { return Space(arg(a, 0)); }},
    {"PADR", [](Args a) { return PadR(arg(a, 0), arg(a, 1), arg(a, 2)); }},
    {"PADL", [](Args a) { return PadL(arg(a, 0), arg(a, 1), arg(a, 2)); }},
    {"PADC", [](Args a) { return PadC(arg(a, 0), arg(a, 1), arg(a, 2)); }},
    {"STRTRAN", [](Args a) { return StrTran(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4)); }},
    {"STUFF", [](Args a) { return Stuff(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)); }},
    {"CHR", [](Args a) { return Chr(arg(a, 0)); }},
    {"ASC", [](Args a) { return Asc(arg(a, 0)); }},
    {"ATC", [](Args a) { return AtC(arg(a, 0), arg(a, 1)); }},
    {"OCCURS", [](Args a) { return Occurs(arg(a, 0), arg(a, 1)); }},
    {"ISALPHA", [](Args a) { return IsAlpha(arg(a, 0)); }},
    {"ISDIGIT", [](Args a) { return IsDigit(arg(a, 0)); }},
    {"ISUPPER", [](Args a) { return IsUpper(arg(a, 0)); }},
    {"ISLOWER", [](Args a) { return IsLower(arg(a, 0)); }},
    {"CRYPT", [](Args a) { return Crypt(arg(a, 0), arg(a, 1)); }},
    {"DESCEND", [](Args a) { return Descend(arg(a, 0)); }},
    {"MEMOLINE", [](Args a) { return MemoLine(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4)); }},
    {"MLCOUNT", [](Args a) { return MLCount(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)); }},
    // numbers as text
    {"STR", [](Args a) { return Str(arg(a, 0), arg(a, 1), arg(a, 2)); }},
    {"NTRIM", [](Args a) { return NTrim(arg(a, 0)); }},
    {"STRZERO", [](Args a) { return StrZero(arg(a, 0), arg(a, 1), arg(a, 2)); }},
    {"VAL", [](Args a) { return Val(arg(a, 0)); }},
    {"TRANSFORM", [](Args a) { return Transform(arg(a, 0), arg(a, 1)); }},
    // conversions
    {"EMPTY", [](Args a) { return Usual(Empty(arg(a, 0))); }},
    {"VALTYPE", [](Args a) { return ValType(arg(a, 0)); }},
    {"ASSTRING", [](Args a) { return AsString(arg(a, 0)); }},
    {"ASSYMBOL", [](Args a) { return AsSymbol(arg(a, 0)); }},
    {"SYMBOL2STRING", [](Args a) { return Symbol2String(arg(a, 0)); }},
    {"STRING2SYMBOL", [](Args a) { return String2Symbol(arg(a, 0)); }},
    {"L2BIN", [](Args a) { return L2Bin(arg(a, 0)); }},
    {"BIN2L", [](Args a) { return Bin2L(arg(a, 0)); }},
    {"W2BIN", [](Args a) { return W2Bin(arg(a, 0)); }},
    {"BIN2W", [](Args a) { return Bin2W(arg(a, 0)); }},
    {"I2BIN", [](Args a) { return I2Bin(arg(a, 0)); }},
    {"BIN2I", [](Args a) { return Bin2I(arg(a, 0)); }},
    {"ASHEXSTRING", [](Args a) { return AsHexString(arg(a, 0)); }},
    // dates and times
    {"DATE", [](Args) { return Date(); }},
    {"TODAY", [](Args) { return Today(); }},
    {"DTOC", [](Args a) { return DToC(arg(a, 0)); }},
    {"CTOD", [](Args a) { return CToD(arg(a, 0)); }},
    {"DTOS", [](Args a) { return DToS(arg(a, 0)); }},
    {"STOD", [](Args a) { return SToD(arg(a, 0)); }},
    {"CONDATE", [](Args a) { return ConDate(arg(a, 0), arg(a, 1), arg(a, 2)); }},
    {"DAY", [](Args a) { return Day(arg(a, 0)); }},
    {"MONTH", [](Args a) { return Month(arg(a, 0)); }},
    {"YEAR", [](Args a) { return Year(arg(a, 0)); }},
    {"DOW", [](Args a) { return DoW(arg(a, 0)); }},
    {"CMONTH", [](Args a) { return CMonth(arg(a, 0)); }},
    {"CDOW", [](Args a) { return CDoW(arg(a, 0)); }},
    {"TIME", [](Args) { return Time(); }},
    {"SECONDS", [](Args) { return Seconds(); }},
    {"SECS", [](Args a) { return Secs(arg(a, 0)); }},
    {"TSTRING", [](Args a) { return TString(arg(a, 0)); }},
    {"ELAPTIME", [](Args a) { return ElapTime(arg(a, 0), arg(a, 1)); }},
    // numbers
    {"ROUND", [](Args a) { return Round(arg(a, 0), arg(a, 1)); }},
    {"INT", [](Args a) { return Int(arg(a, 0)); }},
    {"INTEGER", [](Args a) { return Integer(arg(a, 0)); }},
    {"ABS", [](Args a) { return Abs(arg(a, 0)); }},
    {"MOD", [](Args a) { return Mod(arg(a, 0), arg(a, 1)); }},
    {"MAX", [](Args a) { return Max(arg(a, 0), arg(a, 1)); }},
    {"MIN", [](Args a) { return Min(arg(a, 0), arg(a, 1)); }},
    {"LOG", [](Args a) { return Log(arg(a, 0)); }},
    {"LOG10", [](Args a) { return Log10(arg(a, 0)); }},
    {"EXP", [](Args a) { return Exp(arg(a, 0)); }},
    {"SQRT", [](Args a) { return Sqrt(arg(a, 0)); }},
    // arrays
    {"AADD", [](Args a) { return AAdd(arg(a, 0), arg(a, 1)); }},
    {"ASIZE", [](Args a) { return ASize(arg(a, 0), arg(a, 1)); }},
    {"ATAIL", [](Args a) { return ATail(arg(a, 0)); }},
    {"ALEN", [](Args a) { return ALen(arg(a, 0)); }},
    {"ACLONE", [](Args a) { return AClone(arg(a, 0)); }},
    {"ACOPY", [](Args a) { return ACopy(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4)); }},
    {"ADEL", [](Args a) { return ADel(arg(a, 0), arg(a, 1)); }},
    {"AINS", [](Args a) { return AIns(arg(a, 0), arg(a, 1)); }},
    {"ASCAN", [](Args a) { return AScan(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)); }},
    {"ASORT", [](Args a) { return ASort(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)); }},
    {"AEVAL", [](Args a) { return AEval(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)); }},
    {"AFILL", [](Args a) { return AFill(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)); }},
    {"ARRAYCREATE", [](Args a) { return ArrayCreate(arg(a, 0)); }},
    {"ARRAYNEW", [](Args a) { return ArrayNew(a); }},
    // type tests
    {"ISNIL", [](Args a) { return Usual(IsNil(arg(a, 0))); }},
    {"ISARRAY", [](Args a) { return Usual(IsArray(arg(a, 0))); }},
    {"ISSTRING", [](Args a) { return Usual(IsString(arg(a, 0))); }},
    {"ISNUMERIC", [](Args a) { return Usual(IsNumeric(arg(a, 0))); }},
    {"ISLOGIC", [](Args a) { return Usual(IsLogic(arg(a, 0))); }},
    {"ISDATE", [](Args a) { return Usual(IsDate(arg(a, 0))); }},
    {"ISOBJECT", [](Args a) { return Usual(IsObject(arg(a, 0))); }},
    {"ISSYMBOL", [](Args a) { return Usual(IsSymbol(arg(a, 0))); }},
    // Default(@var, value) changes its first argument.
    {"DEFAULT",
     [](Args a) {
         // Passes a[0] itself rather than arg()'s const reference, so Default can change it and
         // the caller copies it back to the variable passed by reference; with no arguments
         // nothing is done.
         if (!a.empty()) Default(a[0], arg(a, 1));
         // The answer is always NIL.
         return Usual();
     }},
    // the console
    {"QOUT", [](Args a) { return QOut(a); }},
    {"QQOUT", [](Args a) { return QQOut(a); }},
    // objects
    {"CREATEINSTANCE", [](Args a) { return CreateInstanceByName(a); }},
    {"SEND", [](Args a) { return SendByName(a); }},
    {"IVARGET", [](Args a) { return IVarGetByName(arg(a, 0), arg(a, 1)); }},
    {"IVARPUT", [](Args a) { return IVarPutByName(arg(a, 0), arg(a, 1), arg(a, 2)); }},
    {"CLASSNAME", [](Args a) { return ClassNameOf(arg(a, 0)); }},
    {"ISINSTANCEOF", [](Args a) { return IsInstanceOfByName(arg(a, 0), arg(a, 1)); }},
    {"ISMETHOD", [](Args a) { return IsMethodByName(arg(a, 0), arg(a, 1)); }},
    {"ASEND", [](Args a) { return ASendByName(a); }},
    // the run
    {"PROCNAME", [](Args a) { return Usual(ProcName(int(arg(a, 0).toInt64()))); }},
    {"PROCLINE", [](Args a) { return Usual(int32_t(ProcLine(int(arg(a, 0).toInt64())))); }},
    {"ERRORBLOCK", [](Args a) { return arg(a, 0).isNil() ? ErrorBlock() : ErrorBlock(arg(a, 0)); }},
    {"EVAL", [](Args a) { return a.empty() ? Eval(Usual()) : Eval(a[0], a.subspan(1)); }},
    {"BREAK", [](Args a) -> Usual { Break(arg(a, 0)); }},
    {"GETAPPOBJECT", [](Args) { return GetAppObject(); }},
    {"SET", [](Args a) { return Set(int(arg(a, 0).toInt64()), arg(a, 1)); }},
    // settings
    {"SETEXACT", [](Args a) { return SetExact(arg(a, 0)); }},
    {"SETDELETED", [](Args a) { return SetDeleted(arg(a, 0)); }},
    {"SETDATEFORMAT", [](Args a) { return SetDateFormat(arg(a, 0)); }},
    {"SETCENTURY", [](Args a) { return SetCentury(arg(a, 0)); }},
    {"SETEPOCH", [](Args a) { return SetEpoch(arg(a, 0)); }},
    {"SETDECIMAL", [](Args a) { return SetDecimal(arg(a, 0)); }},
    {"SETFIXED", [](Args a) { return SetFixed(arg(a, 0)); }},
    {"SETDIGIT", [](Args a) { return SetDigit(arg(a, 0)); }},
    {"SETAMPM", [](Args a) { return SetAmPm(arg(a, 0)); }},
    {"SETTIMESEP", [](Args a) { return SetTimeSep(arg(a, 0)); }},
    {"SETDECIMALSEP", [](Args a) { return SetDecimalSep(arg(a, 0)); }},
    {"SETTHOUSANDSEP", [](Args a) { return SetThousandSep(arg(a, 0)); }},
    {"SETAMEXT", [](Args a) { return SetAmExt(arg(a, 0)); }},
    {"SETPMEXT", [](Args a) { return SetPmExt(arg(a, 0)); }},
    {"GETDATEFORMAT", [](Args) { return GetDateFormat(); }},
    {"GETTIMESEP", [](Args) { return GetTimeSep(); }},
    {"GETAMEXT", [](Args) { return GetAmExt(); }},
    {"GETPMEXT", [](Args) { return GetPmExt(); }},
};

}  // namespace

// Reached from the registry's ensureRuntimeFunctions, where the thread's flag lets each nested
// registerFunction pass the one-time check; rows register in table order, each with its consuming
// pointer or null.
void registerRuntimeFunctions() {
    for (const Entry& e : kFunctions) registerFunction(kRuntimeModule, e.name, e.fn, e.consuming);
}

}  // namespace rt
