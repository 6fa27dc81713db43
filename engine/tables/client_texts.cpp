#include "engine/tables/client_texts.h"

#include <unordered_map>

#include "engine/net/protocol.h"
#include "engine/tables/session_tables.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/error.h"
#include "platform/runtime/macro.h"

namespace engine {
namespace {

struct AllowedFunction {
    const char* name;
    size_t maxArgs;  // a read-only form: the arguments past it would set something
};

// The allow-list: the functions a client's text may call. Pure functions of
// strings, numbers, dates and logic, and reads of the selected area's record,
// as keys and filters use them. Nothing that touches files, processes, memory
// variables, classes, settings, other areas, or evaluates text or blocks.
constexpr AllowedFunction kAllowedFunctions[] = {
    // strings
    {"UPPER", 1}, {"LOWER", 1}, {"SUBSTR", 3}, {"LEFT", 2}, {"RIGHT", 2}, {"TRIM", 1}, {"RTRIM", 1},
    {"LTRIM", 1}, {"ALLTRIM", 1}, {"PADL", 3}, {"PADR", 3}, {"PADC", 3}, {"AT", 2}, {"RAT", 2}, {"ATC", 2},
    {"STUFF", 4}, {"STRTRAN", 5}, {"SPACE", 1}, {"REPLICATE", 2}, {"LEN", 1}, {"ASC", 1}, {"CHR", 1},
    {"OCCURS", 2}, {"ISALPHA", 1}, {"ISDIGIT", 1}, {"ISUPPER", 1}, {"ISLOWER", 1}, {"DESCEND", 1},
    {"TRANSFORM", 2}, {"STR", 3}, {"STRZERO", 3}, {"NTRIM", 1}, {"VAL", 1},
    // numbers
    {"ABS", 1}, {"INT", 1}, {"ROUND", 2}, {"MIN", 2}, {"MAX", 2}, {"MOD", 2}, {"SQRT", 1}, {"EXP", 1},
    {"LOG", 1}, {"LOG10", 1},
    // dates and times
    {"DATE", 0}, {"TODAY", 0}, {"TIME", 0}, {"SECONDS", 0}, {"DTOS", 1}, {"STOD", 1}, {"DTOC", 1}, {"CTOD", 1},
    {"YEAR", 1}, {"MONTH", 1}, {"DAY", 1}, {"DOW", 1}, {"CDOW", 1}, {"CMONTH", 1}, {"CONDATE", 3},
    // logic and types
    {"EMPTY", 1}, {"VALTYPE", 1}, {"ISNIL", 1}, {"ISNUMERIC", 1}, {"ISSTRING", 1}, {"ISDATE", 1},
    {"ISLOGIC", 1},
    // the selected area's record and orders, read only
    {"DELETED", 0}, {"RECNO", 0}, {"RECCOUNT", 0}, {"LASTREC", 0}, {"BOF", 0}, {"EOF", 0}, {"FOUND", 0},
    {"FIELDGET", 1}, {"_FG", 1}, {"FIELDPOS", 1}, {"FIELDNAME", 1}, {"FCOUNT", 0}, {"DBINFO", 1},
    {"DBRECORDINFO", 2}, {"DBFIELDINFO", 2}, {"DBORDERINFO", 3}, {"ORDKEY", 2}, {"ORDFOR", 2}, {"ORDNAME", 2},
    {"ORDNUMBER", 2}, {"ORDKEYNO", 2}, {"ORDKEYCOUNT", 2}, {"ORDKEYVAL", 0},
};

const std::unordered_map<uint32_t, size_t>& allowedFunctions() {
    static const auto* table = [] {
        auto* t = new std::unordered_map<uint32_t, size_t>;
        for (const AllowedFunction& f : kAllowedFunctions) t->emplace(rt::Symbol(f.name).id(), f.maxArgs);
        return t;
    }();
    return *table;
}

bool clientFunctionAllowed(rt::Symbol name, size_t argCount) {
    const auto& table = allowedFunctions();
    auto it = table.find(name.id());
    return it != table.end() && argCount <= it->second;
}

// The allow-list applied to one text: the session's own areas, and the one the
// text is compiled for (selected).
class SessionConfinement final : public rt::MacroConfinement {
public:
    explicit SessionConfinement(uint64_t session) : session_(session), selected_(rdd::currentAreaNumber()) {}
    bool allowsCall(rt::Symbol name, size_t argCount) const override { return clientFunctionAllowed(name, argCount); }
    bool allowsName(rt::Symbol name) const override {
        return rdd::usedArea(selected_) && rdd::FieldPos(name.str()) != 0;
    }
    int areaOfAlias(rt::Symbol alias) const override {
        if (uint32_t area = sessionAreaByAlias(session_, alias.str())) return int(area);
        // The engine's own alias of the area the text runs in.
        rdd::AreaState* st = rdd::usedArea(selected_);
        return st && st->wa.symAlias == alias ? int(selected_) : 0;
    }
    bool allowsArea(int area) const override {
        return area > 0 && (uint32_t(area) == selected_ || sessionHoldsArea(session_, uint32_t(area)));
    }

private:
    uint64_t session_;
    uint32_t selected_;
};

rt::Usual compileOrRefuse(const CallContext& ctx, std::string_view text, rt::Symbol method) {
    SessionConfinement confinement(ctx.sessionId());
    rt::ObjectRef error;
    std::string refused;
    rt::Usual block = rt::MacroCompileConfined(text, confinement, &error, &refused);
    if (block.isBlock()) return block;
    if (!refused.empty()) {
        ctx.log("a client text was refused: " + refused + " is not allowed (" + method.str() + ")");
        throw ServerError(proto::kErrBadArgument, refused + " is not allowed in a client's expression", method, {},
                          text);
    }
    std::string why = error ? rt::errGet(error, "DESCRIPTION").string() : std::string();
    throw ServerError(proto::kErrBadArgument, "The expression cannot be compiled" + (why.empty() ? "" : ": " + why),
                      method, {}, text);
}

}  // namespace

rt::Usual compileClientText(const CallContext& ctx, std::string_view text, rt::Symbol method) {
    return compileOrRefuse(ctx, text, method);
}

void checkClientText(const CallContext& ctx, std::string_view text, rt::Symbol method) {
    compileOrRefuse(ctx, text, method);
}

}  // namespace engine
