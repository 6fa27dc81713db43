/*
 * Sends commands for the driver's RDD space object to the current connection, each as {#NAME,
 * args...} through toSpace, either as a method call or as a property read. Replies go through
 * __GetResponse, which turns an empty reply into a zero-like value of the expected type before
 * each function checks the type of what came back. ZorSyncEnvSettings pushes a fixed list of
 * runtime SET values as number/value pairs. ZorDbModify consumes the one-shot value that
 * ZORCDX_ModifyEncrypted holds.
 */
#include "zorcdx/extensions/space_commands.h"

#include "platform/runtime/settings.h"
#include "zor40/objects/remote_invoke.h"
#include "zorcdx/cache/record_cache.h"
#include "zorcdx/driver/state.h"
#include "zorcdx/remote/server_connection.h"

namespace zorcdx {
namespace {

constexpr uint32_t kMethodCall = 1;
constexpr uint32_t kPropertyRead = 2;

rt::Usual spaceSym(const char* name) { return rt::Usual(rt::Symbol(name)); }

// Always the current connection (__GetConnection with null) and the object id that __GetRddSpace
// answers.
rt::Array toSpace(const rt::Array& command, uint32_t kind) {
    zor40::ConnHandle conn = __GetConnection(nullptr);
    return zor40::remoteObjectInvoke(conn, __GetRddSpace(), command, kind);
}

// The runtime's collation and international settings as the server names them.
rt::Usual modeSymbol(const rt::Usual& mode) {
    long long n = mode.isNumeric() ? mode.toInt64() : 0;
    // Any mode other than 1 or 2, including a non-numeric one, is named CLIPPER.
    return spaceSym(n == 1 ? "WINDOWS" : n == 2 ? "BINARY" : "CLIPPER");
}

enum class Kind { Logic, Number, Text, Mode };

// Each SET value is coerced to its declared kind, so a missing or wrongly typed setting still
// sends FALSE, 0 or "".
rt::Usual settingValue(int number, Kind kind) {
    rt::Usual v = rt::Set(number);
    switch (kind) {
        case Kind::Logic: return rt::Usual(v.isLogic() && v.asLogic());
        case Kind::Number: return rt::Usual(int32_t(v.isNumeric() ? v.toInt64() : 0));
        case Kind::Text: return rt::Usual(v.isString() ? v.string() : std::string());
        case Kind::Mode: return modeSymbol(v);
    }
    return v;
}

}  // namespace

rt::Usual __GetResponse(const rt::Array& reply, ResponseType type) {
    // Only the first reply element counts; the defaults apply only to an empty reply.
    if (!reply.empty()) return reply.at(0);
    switch (type) {
        case ResponseType::Number: return rt::Usual(0);
        case ResponseType::Logic: return rt::Usual(false);
        case ResponseType::Text: return rt::Usual("");
        case ResponseType::Array: return rt::Usual(rt::Array());
    }
    return rt::Usual();
}

int64_t ZorDbCompare(const std::string& a, const rt::Usual& fieldsA, const std::string& b, const rt::Usual& fieldsB) {
    rt::Usual r = __GetResponse(toSpace({spaceSym("DBCOMPARE"), rt::Usual(a), fieldsA, rt::Usual(b), fieldsB}, kMethodCall),
                                ResponseType::Number);
    // A non-numeric answer counts as 0, the same as an empty reply.
    return r.isNumeric() ? r.toInt64() : 0;
}

bool ZorDbMakeOrders(const std::string& table, const rt::Usual& orders, const std::string& bag) {
    rt::Usual r = __GetResponse(toSpace({spaceSym("DBMAKEINDEXES"), rt::Usual(table), orders, rt::Usual(bag)}, kMethodCall),
                                ResponseType::Logic);
    return r.isLogic() && r.asLogic();
}

bool ZorDbModify(const std::string& table, const rt::Usual& structure, const std::string& text) {
    // The last argument takes the kept modify value, which clears it, so every value is sent with
    // at most one modify.
    rt::Array command{spaceSym("DBMODIFY"), rt::Usual(table), structure, rt::Usual(text),
                      rt::Usual(rt::Set(rt::SET_ANSI).asLogic()), ZORCDX_ModifyEncrypted(rt::Usual())};
    rt::Usual r = __GetResponse(toSpace(command, kMethodCall), ResponseType::Logic);
    return r.isLogic() && r.asLogic();
}

rt::Usual ZORCDX_ModifyEncrypted(const rt::Usual& value) {
    // A non-NIL argument stores the value and returns it; NIL returns the stored value and empties
    // it, so a second NIL call answers NIL.
    rt::Usual& kept = driver().modifyValue;
    if (!value.isNil()) {
        kept = value;
        return value;
    }
    rt::Usual taken = kept;
    kept = rt::Usual();
    return taken;
}

bool ZorUpdateTable(const std::string& a, const std::string& b, const std::string& c, const rt::Usual& mode) {
    rt::Array reply =
        toSpace({spaceSym("DBUPDATETABLE"), rt::Usual(a), rt::Usual(b), rt::Usual(c), rt::Usual(driver().cDefaultRdd), mode},
                kMethodCall);
    // A call that brought no answer updated nothing that the client knows of.
    if (reply.empty() || !(reply.at(0).isLogic() && reply.at(0).asLogic())) return false;
    // Only a confirmed update drops the shared cache entries of the table named by the first
    // argument.
    _Zor_ZapSharedCache(rt::Symbol(a));
    return true;
}

rt::Usual ZorSetDefault(const rt::Usual& value) {
    rt::Array command{spaceSym("SETDEFAULT")};
    // Without an argument, the command carries no value.
    if (!value.isNil()) command.push_back(value);
    return __GetResponse(toSpace(command, kMethodCall), ResponseType::Logic);
}

std::string ZorGetRddSpaceLastError() {
    rt::Usual r = __GetResponse(toSpace({spaceSym("GETLASTERROR1")}, kPropertyRead), ResponseType::Text);
    return r.isString() ? r.string() : std::string();
}

rt::Array environmentPairs() {
    // Collation and international mode are sent as symbols, not as numbers.
    static constexpr std::pair<int, Kind> kSettings[] = {
        {rt::SET_EXACT, Kind::Logic},      {rt::SET_FIXED, Kind::Logic},     {rt::SET_DECIMALS, Kind::Number},
        {rt::SET_LOCKTRIES, Kind::Number}, {rt::SET_DATEFORMAT, Kind::Text}, {rt::SET_EPOCH, Kind::Number},
        {rt::SET_DEFAULT, Kind::Text},     {rt::SET_EXCLUSIVE, Kind::Logic}, {rt::SET_SOFTSEEK, Kind::Logic},
        {rt::SET_UNIQUE, Kind::Logic},     {rt::SET_DELETED, Kind::Logic},   {rt::SET_DIGITS, Kind::Number},
        {rt::SET_HPLOCKING, Kind::Logic},  {rt::SET_ANSI, Kind::Logic},      {rt::SET_COLLATION, Kind::Mode},
        {rt::SET_INTL, Kind::Mode},
    };
    rt::Array pairs;
    for (const auto& [number, kind] : kSettings)
        pairs.push_back(rt::Usual(rt::Array{rt::Usual(number), settingValue(number, kind)}));
    return pairs;
}

rt::Array ZorSyncEnvSettings() { return toSpace({spaceSym("SET"), rt::Usual(environmentPairs())}, kMethodCall); }

int64_t ZorGetRddAffectedRecords() {
    rt::Usual r = __GetResponse(toSpace({spaceSym("RECORDSAFFECTEDCOUNT")}, kPropertyRead), ResponseType::Number);
    return r.isNumeric() ? r.toInt64() : 0;
}

int64_t zorGetLastInsertRecno() {
    rt::Usual r = __GetResponse(toSpace({spaceSym("LASTINSERTRECNO")}, kPropertyRead), ResponseType::Number);
    // Only whole numbers pass; 3.5 or a non-number answers -1, while an empty reply becomes 0
    // through __GetResponse.
    return r.isInteger() || (r.isFloat() && r.asDouble() == double(r.toInt64())) ? r.toInt64() : -1;
}

rt::Usual ZorDbGetStruct(const std::string& table) {
    return __GetResponse(toSpace({spaceSym("GETTABLESTRUCT"), rt::Usual(table)}, kMethodCall), ResponseType::Array);
}

}  // namespace zorcdx
