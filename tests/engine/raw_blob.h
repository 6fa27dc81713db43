// A value-blob writer and reader of the tests' own, written from the blob's
// tables and independent of the client library's codec, so that a bug shared
// by the server and the client library cannot hide behind a round trip.
// Kinds: nil, integer, float, logic, string, symbol, array.
#pragma once
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/array.h"

namespace tb {

using Bytes = std::vector<uint8_t>;

// Appends v low byte first, so 0x01020304 becomes the bytes 04 03 02 01.
inline void u32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Reads the four bytes at p back in the order u32 wrote them; the caller must make sure four bytes
// are there.
inline uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Declared ahead because element writes a nested array by calling blob on it.
Bytes blob(const rt::Array& a);

// Each element is written as a tag byte, a four-byte payload length, then the payload; nil still
// carries one zero byte so that its length is 1.
inline void element(Bytes& out, const rt::Usual& v) {
    auto text = [&](uint8_t tag, std::string_view s) {
        out.push_back(tag);
        u32(out, uint32_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    };
    switch (v.kind()) {
        case rt::Kind::Nil: out.push_back(0); u32(out, 1); out.push_back(0); break;
        case rt::Kind::Integer: out.push_back(1); u32(out, 4); u32(out, uint32_t(v.asInt())); break;
        case rt::Kind::Float: {
            out.push_back(3);
            u32(out, 8);
            uint64_t bits;
            double d = v.asDouble();
            std::memcpy(&bits, &d, 8);
            // The double's bit pattern goes out as two 32-bit words, low word first, so all eight
            // bytes end up low byte first.
            u32(out, uint32_t(bits));
            u32(out, uint32_t(bits >> 32));
            break;
        }
        case rt::Kind::Logic: out.push_back(8); u32(out, 4); u32(out, v.asLogic() ? 1 : 0); break;
        case rt::Kind::String: text(7, v.str()); break;
        case rt::Kind::Symbol: text(10, v.asSymbol().name()); break;
        case rt::Kind::Array: {
            // The nested array's whole blob, with its own size prefix and header, becomes this
            // element's payload.
            Bytes nested = blob(v.array());
            out.push_back(5);
            u32(out, uint32_t(nested.size()));
            out.insert(out.end(), nested.begin(), nested.end());
            break;
        }
        default: throw std::logic_error("kind not written by the test codec");
    }
}

inline Bytes blob(const rt::Array& a) {
    // The first four bytes hold the blob's total size, itself included, and are filled in at the
    // end. An empty array gives nine bytes: 09 00 00 00 05 00 00 00 00.
    Bytes out(4, 0);
    out.push_back(5);
    u32(out, uint32_t(a.size()));
    for (const rt::Usual& v : a) element(out, v);
    uint32_t n = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(n >> (8 * i));
    return out;
}

// Reads a blob; throws on anything it does not know or that runs past the bytes.
inline rt::Array parse(const uint8_t* p, size_t size) {
    // The header needs nine bytes, and the declared total must fit in the given bytes; the tag
    // byte at offset 4 is not checked.
    if (size < 9 || getU32(p) > size || getU32(p) < 9) throw std::runtime_error("blob header");
    size_t total = getU32(p);
    uint32_t count = getU32(p + 5);
    rt::Array out;
    size_t off = 9;
    for (uint32_t i = 0; i < count; ++i) {
        if (off + 5 > total) throw std::runtime_error("blob cut short");
        uint8_t tag = p[off];
        uint32_t len = getU32(p + off + 1);
        const uint8_t* d = p + off + 5;
        // The sum is taken in 64 bits so that a huge len cannot wrap around and slip past the
        // check against total.
        if (off + 5 + uint64_t(len) > total) throw std::runtime_error("element past the blob");
        switch (tag) {
            case 0: out.push_back(rt::Usual()); break;
            case 1: out.push_back(rt::Usual(int32_t(getU32(d)))); break;
            case 3: {
                uint64_t bits = uint64_t(getU32(d)) | uint64_t(getU32(d + 4)) << 32;
                double x;
                std::memcpy(&x, &bits, 8);
                out.push_back(rt::Usual(x));
                break;
            }
            // The nested payload is parsed as a blob of its own, so its header goes through the
            // same checks.
            case 5: out.push_back(rt::Usual(parse(d, len))); break;
            case 7: out.push_back(rt::Usual(std::string_view(reinterpret_cast<const char*>(d), len))); break;
            case 8: out.push_back(rt::Usual(getU32(d) != 0)); break;
            case 10:
                out.push_back(rt::Usual(rt::Symbol(std::string_view(reinterpret_cast<const char*>(d), len))));
                break;
            default: throw std::runtime_error("tag " + std::to_string(tag));
        }
        // The next element starts after the five-byte tag and length and the payload.
        off += 5 + len;
    }
    return out;
}
inline rt::Array parse(const Bytes& b) { return parse(b.data(), b.size()); }

// Bytes of a text of hexadecimal pairs (blanks ignored).
inline Bytes fromHex(std::string_view text) {
    Bytes out;
    int hi = -1;
    for (char c : text) {
        // Only the digits 0-9 and the capitals A-F count; every other character is skipped.
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) continue;
        if (hi < 0) {
            hi = v;
        } else {
            // The first digit of a pair is the high nibble, and a single digit left over at the
            // end is dropped.
            out.push_back(uint8_t(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

// Shorthands for building messages.
inline rt::Usual sym(const char* name) { return rt::Usual(rt::Symbol(name)); }
// low fills the lower 16 bits and high the upper 16, so makeLong(7, 5) gives 0x00050007, which is
// 327687.
inline int32_t makeLong(uint16_t low, uint16_t high) { return int32_t(uint32_t(low) | uint32_t(high) << 16); }

}  // namespace tb
