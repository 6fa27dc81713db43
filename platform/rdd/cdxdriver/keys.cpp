// "_DBFCDX": key values. Keys and FOR conditions are evaluated through the
// area's EvalBlock (the area selected, fields read through its GetValue) and
// turned into the tree's bytes by the key type the expression's value has.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/cdxdriver/layer.h"
#include "platform/rdd/core/driver_error.h"
#include "platform/runtime/error.h"

namespace rdd::cdxdrv {
namespace {

// A key that cannot be had: the error went through the error block already.
class KeyFailed : public std::runtime_error {
public:
    KeyFailed() : std::runtime_error("key evaluation failed") {}
};

// Runs the block through the area's own EvalBlock slot, so any layer above is honoured, then takes
// its value from the result item. A failure throws KeyFailed, so callers such as currentKey and
// currentForOk never return a half-made result.
rt::Usual evaluate(WorkArea* a, const rt::Usual& block) {
    if (dispatch<Slot::EvalBlock>(a, block) != SUCCESS) throw KeyFailed();
    return resultItem(a);
}

}  // namespace

// Strings, numbers, dates and logicals are the only key types; any other value, NIL included,
// gives nullopt.
std::optional<cdx::KeyType> keyTypeOf(const rt::Usual& value) {
    if (value.isString()) return cdx::KeyType::Character;
    if (value.isNumeric()) return cdx::KeyType::Numeric;
    if (value.isDate()) return cdx::KeyType::Date;
    if (value.isLogic()) return cdx::KeyType::Logical;
    return std::nullopt;
}

std::optional<std::string> encodeKey(cdx::KeyType type, uint16_t keyLength, const rt::Usual& value, bool partial) {
    switch (type) {
        case cdx::KeyType::Character: {
            if (!value.isString()) return std::nullopt;
            std::string_view text = value.str();
            // A partial key is cut to the key length but not padded, so a seek value "AB" stays
            // two bytes and matches by prefix in orderCompare.
            if (partial) return std::string(text.substr(0, keyLength));
            return cdx::encodeCharacter(text, keyLength);
        }
        case cdx::KeyType::Numeric:
            if (!value.isNumeric()) return std::nullopt;
            return cdx::encodeNumber(value.asDouble());
        case cdx::KeyType::Date:
            if (!value.isDate()) return std::nullopt;
            return cdx::encodeDate(value.asDate());
        case cdx::KeyType::Logical:
            if (!value.isLogic()) return std::nullopt;
            return cdx::encodeLogical(value.asLogic());
    }
    return std::nullopt;
}

// Character values skip encodeKey and fill `out` in place. They are cut to keyLength and padded
// with kPadCharacter, so key length 5 turns "ABCDEFG" into "ABCDE" and "AB" into "AB" plus three
// pads. Other types swap in encodeKey's result and leave `out` unchanged on failure.
bool encodeKeyInto(cdx::KeyType type, uint16_t keyLength, const rt::Usual& value, std::string& out) {
    if (type == cdx::KeyType::Character && value.isString()) {
        std::string_view text = value.str().substr(0, keyLength);
        out.assign(text);
        out.resize(keyLength, char(cdx::layout::kPadCharacter));
        return true;
    }
    std::optional<std::string> key = encodeKey(type, keyLength, value, false);
    if (key) out.swap(*key);
    return key.has_value();
}

std::optional<std::string> valueKey(const Order& order, const rt::Usual& value, bool partial) {
    return encodeKey(order.type, order.tag->keyLength(), value, partial);
}

rt::Usual keyValue(const Order& order, const std::string& key) {
    switch (order.type) {
        case cdx::KeyType::Character: return rt::Usual(key);
        case cdx::KeyType::Numeric: return rt::Usual(cdx::decodeNumber(key));
        case cdx::KeyType::Date: return rt::Usual::date(cdx::decodeDate(key));
        // A logical key reads as true only when its bytes are exactly "T".
        case cdx::KeyType::Logical: return rt::Usual(key == "T");
    }
    return rt::Usual();
}

std::string currentKey(WorkArea* a, const Order& order) {
    rt::Usual value = evaluate(a, order.keyBlock);
    std::optional<std::string> key = valueKey(order, value, false);
    // The mismatch goes through the area's error handling first. KeyFailed is thrown whatever the
    // error block answers.
    if (!key) {
        raiseRddError(a, {rt::EG_DATATYPE, EDB_DATATYPE, "Key type mismatch: " + order.tag->keyExpression(),
                          order.bag->path, "KEY"});
        throw KeyFailed();
    }
    return *key;
}

bool currentForOk(WorkArea* a, const Order& order) {
    if (order.forBlock.isNil()) return true;
    rt::Usual ok = evaluate(a, order.forBlock);
    // A FOR result that is not logical counts as failing.
    return ok.isLogic() && ok.asLogic();
}

int orderCompare(const Order& order, const std::string& key, const std::string& value) {
    size_t n = std::min(key.size(), value.size());
    int c = std::memcmp(key.data(), value.data(), n);
    // A value longer than the key that matches it so far sorts after the key. A shorter value that
    // matches the key's prefix gives 0: key "ABC  " against seek "AB" matches.
    if (c == 0 && value.size() > key.size()) c = -1;
    c = c < 0 ? -1 : c > 0 ? 1 : 0;
    return order.tag->descending() ? -c : c;
}

bool inScope(const Order& order, const std::string& key) {
    // A NIL scope bound sets no limit. Because a prefix compares equal, a top scope "AB" still
    // admits keys beginning "AB".
    if (!order.scopeTop.isNil() && orderCompare(order, key, order.scopeTopKey) < 0) return false;
    if (!order.scopeBottom.isNil() && orderCompare(order, key, order.scopeBottomKey) > 0) return false;
    return true;
}

}  // namespace rdd::cdxdrv
