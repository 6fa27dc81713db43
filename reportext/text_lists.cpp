// Texts made of lines and lists: CRLF, CompatList, MaxLines, EmptyRows,
// ListArrayElements and the small HTML table of Tabify.
#include <algorithm>
#include <string>

#include "platform/runtime/array.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/memoline.h"
#include "platform/runtime/text.h"
#include "platform/runtime/typefuncs.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"

namespace reportext {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// EmptyRows makes at most this many lines: a report has no use for more, and a
// wild count must not exhaust memory.
constexpr long long kMaxEmptyRows = 100000;
// Tabify shows at most three columns, as many as the first row has.
constexpr size_t kTabifyColumns = 3;

}  // namespace

std::string CRLF() { return std::string(kCrLf); }

Usual CompatList(const Usual& array) {
    if (!array.isArray()) return Usual("");
    rt::Array a = array.array();
    for (Usual& v : a)
        if (v.isNumeric() && v.asDouble() == 0.0) v = Usual("");
    std::string out;
    for (const Usual& v : a)
        if (!rt::Empty(v)) out += rt::asStringText(v) + std::string(kCrLf);
    return Usual(out);
}

Usual MaxLines(const Usual& c, const Usual& n) {
    std::string text = rt::asStringText(c);
    long long limit = n.isNumeric() ? n.toInt64() : 0;
    if (limit < 1) return Usual(text);
    // The first `limit` lines with their breaks; a last line without a break stays as it is.
    size_t at = 0;
    for (long long line = 0; line < limit; ++line) {
        size_t br = text.find(kCrLf, at);
        if (br == std::string::npos) return Usual(text);
        at = br + kCrLf.size();
    }
    return Usual(text.substr(0, at));
}

Usual EmptyRows(const Usual& x, const Usual& width) {
    long long count = 0;
    if (x.isString()) count = rt::MLCount(x, width).toInt64();
    else if (x.isNumeric()) count = x.toInt64();
    count = std::clamp(count, 2LL, kMaxEmptyRows);
    std::string out = " ";
    out.reserve(size_t(count) * 3);
    for (long long i = 1; i < count; ++i) out += " \r\n";
    return Usual(out);
}

Usual ListArrayElements(const Usual& x, const Usual& column, const Usual& prefixChar) {
    if (!x.isArray()) return Usual("");
    std::string prefix;
    if (prefixChar.isString() && !prefixChar.str().empty()) prefix = std::string(rt::rtrimView(prefixChar.str())) + " ";
    std::string out;
    std::vector<Usual> copy = x.array().items();
    for (const Usual& e : copy) {
        Usual v = column.isNil() ? e : elementAt(e, column, "LISTARRAYELEMENTS");
        out += prefix + rt::asStringText(v) + std::string(kCrLf);
    }
    return Usual(out);
}

Usual Tabify(const Usual& items, const Usual& align, const Usual& border, const Usual& style) {
    rt::Array rows = items.array();
    if (rows.empty() || !rows[0].isArray()) return Usual("");
    size_t columns = std::min(rows[0].array().size(), kTabifyColumns);
    rt::Array alignments = align.isNil() ? rt::Array{Usual("left"), Usual("left")} : align.array();
    std::string borderText = border.isNil() ? "border=0" : "border=" + std::to_string(border.toInt64());
    std::string out = "<style>" + (style.isNil() ? std::string("tr{align:right}") : rt::asStringText(style)) +
                      "</style><html><body style='margin:0'><table " + borderText + " width='100%'>";
    for (const Usual& row : rows) {
        out += "<tr>";
        for (size_t k = 1; k <= columns; ++k) {
            // A column without an alignment of its own is left-aligned.
            Usual a = alignments.at(k - 1);
            std::string side = a.isString() && !a.str().empty() ? a.string() : "left";
            Usual cell = elementAt(row, Usual(int32_t(k)), "TABIFY");
            out += "<td align='" + side + "'>" + rt::asStringText(cell) + "</td>";
        }
        out += "</tr>";
    }
    out += "</table>";
    return Usual(out);
}

}  // namespace reportext
