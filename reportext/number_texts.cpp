// Amounts and numbers for printing: Valuta and ValutaFlex (fixed pictures),
// FormatValue (trailing "#" zeros cut), VAT added or taken out, digits as letters,
// the decimal logarithm. The separators are the runtime's (SET DECIMALSEP and
// SET THOUSANDSEP), as Transform uses them.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/runtime/array.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/strfuncs.h"
#include "platform/runtime/transform.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"

namespace reportext {
namespace {

constexpr std::string_view kAmountPicture = "99,999,999,999";
constexpr std::string_view kFlexPicture = "99,999,999,999.999999";
constexpr int kFlexDecimals = 6;
// Longest decimal part a picture gets; more digits than a double holds mean nothing.
constexpr long long kMaxDecimals = 30;

std::string text(const Usual& v) { return v.isString() ? v.string() : std::string(); }

long long intOr(const Usual& v, long long fallback) { return v.isNumeric() ? v.toInt64() : fallback; }

bool isZero(const Usual& v) { return v.isNumeric() && v.asDouble() == 0.0; }

// The default pair table of AlfaCifre: the digits 0 to 9 as the letters A to J.
rt::Array defaultLetterPairs() {
    rt::Array pairs;
    for (char d = '0'; d <= '9'; ++d)
        pairs.push_back(Usual(rt::Array{Usual(std::string(1, char('A' + (d - '0')))), Usual(std::string(1, d))}));
    return pairs;
}

}  // namespace

Usual Valuta(const Usual& n, const Usual& lun, const Usual& dec) {
    long long width = intOr(lun, 10), decimals = std::clamp(intOr(dec, 0), 0LL, kMaxDecimals);
    std::string picture(kAmountPicture);
    if (decimals > 0) picture += "." + std::string(size_t(decimals), '9');
    if (width < (long long)picture.size()) picture = picture.substr(picture.size() - size_t(std::max(width, 0LL)));
    if (!picture.empty() && picture[0] == ',') picture[0] = '9';
    return rt::Transform(n, Usual(picture));
}

Usual ValutaFlex(const Usual& n, const Usual&, const Usual& minDec) {
    long long keep = std::clamp(intOr(minDec, 2), 0LL, (long long)kFlexDecimals);
    Usual formatted = rt::Transform(n, Usual(kFlexPicture));
    std::string s = text(formatted);
    for (long long i = 0; i < kFlexDecimals - keep && !s.empty() && s.back() == '0'; ++i) s.pop_back();
    // No decimals left: the decimal mark goes too.
    std::string mark = rt::setDecimalSep();
    if (keep == 0 && !mark.empty() && !s.empty() && s.back() == mark[0]) s.pop_back();
    return Usual(s);
}

Usual FormatValue(const Usual& value, const Usual& picture) {
    std::string s = text(rt::Transform(value, picture));
    std::string pic = text(picture);
    if (!pic.empty() && pic.back() == '#') {
        while (!pic.empty() && pic.back() == '#') {
            if (s.empty() || s.back() != '0') break;
            s.pop_back();
            pic.pop_back();
        }
        if (!pic.empty() && pic.back() == '.' && !s.empty()) s.pop_back();
    }
    return Usual(s);
}

Usual AggiungiIVA(const Usual& importo, const Usual& aliquota) {
    if (isZero(aliquota)) return importo;
    return rt::opMul(importo, rt::opAdd(Usual(1), rt::opDiv(aliquota, Usual(100))));
}

Usual ScorporaIVA(const Usual& importo, const Usual& aliquota) {
    if (isZero(aliquota)) return importo;
    return rt::opDiv(importo, rt::opAdd(Usual(1), rt::opDiv(aliquota, Usual(100))));
}

Usual AlfaCifre(const Usual& n, const Usual& pairs) {
    Usual s = rt::AllTrim(rt::AsString(n));
    rt::Array table = pairs.isNil() ? defaultLetterPairs() : pairs.array();
    for (const Usual& pair : table) {
        rt::Array p = pair.array();
        if (p.size() < 2 || !p[0].isString() || !p[1].isString() || p[1].str().empty()) continue;
        s = rt::StrTran(s, p[1], p[0]);
    }
    return s;
}

Usual RpLog10(const Usual& x) {
    if (!x.isNumeric()) return raiseError(rt::EG_ARG, "RPLOG10", {x});
    double v = x.asDouble();
    if (!(v > 0.0)) return Usual(0);
    return Usual::flt(std::log10(v), 0, rt::setDecimals());
}

}  // namespace reportext
