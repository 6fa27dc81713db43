/*
 * Serialises a line table to letter-tagged object code and reads it back. Writing clears the
 * output and recurses through nested arrays, stopping at the first element the format cannot hold.
 * Reading builds a Reader whose array and element methods call each other down the nesting under a
 * depth limit. Fixed-width numeric fields go through fieldValue, which reads text past the end as
 * blank.
 */
#include "lumcdx/script/object_code.h"

#include "lumcdx/script/object_code_format.h"
#include "platform/runtime/text.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/numtext.h"

namespace lumcdx::script {
namespace {

// Right-aligns the decimal text in a blank-padded field, so 42 at width 5 gives "   42". A longer
// text is kept whole, which the callers prevent by checking the maxima first.
std::string padded(long value, size_t width) {
    std::string s = std::to_string(value);
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

// Appends as it goes, so after a false return `out` holds a partial encoding. For example, the
// array {"ab", .T.} gives "A    2C    2abLT".
bool writeArray(const rt::Array& a, std::string& out) {
    if (long(a.size()) > vox::kMaxCount) return false;
    out += vox::kArray;
    out += padded(long(a.size()), vox::kCountWidth);
    for (const rt::Usual& v : a) {
        switch (v.kind()) {
            case rt::Kind::Array:
                if (!writeArray(v.array(), out)) return false;
                break;
            case rt::Kind::String: {
                std::string_view s = v.str();
                if (long(s.size()) > vox::kMaxCount) return false;
                out += vox::kString;
                out += padded(long(s.size()), vox::kCountWidth);
                out += s;
                break;
            }
            // The reader takes exactly kDateWidth characters after the letter, so this relies on
            // DToS giving eight.
            case rt::Kind::Date:
                out += vox::kDate;
                out += rt::DToS(v).str();
                break;
            case rt::Kind::Integer:
            case rt::Kind::Float: {
                // A number goes out as its text with a two-place width field. A text of length 3
                // such as "3.5" is written as "N 33.5".
                std::string text = rt::strOf(v);
                if (long(text.size()) > vox::kMaxNumberWidth) return false;
                out += vox::kNumber;
                out += padded(long(text.size()), vox::kNumberWidthWidth);
                out += text;
                break;
            }
            case rt::Kind::Logic:
                out += vox::kLogic;
                out += v.asLogic() ? vox::kTrue : vox::kFalse;
                break;
            // Any other kind has no letter, so the whole write fails.
            default:
                return false;
        }
    }
    return true;
}

// The numeric value of a fixed-width field; what is missing at the end of the code
// reads as blanks.
long fieldValue(std::string_view code, size_t pos, size_t width) {
    // At or past the end the field reads as 0. A field cut short by the end is parsed from what
    // remains, since substr clamps.
    if (pos >= code.size()) return 0;
    rt::Usual v = rt::valOf(code.substr(pos, width));
    return long(v.toInt64());
}

class Reader {
public:
    Reader(std::string_view code, const TextConverter& convert) : code_(code), convert_(convert) {}

    // Reads the count, then fills that many slots. p is clamped so that a truncated count field
    // cannot push it past the code, and a negative count gives an empty array. The loop stops at
    // the first damaged element, and the later slots stay nil.
    rt::Array array(size_t& p, int depth) {
        long count = fieldValue(code_, p, vox::kCountWidth);
        p = std::min(code_.size(), p + vox::kCountWidth);
        rt::Array a(size_t(count > 0 ? count : 0));
        for (rt::Usual& slot : a) {
            if (!element(p, depth, slot)) break;
        }
        return a;
    }

private:
    // Reads one element at p; false when the code is damaged there (p then stays).
    bool element(size_t& p, int depth, rt::Usual& slot) {
        if (p >= code_.size()) return false;
        const size_t rest = code_.size() - p;
        switch (code_[p]) {
            case vox::kArray:
                // The outer array is depth 0. A nested 'A' that would reach depth 16 counts as
                // damage, and p is not moved.
                if (depth + 1 >= vox::kMaxDepth) return false;
                ++p;
                slot = array(p, depth + 1);
                return true;
            case vox::kString: {
                long len = fieldValue(code_, p + 1, vox::kCountWidth);
                // The length must fit in what remains after the letter and the five-character
                // count; for example, rest 8 allows at most 2 bytes. On failure p jumps to the
                // end, so every enclosing array stops as well.
                if (rest < 1 + vox::kCountWidth || len < 0 || size_t(len) > rest - 1 - vox::kCountWidth) {
                    p = code_.size();
                    return false;
                }
                std::string text(code_.substr(p + 1 + vox::kCountWidth, size_t(len)));
                p += 1 + vox::kCountWidth + size_t(len);
                // Only a text starting with '{' goes through the converter, and only when one is
                // set. All other texts, including empty ones, stay strings.
                if (!text.empty() && text[0] == vox::kBlockMark && convert_) slot = convert_(text);
                else slot = rt::Usual(text);
                return true;
            }
            case vox::kDate:
                if (rest < 1 + vox::kDateWidth) {
                    p = code_.size();
                    return false;
                }
                slot = rt::SToD(rt::Usual(code_.substr(p + 1, vox::kDateWidth)));
                p += 1 + vox::kDateWidth;
                return true;
            case vox::kLogic:
                if (rest < 2) {
                    p = code_.size();
                    return false;
                }
                // Any letter other than kTrue reads as false.
                slot = rt::Usual(code_[p + 1] == vox::kTrue);
                p += 2;
                return true;
            case vox::kNumber: {
                long width = fieldValue(code_, p + 1, vox::kNumberWidthWidth);
                if (rest < 1 + vox::kNumberWidthWidth || width < 0 ||
                    size_t(width) > rest - 1 - vox::kNumberWidthWidth) {
                    p = code_.size();
                    return false;
                }
                slot = rt::valOf(code_.substr(p + 1 + vox::kNumberWidthWidth, size_t(width)));
                p += 1 + vox::kNumberWidthWidth + size_t(width);
                return true;
            }
            // An unknown letter returns false without moving p. The enclosing array then fails on
            // the same letter, so this element and all later ones stay nil.
            default:
                return false;
        }
    }

    std::string_view code_;
    // Held by reference, so the Reader must not outlive the converter it was given.
    const TextConverter& convert_;
};

}  // namespace

// Clears first so that the result holds only this table.
bool writeObjectCode(const rt::Array& table, std::string& out) {
    out.clear();
    return writeArray(table, out);
}

rt::Array readObjectCode(std::string_view code, size_t& pos, const TextConverter& convert) {
    Reader r(code, convert);
    return r.array(pos, 0);
}

}  // namespace lumcdx::script
