// Local look-ups and seek helpers (lookups.h).
#include "zorcdx/extensions/lookups.h"

#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/info_codes.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/text.h"
#include "platform/runtime/times.h"
#include "platform/runtime/typefuncs.h"
#include "zor40/diag/client_log.h"
#include "zorcdx/driver/utilities.h"

namespace zorcdx {
namespace {

// kOpen and kClose wrap the row items into a block text that yields one array per record, e.g.
// "{|| { _Fg(1), _Fg(3) } }"; addItem measures texts against their sizes.
constexpr std::string_view kOpen = "{|| { ";
constexpr std::string_view kClose = "} }";
constexpr std::string_view kSeparator = ", ";
// A seek text that starts with this marker is used in LocalLookUpTable as a scope key, not as a
// seek.
constexpr std::string_view kScopeMarker = "<$>";

// NIL, non-strings and texts of only blanks answer false.
bool isText(const rt::Usual& v) { return v.isString() && !rt::trimView(v.str()).empty(); }

// A spec is an expression rather than a field name when it starts with "=" or "<" or holds "+" or
// "(" anywhere; e.g. "NAME" is a field, "TRIM(NAME)" and "=A+B" are expressions.
bool isExpression(std::string_view s) {
    return (!s.empty() && (s[0] == '=' || s[0] == '<')) || s.find('+') != std::string_view::npos ||
           s.find('(') != std::string_view::npos;
}

// A field position of the selected area: a name (string or symbol) or a number
// within the field count; 0 when none.
uint32_t fieldPosition(const rt::Usual& spec) {
    if (spec.isString()) return rdd::FieldPos(rt::trimView(spec.str()));
    if (spec.isSymbol()) return rdd::FieldPos(spec.asSymbol().name());
    if (spec.isNumeric()) {
        long long n = spec.toInt64();
        // Numbers outside 1..FCount give 0; with 5 fields, both 6 and -1 give 0.
        return n > 0 && n <= rdd::FCount() ? uint32_t(n) : 0;
    }
    return 0;
}

// A "[" opens a string unless it follows an operand (then it indexes).
bool bracketOpensString(std::string_view s, size_t i) {
    while (i > 0 && (s[i - 1] == ' ' || s[i - 1] == '\t')) --i;
    // Blanks and tabs before the bracket are skipped; a bracket at the start of the text opens a
    // string.
    if (i == 0) return true;
    char p = s[i - 1];
    // E.g. in "A[1]" the bracket follows "A" and indexes; in "+ [x]" it follows "+" and opens a
    // string.
    bool operand = (p >= 'A' && p <= 'Z') || (p >= 'a' && p <= 'z') || (p >= '0' && p <= '9') || p == '_' ||
                   p == ')' || p == ']' || p == '}' || p == '"' || p == '\'';
    return !operand;
}

// Takes the code (not a string literal) from `code` to `end`, prepared.
void appendCode(std::string& out, std::string_view code, const std::string& alias) {
    // The code is upper-cased before the replacement, so "_field->" matches in any case; with area
    // 3, "_field->name" becomes "3->NAME".
    out += ReplaceAll(rt::upper(code), "_FIELD->", alias);
}

// Closes the text into the list and starts a new one.
void closeText(rt::Array& blocks, std::string& text) {
    text += kClose;
    blocks.push_back(rt::Usual(text));
    // Restarting at kOpen makes addItem's fresh test (size equal to kOpen) hold again.
    text = kOpen;
}

// Adds an item, closing the text first when the item would take it past the limit.
void addItem(rt::Array& blocks, std::string& text, std::string_view item) {
    // A fresh text never closes first, so an item longer than kLookUpTextLimit still goes in,
    // alone. Example: text 230 long, item 10: 230 + 2 + 10 + 3 = 245 > 240, so the text closes and
    // the item starts a new one.
    bool fresh = text.size() == kOpen.size();
    if (!fresh && text.size() + kSeparator.size() + item.size() + kClose.size() > kLookUpTextLimit) {
        closeText(blocks, text);
        fresh = true;
    }
    if (!fresh) text += kSeparator;
    text += item;
}

// The callers take a NIL answer as a failed compile.
rt::Usual compileBlock(std::string_view body) {
    return rt::MacroTryCompile("{|| " + std::string(body) + " }");
}

// The filter and both scopes of the selected area as they were, put back on
// leaving when the function set them itself.
class AreaConditions {
public:
    explicit AreaConditions(uint32_t area) : area_(area) {}
    AreaConditions(const AreaConditions&) = delete;
    AreaConditions& operator=(const AreaConditions&) = delete;
    // Errors from restore are swallowed so that a destructor run during unwinding from a runtime
    // error does not throw a second exception, which would end the program.
    ~AreaConditions() {
        try {
            restore();
        } catch (...) {
        }
    }

    void setFilter(const rt::Usual& block, const rt::Usual& text) {
        // Only the first call saves the filter, so restore puts back the filter from before the
        // function, not an earlier one of its own.
        keepFilter();
        FastDbSetFilter(block, text);
    }
    void setScopes(const rt::Usual& top, const rt::Usual& bottom) {
        // As with the filter, only the scopes seen at the first call are saved.
        if (!scopesKept_) {
            oldTop_ = rdd::OrdInfo(rdd::DBOI_SCOPETOP);
            oldBottom_ = rdd::OrdInfo(rdd::DBOI_SCOPEBOTTOM);
            scopesKept_ = true;
        }
        rdd::OrdScope(0, top);
        rdd::OrdScope(1, bottom);
    }

private:
    void keepFilter() {
        if (filterKept_) return;
        // With no active filter, oldBlock_ stays NIL and restore clears the filter instead.
        if (rdd::AreaState* st = rdd::usedArea(area_); st && st->wa.fFilter) {
            oldBlock_ = st->filterBlock;
            oldText_ = st->filterText;
        }
        filterKept_ = true;
    }
    void restore() {
        rdd::AreaState* st = rdd::usedArea(area_);
        // An area that is no longer in use gets nothing back.
        if (!st) return;
        // The area is selected only for the restore; the caller's selection is put back after it.
        uint32_t previous = rdd::DbSetSelect(area_);
        if (filterKept_) {
            if (oldBlock_.isNil()) {
                rdd::DbClearFilter();
            } else {
                // A text is passed only when isText holds; otherwise the block goes alone.
                FastDbSetFilter(oldBlock_, isText(oldText_) ? oldText_ : rt::Usual());
            }
        }
        if (scopesKept_) {
            rdd::OrdScope(0, oldTop_);
            rdd::OrdScope(1, oldBottom_);
        }
        rdd::DbSetSelect(previous);
    }

    uint32_t area_;
    bool filterKept_ = false;
    bool scopesKept_ = false;
    rt::Usual oldBlock_, oldText_, oldTop_, oldBottom_;
};

// Selects the remembered area again on leaving (when it was not 0).
class Reselect {
public:
    Reselect() : area_(rdd::DbGetSelect()) {}
    Reselect(const Reselect&) = delete;
    Reselect& operator=(const Reselect&) = delete;
    ~Reselect() {
        // When no area was selected at the start, the area the function selected stays selected.
        if (area_ != 0) rdd::DbSetSelect(area_);
    }

private:
    uint32_t area_;
};

// The value of "=expression" texts; anything else as it is.
rt::Usual valueOf(const rt::Usual& v) {
    // The text after "=" is compiled into a block and evaluated at once; e.g. "=3+4" gives 7.
    if (!v.isString() || v.str().empty() || v.str()[0] != '=') return v;
    return rt::Eval(rt::MacroCompile("{||" + v.string().substr(1) + "}"));
}

rt::Usual emptyLike(const rt::Usual& v) {
    switch (v.kind()) {
        // A text becomes as many blanks as it is long, e.g. "ABC" gives three blanks; a float
        // keeps its width and decimals; other kinds give NIL.
        case rt::Kind::String: return rt::Usual(std::string(v.str().size(), ' '));
        case rt::Kind::Integer: return rt::Usual(int32_t(0));
        case rt::Kind::Float: return rt::Usual::flt(0.0, v.width(), v.decimals());
        case rt::Kind::Date: return rt::Usual::date(0);
        case rt::Kind::Logic: return rt::Usual(false);
        case rt::Kind::Array: return rt::Usual(rt::Array());
        default: return rt::Usual();
    }
}

// Empty bytes also count as blank.
bool blank(std::string_view bytes) { return bytes.find_first_not_of(' ') == std::string_view::npos; }

// Four bytes from `at`, little-endian; missing bytes read as 0.
uint32_t le32(std::string_view bytes, size_t at) {
    uint32_t v = 0;
    // E.g. bytes 01 02 00 00 give 0x0201 = 513.
    for (size_t i = 0; i < 4; ++i)
        if (at + i < bytes.size()) v |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return v;
}

}  // namespace

std::string prepareLookUpExpression(std::string_view expression, uint32_t area) {
    std::string_view s = rt::trimView(expression);
    const std::string alias = std::to_string(area) + "->";
    std::string out;
    out.reserve(s.size());
    size_t code = 0;
    // Literals (in double quotes, single quotes or an opening "[") are copied unchanged; the code
    // between them goes through appendCode.
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        char close = c == '"' || c == '\'' ? c : c == '[' && bracketOpensString(s, i) ? ']' : 0;
        if (!close) continue;
        size_t end = s.find(close, i + 1);
        // An unterminated literal runs to the end of the text.
        if (end == std::string_view::npos) end = s.size() - 1;  // unterminated: kept as written
        appendCode(out, s.substr(code, i - code), alias);
        out += s.substr(i, end - i + 1);
        // Resumes after the literal; code marks where the next code piece starts.
        i = end;
        code = end + 1;
    }
    if (code < s.size()) appendCode(out, s.substr(code), alias);
    return out;
}

rt::Array lookUpRowTexts(rt::Array& specs, uint32_t area) {
    if (specs.empty()) {
        // The specs are the caller's array, so the filled-in names stay in it.
        for (uint32_t i = 1, n = rdd::FCount(); i <= n; ++i) specs.push_back(rt::Usual(rdd::FieldName(i)));
    }
    rt::Array blocks;
    std::string text(kOpen);
    for (rt::Usual& spec : specs.items()) {
        if (spec.isBlock()) {
            // A block goes into the list at once, ahead of the text that is still being filled.
            blocks.push_back(spec);
        } else if (spec.isString() && isExpression(rt::trimView(spec.str()))) {
            std::string e = prepareLookUpExpression(spec.str(), area);
            // The prepared form replaces the spec; a "<" expression stays in the specs but adds no
            // item, and "=" is dropped from the item text.
            spec = rt::Usual(e);
            if (e[0] == '<') continue;
            addItem(blocks, text, e[0] == '=' ? std::string_view(e).substr(1) : std::string_view(e));
        } else if (spec.isString() || spec.isSymbol() || spec.isNumeric()) {
            uint32_t pos = fieldPosition(spec);
            // Each name or number is replaced in the specs by its position (0 when unresolved),
            // and only a resolved one adds "_Fg(n)".
            spec = rt::Usual(int32_t(pos));
            if (pos != 0) addItem(blocks, text, "_Fg(" + std::to_string(pos) + ")");
        }
    }
    // The last text is always added, even with no items, giving a block that returns an empty
    // array.
    text += kClose;
    blocks.push_back(rt::Usual(text));
    return blocks;
}

rt::Array LocalLookUpTable(const rt::Usual& area, rt::Array specs, const rt::Usual& maximum, const rt::Usual& seekValue,
                           const rt::Usual& whileValue, const rt::Usual& forText, bool unique,
                           const rt::Usual& start) {
    // A NIL area keeps the current selection; an area that cannot be selected answers an empty
    // array.
    if (!area.isNil() && !rdd::DbSelectArea(area)) return {};
    const uint32_t number = rdd::DbGetSelect();
    if (number == 0 || !rdd::Used()) return {};
    rt::Array blocks = lookUpRowTexts(specs, number);

    // Every return below puts back the filter and scopes set here.
    AreaConditions conditions(number);
    if (isText(forText)) {
        rt::Usual block = compileBlock(forText.str());
        if (block.isNil()) {
            zor40::writeLog(rt::Usual("LOCALLOOKUPTABLE BLOCK ERROR " + forText.string()));
            return {};
        }
        // The text goes with the block, so that a remote area filters too.
        conditions.setFilter(block, forText);
        // Moves to the first record the new filter lets through.
        rdd::DbGoTop();
    }
    rt::Usual seek = seekValue;
    rt::Usual whileText = isText(whileValue) ? whileValue : rt::Usual();
    rt::Usual startRecord = start;
    if (!seek.isNil()) {
        startRecord = rt::Usual();
        // A seek overrides the start record; softseek is on when a WHILE text is given.
        rdd::DbSeek(seek, rt::Usual(!whileText.isNil()));
    }
    if (seek.isString() && seek.str().size() > kScopeMarker.size() && seek.str().starts_with(kScopeMarker)) {
        rt::Usual key(seek.str().substr(kScopeMarker.size()));
        // The seek above has already run with the marked text; the scope and go-top replace that
        // position. E.g. seek "<$>12" with no WHILE gives the scope 12..12.
        conditions.setScopes(key, whileText.isNil() ? key : whileText);
        rdd::DbGoTop();
        seek = rt::Usual();
        whileText = rt::Usual();
    }
    rt::Usual whileBlock;
    if (!whileText.isNil()) {
        whileBlock = compileBlock(whileText.str());
        if (whileBlock.isNil()) {
            zor40::writeLog(rt::Usual("LOCALLOOKUPTABLE BLOCK ERROR " + whileText.string()));
            return {};
        }
    }
    // The start record is used only when no seek was given and it is positive.
    if (startRecord.isNumeric() && startRecord.toInt64() > 0) rdd::DbGoto(startRecord);

    for (rt::Usual& b : blocks.items()) {
        if (b.isBlock()) continue;
        b = rt::MacroTryCompile(b.str());
        // Any block text that does not compile ends with an empty array, without a log line.
        if (b.isNil()) return {};
    }
    const bool skipUnique = unique && rdd::IndexOrd() != 0;
    // A non-numeric maximum gives kLookUpMaximum; 0 reads no rows, and a negative maximum never
    // reaches 0, so only EOF or WHILE stops the walk.
    long long count = maximum.isNumeric() ? maximum.toInt64() : kLookUpMaximum;
    rt::Array rows;
    while (!rdd::Eof() && count != 0) {
        if (!whileBlock.isNil()) {
            rt::Usual go = rt::Eval(whileBlock);
            // A WHILE result that is not logical stops the walk as FALSE does.
            if (!go.isLogic() || !go.asLogic()) break;
        }
        --count;
        // One block's result is the row itself; with several blocks, ArrayAppend joins their
        // results, flattening each array into one row.
        if (blocks.size() == 1) {
            rows.push_back(rt::Eval(blocks[0]));
        } else {
            rt::Usual row = rt::Usual(rt::Array());
            for (const rt::Usual& b : blocks.items()) row = ArrayAppend(row, rt::Eval(b));
            rows.push_back(row);
        }
        if (skipUnique) {
            rdd::OrdSkipUnique(1);
        } else {
            rdd::DbSkip(1);
        }
    }
    return rows;
}

rt::Usual SeekAndGet(const rt::Usual& key, const rt::Usual& area, const rt::Usual& field) {
    // The caller's area is selected again on every return.
    Reselect reselect;
    if (!rt::Empty(area)) {
        // An array area uses its first element; an "=expression" area is evaluated.
        rt::Usual target = area.isArray() ? area.array().at(0) : valueOf(area);
        rdd::DbSelectArea(target);
    }
    rt::Usual seekKey = valueOf(key);
    rt::Usual block;
    uint32_t pos = 0;
    if (field.isString() && !field.str().empty() && field.str()[0] == '=') {
        block = rt::MacroCompile("{||" + field.string().substr(1) + "}");
    } else {
        pos = fieldPosition(field);
    }
    // A field that resolves neither way answers NIL.
    if (block.isNil() && pos == 0) return {};
    bool found = rdd::DbSeek(seekKey);
    // The value is read even when the seek fails; then it is used only for its type and size, e.g.
    // a 10-character field gives 10 blanks.
    rt::Usual value = block.isNil() ? rdd::FieldGet(pos) : rt::Eval(block);
    return found ? value : emptyLike(value);
}

bool SeekAny(const rt::Usual& value, const rt::Usual& area, const rt::Usual& field, const rt::Usual& key) {
    Reselect reselect;
    if (!area.isNil()) rdd::DbSelectArea(area);
    const uint32_t number = rdd::DbGetSelect();
    if (number == 0 || !rdd::Used()) return false;
    const uint32_t pos = fieldPosition(field);
    if (pos == 0) return false;
    // The value is copied into the test, which uses the runtime's loose equality under the current
    // SET EXACT.
    auto matches = [pos, value]() { return rt::looseEquals(rdd::FieldGet(pos), value, rt::setExact()); };
    AreaConditions conditions(number);
    // The key as both top and bottom scope limits the walk to records with that key.
    conditions.setScopes(key, key);
    conditions.setFilter(rt::Usual(rt::makeBlock([matches](rt::Args) { return rt::Usual(matches()); })), {});
    rdd::DbGoTop();
    // A driver that cannot keep a filter without a text (a remote table) leaves
    // the test to this walk over the key range.
    while (!rdd::Eof() && !matches()) rdd::DbSkip(1);
    // Found when the walk stops before EOF.
    return !rdd::Eof();
}

rt::Usual _Fg(const rt::Usual& position) {
    // Negative positions become 0; a non-numeric position reads field 1.
    return rdd::FieldGet(position.isNumeric() ? uint32_t(std::max<long long>(position.toInt64(), 0)) : 1);
}

rt::Usual ArrayAppend(const rt::Usual& target, const rt::Usual& source) {
    // An empty or non-array target gets a fresh array.
    rt::Usual out = target.isArray() && !target.array().empty() ? target : rt::Usual(rt::Array());
    rt::Array items = out.array();
    if (source.isArray()) {
        // Taking a copy of the source's items first keeps the loop unaffected by the appends.
        const std::vector<rt::Usual> copy = source.array().items();
        for (const rt::Usual& v : copy) items.push_back(v);
    } else if (!source.isNil()) {
        items.push_back(source);
    }
    return out;
}

rt::Usual FBin2Date(std::string_view bytes) {
    // Only the first four bytes count; blanks give date 0, and anything else goes to
    // rt::Usual::date as a little-endian number.
    std::string_view first = bytes.substr(0, 4);
    if (blank(first)) return rt::Usual::date(0);
    return rt::Usual::date(int32_t(le32(first, 0)));
}

std::string FBin2DateTime(std::string_view bytes) {
    if (blank(bytes)) return rt::dateText(0) + " " + rt::TString(rt::Usual(int32_t(0))).string();
    // Seconds come from the last four bytes only when there are at least 8 bytes; shorter input
    // gets 0 seconds.
    uint32_t seconds = bytes.size() >= 8 ? le32(bytes, bytes.size() - 4) : 0;
    return rt::dateText(int32_t(le32(bytes, 0))) + " " + rt::TString(rt::Usual(double(seconds))).string();
}

uint32_t FBin2DW(std::string_view bytes) { return blank(bytes) ? 0 : le32(bytes, 0); }

bool FastDbSetFilter(const rt::Usual& block, const rt::Usual& text) {
    if (text.isString() && !text.str().empty()) {
        const std::string_view t = text.str();
        // E.g. "NAME='X'" (no "$") and a text using "stringcontains" trigger the full-path
        // request, whose answer is not used; "'A' $ NAME" does not.
        if (rt::lower(t).find("stringcontains") != std::string::npos || t.find('$') == std::string::npos)
            rdd::DbInfo(rdd::DBI_FULLPATH);
    }
    return rdd::DbSetFilter(block, text);
}

}  // namespace zorcdx
