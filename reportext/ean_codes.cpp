// EAN-8 and EAN-13 codes as the texts that the bar-code font draws: "," the normal
// guard, "/" the centre guard, "A".."J" digits of number set A, "a".."j" of set B,
// "0".."9" right-half digits (and the leading digit of an EAN-13 symbol, which
// has no bars). The caller passes every digit, check digit included.
#include <array>
#include <string>

#include "platform/res/resource_library.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"

namespace reportext {
namespace {

// The three letter tables of the font; entry k stands for digit k.
struct LetterTables {
    std::array<char, 10> digit{}, setA{}, setB{};
    LetterTables() {
        for (int k = 0; k < 10; ++k) {
            digit[size_t(k)] = char('0' + k);
            setA[size_t(k)] = char('A' + k);
            setB[size_t(k)] = char('a' + k);
        }
    }
};
const LetterTables kLetters;

// The number sets of the six left-half digits of EAN-13 for each leading digit
// ('A' or 'B'), as ISO/IEC 15420 assigns them.
constexpr std::array<std::string_view, 10> kParity{"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                                   "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};

constexpr size_t kEan13Length = 13;
constexpr size_t kShortestFontText = 8;
constexpr size_t kLongestEan8Input = 255;

// The digit value of a character; anything that is not a digit counts as 0.
size_t digitAt(std::string_view c, size_t i) {
    return i < c.size() && c[i] >= '0' && c[i] <= '9' ? size_t(c[i] - '0') : 0;
}

}  // namespace

std::string NumtoBinary8(std::string_view c) {
    c = c.substr(0, std::min(c.size(), kLongestEan8Input));
    size_t right = c.size() / 2, left = c.size() - right;
    std::string out = ",";
    for (size_t i = 0; i < left; ++i) out += kLetters.setA[digitAt(c, i)];
    out += '/';
    for (size_t i = left; i < c.size(); ++i) out += kLetters.digit[digitAt(c, i)];
    out += ',';
    return out;
}

std::string NumtoBinary13(std::string_view c) {
    size_t lead = digitAt(c, 0);
    std::string out;
    out += kLetters.digit[lead];
    out += ',';
    for (size_t i = 1; i <= 6; ++i)
        out += kParity[lead][i - 1] == 'A' ? kLetters.setA[digitAt(c, i)] : kLetters.setB[digitAt(c, i)];
    out += '/';
    for (size_t i = 7; i < kEan13Length; ++i) out += kLetters.digit[digitAt(c, i)];
    out += ',';
    return out;
}

Usual ConvertiEAN(const Usual& x) {
    rt::ErrorBlockScope scope(res::voBreakBlock());
    std::string result;
    rt::Sequence([&] {
        if (!x.isString()) {
            raiseError(rt::EG_ARG, "CONVERTIEAN", {x});
            return;
        }
        std::string_view code = rt::trimView(x.str());
        if (code.size() < kEan13Length) result = NumtoBinary8(code);
        else if (code.size() == kEan13Length) result = NumtoBinary13(code);
        if (result.size() < kShortestFontText) result.clear();
    });
    return Usual(result);
}

}  // namespace reportext
