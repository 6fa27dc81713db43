#include "textserver/cobol/record_reader.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "platform/runtime/convert.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/strfuncs.h"
#include "platform/runtime/text.h"
#include "textserver/textserver.h"

namespace textserver::cobol {
namespace {

using rt::Usual;

bool typeIs(const std::string& type, const char* letter) {
    return rt::looseEquals(Usual(type), Usual(letter), rt::setExact());
}

std::string textOf(const Usual& v) {
    return v.isSymbol() ? std::string(v.asSymbol().name()) : v.isString() ? v.string() : std::string();
}

size_t sizeOf(const Usual& v, size_t fallback) {
    if (!v.isNumeric()) return fallback;
    long long n = v.toInt64();
    return n < 0 ? 0 : size_t(n);
}

// The runtime's SET EPOCH until a program changes it.
constexpr int kDefaultEpoch = 1900;

// The first of the hundred years that a two-digit year stands for: SET EPOCH when
// the program set one, else from forty-nine years before this one to fifty after
// (the window COBOL widens two-digit years with by default), so that what is
// written reads back as itself.
int firstTwoDigitYear() {
    const int epoch = rt::setEpoch();
    if (epoch != kDefaultEpoch) return epoch;
    int year = 0, month = 0, day = 0;
    rt::ymdFromJulian(rt::today(), year, month, day);
    return year - 49;
}

bool twoDigitYears(std::string_view picture) {
    const size_t years = size_t(std::count(picture.begin(), picture.end(), 'Y'));
    return years > 0 && years != 4;
}

// A date as a picture lays it out: day and month in two digits at the first D and
// M, the year in four digits at the first Y when the picture has four Y, else two;
// every other character of the picture stays.
std::string dateByPicture(int32_t julian, const std::string& picture) {
    int y = 0, m = 0, d = 0;
    rt::ymdFromJulian(julian, y, m, d);
    std::string out = picture;
    auto put = [&](char letter, int value, size_t digits) {
        size_t at = picture.find(letter);
        if (at == std::string::npos) return;
        std::string text = std::to_string(value);
        text = std::string(digits > text.size() ? digits - text.size() : 0, '0') + text;
        text = text.substr(text.size() - digits);
        for (size_t i = 0; i < digits && at + i < out.size(); ++i) out[at + i] = text[i];
    };
    size_t years = size_t(std::count(picture.begin(), picture.end(), 'Y'));
    put('D', d, 2);
    put('M', m, 2);
    put('Y', y, years == 4 ? 4 : 2);
    return out;
}

// The sign clause of a numeric field: COBOL's words, in upper or lower case, with
// "SIGN", "IS" and "CHARACTER" optional. FALSE for a text that is none.
bool signFormOf(const std::string& clause, SignForm& form) {
    std::vector<std::string> words;
    bool withS = false;
    std::istringstream in(rt::upper(clause));
    for (std::string w; in >> w;) {
        if (w == "S") withS = true;
        else if (w != "SIGN" && w != "IS" && w != "CHARACTER") words.push_back(w);
    }
    using W = std::vector<std::string>;
    if (words.empty()) form = withS ? SignForm::TrailingOverpunch : SignForm::None;
    else if (words == W{"TRAILING"}) form = SignForm::TrailingOverpunch;
    else if (words == W{"SEPARATE"} || words == W{"TRAILING", "SEPARATE"}) form = SignForm::TrailingSeparate;
    else if (words == W{"LEADING", "SEPARATE"}) form = SignForm::LeadingSeparate;
    else return false;
    return true;
}

// The digit of an overpunched last character, -1 when it is none.
int overpunchDigit(char c, bool& negative) {
    if (c == '{' || c == '}') return negative = c == '}', 0;
    if (c >= 'A' && c <= 'I') return negative = false, c - 'A' + 1;
    if (c >= 'J' && c <= 'R') return negative = true, c - 'J' + 1;
    if (c >= 'p' && c <= 'y') return negative = true, c - 'p';
    return -1;
}

bool allDigits(std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; }

// A numeric field's text without its sign, digits in their places (blanks around
// them kept), and whether the sign is negative. FALSE for a text that is neither
// plain digits nor digits with a sign in one of the forms COBOL writes.
bool unsign(std::string_view raw, std::string& digits, bool& negative) {
    negative = false;
    if (allDigits(rt::trimView(raw))) {
        digits.assign(raw);
        return true;
    }
    const char last = raw.back();
    const std::string_view rest = raw.substr(0, raw.size() - 1);
    const std::string_view restDigits = rt::ltrimView(rest);
    if ((last == '+' || last == '-') && !restDigits.empty() && allDigits(restDigits)) {
        digits.assign(rest);
        negative = last == '-';
        return true;
    }
    const int punched = overpunchDigit(last, negative);
    if (punched >= 0 && allDigits(restDigits)) {
        digits.assign(rest);
        digits += char('0' + punched);
        return true;
    }
    const std::string_view lead = rt::ltrimView(raw);
    if ((lead[0] == '+' || lead[0] == '-') && lead.size() > 1 && allDigits(lead.substr(1))) {
        digits.assign(lead.substr(1));
        negative = lead[0] == '-';
        return true;
    }
    negative = false;
    return false;
}

}  // namespace

void RecordReader::init(const Usual& defsArg, const Usual& typeTagArg, const Usual& recordSizeArg) {
    defsArray = defsArg.isArray() ? defsArg.array() : rt::Array();
    defs.clear();
    for (size_t i = 0; i < defsArray.size(); ++i) {
        rt::Array r = defsArray[i].array();
        FieldDef d;
        d.name = textOf(r.at(0));
        d.type = textOf(r.at(1));
        long long start = r.at(2).isNumeric() ? r.at(2).toInt64() : 1;
        d.length = sizeOf(r.at(3), 0);
        d.decimals = sizeOf(r.at(4), 0);
        d.picture = textOf(r.at(5));
        bool badSign = !signFormOf(d.picture, d.sign) && rt::looseEquals(Usual(d.type), Usual("N"), false);
        if (!defsArray[i].isArray() || start < 1 || d.decimals > d.length || badSign)
            XQOut(Usual("COBOLRECORDREADER:INIT bad field " + std::to_string(i + 1)));
        d.start = start < 1 ? 1 : size_t(start);
        if (d.decimals > d.length) d.decimals = d.length;
        defs.push_back(std::move(d));
    }
    typeTag = textOf(typeTagArg);
    recordSize = recordSizeArg.isNumeric() && recordSizeArg.toInt64() > 0 ? int32_t(recordSizeArg.toInt64()) : 0;
    record.clear();
    writePending = false;
}

void RecordReader::set(const Usual& text) {
    record = text.isNil() ? std::string(size_t(recordSize), ' ') : rt::asStringText(text);
    writePending = false;
}

Usual RecordReader::readFrom(std::string_view text, size_t field) const {
    if (field < 1 || field > defs.size()) return Usual();
    const FieldDef& d = defs[field - 1];
    std::string raw(rt::subStrView(text, (long long)d.start, (long long)d.length));
    if (typeIs(d.type, "N")) {
        std::string digits;
        bool negative = false;
        if (!unsign(raw, digits, negative)) {
            XQOut(Usual("COBOLRECORDREADER:__READVALUE not a number in " + d.name + ": " + raw));
            return Usual();
        }
        if (d.decimals > 0 && digits.size() >= d.decimals) {
            size_t whole = digits.size() - d.decimals;
            digits = digits.substr(0, whole) + "." + digits.substr(whole);
        }
        Usual value = rt::Val(Usual(digits));
        // A negative zero reads as zero.
        if (!negative || value.asDouble() == 0) return value;
        return rt::Val(Usual("-" + std::string(rt::ltrimView(digits))));
    }
    if (typeIs(d.type, "D")) {
        if (!d.picture.empty()) return Usual::date(CToDFormat(raw, d.picture));
        return rt::SToD(Usual(raw));
    }
    return Usual(raw);
}

Usual RecordReader::readValue(size_t field) const { return readFrom(record, field); }

bool RecordReader::encode(const FieldDef& d, const Usual& v, std::string& out, std::string& why) const {
    if (typeIs(d.type, "N")) {
        if (!v.isNumeric()) return why = "not a number", false;
        double x = v.asDouble();
        if (!std::isfinite(x)) return why = "not finite", false;
        std::string digits = rt::fixedText(std::fabs(x), int(d.decimals));
        digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
        // A negative that rounds to zero is written as zero.
        const bool negative = x < 0 && digits.find_first_not_of('0') != std::string::npos;
        if (negative && d.sign == SignForm::None) return why = "negative and the field has no sign", false;
        const bool separate = d.sign == SignForm::LeadingSeparate || d.sign == SignForm::TrailingSeparate;
        const size_t width = separate ? (d.length > 0 ? d.length - 1 : 0) : d.length;
        if (digits.size() > width) return why = "wider than the field", false;
        digits.insert(0, width - digits.size(), '0');
        if (d.sign == SignForm::TrailingOverpunch && negative && !digits.empty())
            digits.back() = char('p' + (digits.back() - '0'));
        const char sign = negative ? '-' : '+';
        if (d.sign == SignForm::LeadingSeparate) digits.insert(digits.begin(), sign);
        if (d.sign == SignForm::TrailingSeparate) digits += sign;
        out = std::move(digits);
        return true;
    }
    if (typeIs(d.type, "D")) {
        if (!v.isDate()) return why = "not a date", false;
        if (v.asDate() != 0 && twoDigitYears(d.picture)) {
            int year = 0, month = 0, day = 0;
            rt::ymdFromJulian(v.asDate(), year, month, day);
            const int first = firstTwoDigitYear();
            if (year < first || year > first + 99)
                return why = "year " + std::to_string(year) + " outside " + std::to_string(first) + "-" +
                             std::to_string(first + 99),
                       false;
        }
        if (v.asDate() == 0) out = std::string(d.length, ' ');
        else out = d.picture.empty() ? rt::DToS(v).string() : dateByPicture(v.asDate(), d.picture);
        out = rt::padText(out, d.length, ' ', 'R');
        return true;
    }
    if (v.isArray() || v.isObject() || v.isBlock() || v.isPointer()) return why = "not a text", false;
    out = rt::PadR(v, Usual(int32_t(d.length))).string();
    if (out.find_first_of("\r\n") != std::string::npos) return why = "line break", false;
    return true;
}

bool RecordReader::writeValue(size_t field, const Usual& value) {
    std::string text, why = "no such field";
    if (field < 1 || field > defs.size() || !encode(defs[field - 1], value, text, why)) {
        std::string name = field >= 1 && field <= defs.size() ? defs[field - 1].name : std::to_string(field);
        XQOut(Usual("COBOLRECORDREADER:__WRITEVALUE refused " + name + ": " + why));
        return false;
    }
    const FieldDef& d = defs[field - 1];
    // A short record grows with blanks so that the field lands at its own place.
    if (record.size() < d.start - 1 + d.length) record.resize(d.start - 1 + d.length, ' ');
    record.replace(d.start - 1, d.length, text);
    writePending = true;
    return true;
}

bool RecordReader::test(std::string_view line) const {
    if (defs.empty()) return false;
    return rt::exactEquals(readFrom(line, 1), Usual(typeTag));
}

size_t RecordReader::fieldPos(const Usual& name) const {
    if (!name.isString() && !name.isSymbol()) return 0;
    std::string wanted = textOf(name);
    for (size_t i = 0; i < defs.size(); ++i)
        if (defs[i].name == wanted) return i + 1;
    return 0;
}

RecordReader* recordReaderOf(const Usual& v) {
    rt::Object* o = v.object();
    static const rt::Symbol cls(kRecordReaderClass);
    return o && o->classDef()->derivesFrom(cls) ? static_cast<RecordReader*>(o) : nullptr;
}

}  // namespace textserver::cobol

namespace textserver {

int32_t CToDFormat(std::string_view text, std::string_view picture) {
    size_t d = picture.find('D'), m = picture.find('M'), y = picture.find('Y');
    if (d == std::string_view::npos || m == std::string_view::npos || y == std::string_view::npos) return 0;
    auto number = [&](size_t at, size_t n) {
        return int(rt::valOf(rt::subStrView(text, (long long)at + 1, (long long)n)).toInt64());
    };
    if (cobol::twoDigitYears(picture)) {
        // Through the window the writer keeps to, whatever SET EPOCH the runtime has.
        const int first = cobol::firstTwoDigitYear();
        int year = first / 100 * 100 + number(y, 2) % 100;
        if (year < first) year += 100;
        rt::Usual date = rt::ConDate(rt::Usual(year), rt::Usual(number(m, 2)), rt::Usual(number(d, 2)));
        return date.isDate() ? date.asDate() : 0;
    }
    rt::Usual date = rt::ConDate(rt::Usual(number(y, 4)), rt::Usual(number(m, 2)), rt::Usual(number(d, 2)));
    return date.isDate() ? date.asDate() : 0;
}

}  // namespace textserver
