// NumeroLettere: an amount in Italian words followed by "/" and its cents, as
// cheques and invoices print it ("milleduecentotrentaquattro/56"). Amounts are
// rounded to cents first; the sign is not written; 12 digits at most.
#include <array>
#include <cmath>
#include <string>

#include "platform/runtime/numtext.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"
#include "reportext/report_ext.h"

namespace reportext {
namespace {

constexpr long long kLargestWhole = 999999999999LL;  // 12 digits

constexpr std::array<std::string_view, 10> kUnits{"", "uno", "due", "tre", "quattro", "cinque", "sei", "sette", "otto", "nove"};
constexpr std::array<std::string_view, 10> kTeens{"dieci", "undici", "dodici", "tredici", "quattordici",
                                                  "quindici", "sedici", "diciassette", "diciotto", "diciannove"};
constexpr std::array<std::string_view, 10> kTens{"", "", "venti", "trenta", "quaranta", "cinquanta", "sessanta",
                                                 "settanta", "ottanta", "novanta"};
// Per group, from the units up: the name after a value above 1, and the words of the value 1.
constexpr std::array<std::string_view, 4> kGroupNames{"", "mila", "milioni", "miliardi"};
constexpr std::array<std::string_view, 4> kGroupOne{"uno", "mille", "unmilione", "unmiliardo"};

std::string dropLast(std::string_view s) { return std::string(s.substr(0, s.empty() ? 0 : s.size() - 1)); }

std::string groupWords(int g, size_t group) {
    if (g == 0) return {};
    if (g == 1) return std::string(kGroupOne[group]);
    int h = g / 100, t = g / 10 % 10, u = g % 10;
    std::string w;
    if (h > 0) {
        if (h > 1) w += kUnits[size_t(h)];
        w += t == 8 ? "cent" : "cento";
    }
    if (t == 1) {
        w += kTeens[size_t(u)];
    } else {
        if (t > 1) w += u == 1 || u == 8 ? dropLast(kTens[size_t(t)]) : std::string(kTens[size_t(t)]);
        if (u > 0) w += kUnits[size_t(u)];
    }
    return w + std::string(kGroupNames[group]);
}

std::string wholeWords(long long whole) {
    if (whole == 0) return "zero";
    std::string words;
    for (size_t group = 0; whole > 0 && group < kGroupNames.size(); ++group, whole /= 1000)
        words = groupWords(int(whole % 1000), group) + words;
    return words;
}

// A text amount: blanks around it and a sign, then digits with "," or "." marks;
// reading stops at anything else. A mark that stands more than once groups
// thousands; of two different marks the later one is the decimal mark when it
// stands once; a single mark is the decimal mark when it is the runtime's decimal
// separator or when anything but three digits follows it. So "1.234" is a thousand
// under SET DECIMALSEP "," and "1234,56" keeps its cents under either setting.
double amountOfText(std::string_view s) {
    s = rt::trimView(s);
    std::string sign;
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) sign = s[i++];
    std::string body;
    for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ',' || s[i] == '.'); ++i) body += s[i];
    const size_t lastComma = body.rfind(','), lastDot = body.rfind('.');
    const bool oneComma = lastComma != std::string::npos && body.find(',') == lastComma;
    const bool oneDot = lastDot != std::string::npos && body.find('.') == lastDot;
    size_t decimal = std::string::npos;
    if (lastComma != std::string::npos && lastDot != std::string::npos) {
        if (lastComma > lastDot && oneComma) decimal = lastComma;
        if (lastDot > lastComma && oneDot) decimal = lastDot;
    } else if (oneComma || oneDot) {
        const size_t at = oneComma ? lastComma : lastDot;
        const std::string separator = rt::setDecimalSep();
        if (body.size() - at - 1 != 3 || (!separator.empty() && separator[0] == body[at])) decimal = at;
    }
    std::string number = sign;
    for (size_t k = 0; k < body.size(); ++k) {
        if (k == decimal) number += '.';
        else if (body[k] != ',' && body[k] != '.') number += body[k];
    }
    return number.size() == sign.size() ? 0.0 : std::strtod(number.c_str(), nullptr);
}

}  // namespace

Usual NumeroLettere(const Usual& n, const Usual& iseuro) {
    bool euro = iseuro.isLogic() ? iseuro.asLogic() : true;
    double amount;
    if (n.isNumeric()) amount = n.asDouble();
    else if (n.isString()) amount = amountOfText(n.str());
    else return Usual("");
    if (!std::isfinite(amount)) return Usual("");
    double cents = std::fabs(rt::roundHalfAway(amount, 2)) * 100.0;
    if (cents >= double(kLargestWhole + 1) * 100.0) return Usual("");
    long long total = std::llround(cents);
    long long whole = total / 100;
    int fraction = int(total % 100);
    std::string decimals = "/" + std::string(1, char('0' + fraction / 10)) + char('0' + fraction % 10);
    if (!euro && fraction == 0) decimals.clear();
    return Usual(wholeWords(whole) + decimals);
}

}  // namespace reportext
