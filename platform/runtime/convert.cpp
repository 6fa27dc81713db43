/*
 * Turns runtime values into text, symbols, little-endian byte strings and upper-case hexadecimal,
 * and reads byte strings and hex back. asStringText dispatches on the value's kind, sending
 * objects to objectText and arrays and pointers to addressText, which builds on hexAddress;
 * AsString and AsSymbol wrap it. The script-level binary and hex functions check the argument kind
 * first and answer argError otherwise. Every hex digit comes from the kHexDigits table, so all hex
 * output is upper case.
 */
#include "platform/runtime/convert.h"

#include <cstring>

#include "platform/runtime/argcheck.h"
#include "platform/runtime/array.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/object.h"

namespace rt {
namespace {

const char kHexDigits[] = "0123456789ABCDEF";

std::string addressText(const void* p) { return "0x" + hexAddress(p); }

// Uses the object's own ASSTRING answer only when the method exists and returns a string; any
// other answer falls back to the address form "{(0x...)}".
std::string objectText(const Usual& v) {
    static const Symbol asString("ASSTRING");
    if (IsMethod(v, asString)) {
        Usual s = Send(v, asString);
        if (s.isString()) return s.string();
    }
    return "{(" + addressText(v.identity()) + ")}";
}

// Little-endian bytes of the low `n` bytes of a number.
Usual toBinary(std::string_view func, const Usual& v, size_t n) {
    if (!v.isNumeric()) return argError(func, {v});
    // Only the low 32 bits survive the cast, so L2Bin(-1) gives four 0xFF bytes and W2Bin(65537)
    // gives the bytes 01 00; n may be at most 4, the size of b.
    uint32_t x = uint32_t(v.toInt64());
    char b[4];
    for (size_t i = 0; i < n; ++i) b[i] = char((x >> (8 * i)) & 0xFF);
    return Usual(std::string_view(b, n));
}

bool fromBinary(const Usual& s, size_t n, uint32_t& x) {
    if (!s.isString()) return false;
    std::string_view b = s.str();
    x = 0;
    // A short string leaves the high bytes zero: the one-byte string "\x05" read as four bytes
    // gives 5.
    for (size_t i = 0; i < n && i < b.size(); ++i) x |= uint32_t(static_cast<unsigned char>(b[i])) << (8 * i);
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string asStringText(const Usual& v) {
    switch (v.kind()) {
        case Kind::String: return v.string();
        case Kind::Integer:
        case Kind::Float: return strOf(v);
        case Kind::Date: return dateText(v.asDate());
        case Kind::Logic: return v.asLogic() ? ".T." : ".F.";
        case Kind::Nil: return "NIL";
        case Kind::Symbol: return std::string(v.asSymbol().name());
        case Kind::Array: {
            std::string n = std::to_string(v.array().size());
            // The element count is zero-filled to four digits, so 3 elements print as [0003];
            // longer counts keep all their digits.
            if (n.size() < 4) n.insert(0, 4 - n.size(), '0');
            return "{[" + n + "]" + addressText(v.identity()) + "}";
        }
        case Kind::Object: return objectText(v);
        case Kind::Codeblock: {
            std::string src = v.block()->source();
            // A block built without source text gets a fixed placeholder.
            return src.empty() ? "{|| ... }" : src;
        }
        case Kind::Pointer: return addressText(v.asPointer());
    }
    return {};
}

Usual AsString(const Usual& v) { return Usual(asStringText(v)); }

Usual AsSymbol(const Usual& v) {
    if (v.isSymbol()) return v;
    if (v.isNil()) return Usual(Symbol());
    return Usual(Symbol(v.isString() ? v.str() : std::string_view(asStringText(v))));
}

Usual Symbol2String(const Usual& sym) {
    if (!sym.isSymbol()) return argError("SYMBOL2STRING", {sym});
    return Usual(sym.asSymbol().name());
}

Usual String2Symbol(const Usual& s) {
    if (!s.isString()) return argError("STRING2SYMBOL", {s});
    return Usual(Symbol(s.str()));
}

Usual L2Bin(const Usual& n) { return toBinary("L2BIN", n, 4); }
Usual W2Bin(const Usual& n) { return toBinary("W2BIN", n, 2); }
Usual I2Bin(const Usual& n) { return toBinary("I2BIN", n, 2); }

Usual Bin2L(const Usual& s) {
    uint32_t x;
    if (!fromBinary(s, 4, x)) return argError("BIN2L", {s});
    return Usual(int32_t(x));
}

Usual Bin2W(const Usual& s) {
    uint32_t x;
    if (!fromBinary(s, 2, x)) return argError("BIN2W", {s});
    // The same two bytes read unsigned here and signed in Bin2I: "\xFF\xFF" gives 65535 here and
    // -1 there.
    return Usual(int32_t(uint16_t(x)));
}

Usual Bin2I(const Usual& s) {
    uint32_t x;
    if (!fromBinary(s, 2, x)) return argError("BIN2I", {s});
    return Usual(int32_t(int16_t(uint16_t(x))));
}

std::string hexAddress(const void* p) {
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    std::string out;
    do {
        out.insert(out.begin(), kHexDigits[v & 0xF]);
        v >>= 4;
    } while (v);
    // Digits are produced from the lowest nibble up, then padded to eight; a wider address, as on
    // 64-bit builds, keeps all its digits.
    if (out.size() < 8) out.insert(0, 8 - out.size(), '0');
    return out;
}

std::string hex32(uint32_t v) {
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, v >>= 4) out[size_t(i)] = kHexDigits[v & 0xF];
    return out;
}

std::string hexByte(uint8_t b) { return {kHexDigits[b >> 4], kHexDigits[b & 0xF]}; }

std::string hexBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 0xF];
    }
    return out;
}

bool bytesFromHex(std::string_view hex, std::string& out) {
    // An odd length or a non-hex character answers false and leaves `out` untouched, because the
    // result is built in r and moved only on success.
    if (hex.size() % 2) return false;
    std::string r;
    r.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        r += char(hi * 16 + lo);
    }
    out = std::move(r);
    return true;
}

Usual AsHexString(const Usual& v) {
    // Numbers keep their low 32 bits, so -1 gives FFFFFFFF.
    if (v.isNumeric()) return Usual(hex32(uint32_t(v.toInt64())));
    if (v.isString()) return Usual(hexBytes(v.str()));
    return argError("ASHEXSTRING", {v});
}

}  // namespace rt
