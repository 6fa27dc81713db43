// How SupportLib's functions read their arguments and raise their errors, as the
// original typed signatures did: a text argument may be NIL (read as ""), any
// other kind raises the conversion error; 16-bit lengths and counts raise the
// numeric overflow error beyond 65535. A raise whose error block returns ends the
// function with the block's value: raising throws Raised, and answer() turns it
// into the function's result. BREAK passes through. Stateless; thread-safe.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "platform/runtime/error.h"
#include "platform/runtime/usual.h"

namespace supportlib {

// The largest 16-bit length or count.
inline constexpr size_t kWordMax = 0xFFFF;

// The error block's value after a raise, on its way to the function's result.
struct Raised {
    rt::Usual value;
};

// Raises the generic error through the error block, naming the function and the
// offending values (the runtime's argError), and throws the block's value.
[[noreturn]] void raise(int gencode, std::string_view function, std::initializer_list<rt::Usual> args);

// A text argument: the string's bytes (valid while the Usual lives), "" for NIL.
std::string_view textArg(const rt::Usual& v, std::string_view function);
// A string element of a token list (NIL is not one).
std::string_view stringElement(const rt::Usual& v, std::string_view function);
// A whole-number argument, 0 for NIL.
long long numberArg(const rt::Usual& v, std::string_view function);
// A logic argument, false for NIL.
bool logicArg(const rt::Usual& v, std::string_view function);
// An array argument; NIL gives an empty array.
rt::Array arrayArg(const rt::Usual& v, std::string_view function);

// Raises the numeric overflow error, naming the value, when n does not fit 16 bits.
void checkWord(size_t n, std::string_view function);

// Runs the body; a raise inside it answers the error block's value instead.
template <class F>
rt::Usual answer(F&& body) {
    try {
        return body();
    } catch (Raised& r) {
        return std::move(r.value);
    }
}

}  // namespace supportlib
