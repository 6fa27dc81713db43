/*
 * Reads the rows of a work area for a client's query. readRows turns the field specs into columns
 * and narrows the view with a FOR filter or a scope. It then positions the area by seek, start
 * record or top, and walks forward, collecting one array per record until the maximum, the end, or
 * a false WHILE. ViewGuard saves the area's filter before any change, and when readRows returns or
 * throws it puts back the filter and scopes the walk changed. Client texts are compiled through
 * compileClientText, with "_FIELD->" rewritten to the walked area's number.
 */
#include "engine/tables/record_rows.h"

#include <vector>

#include "engine/net/protocol.h"
#include "engine/objects/server_error.h"
#include "engine/tables/client_texts.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/text.h"
#include "zor40/wire/value_blob.h"

namespace engine {
namespace {

constexpr std::string_view kScopeMarker = "<$>";
constexpr std::string_view kFieldAlias = "_FIELD->";

struct Column {
    uint32_t field = 0;   // 1-based, 0 for an expression
    rt::Usual block;
};

// "_FIELD->" (any case) names the walked area by its number.
std::string inArea(std::string text, uint32_t area) {
    // The search re-uppercases text on each pass and resumes past the inserted replacement; in
    // area 5, "_field->NAME" becomes "5->NAME".
    const std::string replacement = std::to_string(area) + "->";
    for (size_t at = 0; (at = rt::upper(text).find(kFieldAlias, at)) != std::string::npos; at += replacement.size())
        text.replace(at, kFieldAlias.size(), replacement);
    return text;
}

// "NAME" is a field, while "=NAME", "LEFT(NAME,3)" and "A+B" are expressions.
bool isExpression(std::string_view text) {
    return text.starts_with('=') || text.starts_with('<') || text.find('+') != std::string_view::npos ||
           text.find('(') != std::string_view::npos;
}

std::vector<Column> columnsOf(const CallContext& ctx, rdd::WorkArea& a, const rt::Array& specs, rt::Symbol method) {
    std::vector<Column> columns;
    // No specs means every field from 1 to uiFieldCount, in order.
    if (specs.empty()) {
        for (uint32_t i = 1; i <= a.uiFieldCount; ++i) columns.push_back(Column{i, {}});
        return columns;
    }
    for (const rt::Usual& spec : specs) {
        uint32_t field = 0;
        if (spec.isString() && isExpression(rt::trimView(spec.str()))) {
            std::string text(rt::trimView(spec.str()));
            // Only a leading marker is dropped; "<" entries carry no value.
            if (text.starts_with('<')) continue;
            if (text.starts_with('=')) text.erase(0, 1);
            columns.push_back(Column{0, compileClientText(ctx, inArea(text, a.uiArea), method)});
            continue;
        }
        if (spec.isString() || spec.isSymbol()) {
            std::string name = spec.isString() ? std::string(rt::trimView(spec.str())) : spec.asSymbol().str();
            // Unknown names get 0 from FieldPos, and they are dropped, as are numbers out of range
            // and specs of any other type.
            field = rdd::FieldPos(name);
        } else if (spec.isNumeric()) {
            long long n = spec.toInt64();
            field = n >= 1 && n <= int64_t(a.uiFieldCount) ? uint32_t(n) : 0;
        }
        if (field != 0) columns.push_back(Column{field, {}});
    }
    return columns;
}

rt::Array rowOf(const std::vector<Column>& columns) {
    rt::Array row;
    row.reserve(columns.size());
    // Expression blocks are evaluated against the currently selected area and record.
    for (const Column& c : columns) row.push_back(c.field ? rdd::FieldGet(c.field) : rt::Eval(c.block));
    return row;
}

// Puts back what the walk changed of the area's view.
class ViewGuard {
public:
    // The filter is saved at construction, before setFilter can change it.
    explicit ViewGuard(const rdd::WorkArea& a) {
        if (const rdd::AreaState* st = rdd::areaState(a.uiArea)) {
            filterBlock_ = st->filterBlock;
            filterText_ = st->filterText;
        }
        hadFilter_ = a.fFilter;
    }
    ~ViewGuard() {
        // Errors while restoring are swallowed, so the destructor never throws during unwinding.
        try {
            if (scoped_) {
                rdd::OrdScope(0, top_);
                rdd::OrdScope(1, bottom_);
            }
            if (filtered_) {
                if (hadFilter_)
                    rdd::DbSetFilter(filterBlock_, filterText_);
                else
                    rdd::DbClearFilter();
            }
        } catch (...) {
        }
    }
    void setScope(const rt::Usual& top, const rt::Usual& bottom) {
        scoped_ = true;
        // The values OrdScope returns here are kept and set back by the destructor.
        top_ = rdd::OrdScope(0, top);
        bottom_ = rdd::OrdScope(1, bottom);
    }
    void setFilter(const rt::Usual& block, const std::string& text) {
        filtered_ = true;
        rdd::DbSetFilter(block, rt::Usual(text));
    }

private:
    rt::Usual filterBlock_, filterText_, top_, bottom_;
    bool hadFilter_ = false, scoped_ = false, filtered_ = false;
};

}  // namespace

uint32_t readRows(const CallContext& ctx, rdd::WorkArea& a, const RowQuery& q, rt::Array* rows, rt::Symbol method) {
    std::vector<Column> columns;
    // Columns are built only when rows are wanted, so a count-only call compiles no column texts.
    if (rows) columns = columnsOf(ctx, a, q.fields, method);
    std::string whileText = q.whileText;
    rt::Usual seek = q.seek;
    ViewGuard view(a);
    bool positioned = false;
    if (!q.forText.empty()) {
        view.setFilter(compileClientText(ctx, q.forText, method), q.forText);
        rdd::DbGoTop();
        positioned = true;
    }
    // A seek value drops the start record, a scope seek too.
    const bool seekGiven = !seek.isNil();
    // "<$>SMITH" with no WHILE scopes from SMITH to SMITH. A WHILE text becomes the bottom of the
    // scope and is then not evaluated as a block.
    if (seek.isString() && seek.str().starts_with(kScopeMarker)) {
        rt::Usual key(seek.str().substr(kScopeMarker.size()));
        view.setScope(key, whileText.empty() ? key : rt::Usual(whileText));
        rdd::DbGoTop();
        seek = rt::Usual();
        whileText.clear();
        positioned = true;
    } else if (!seek.isNil()) {
        // DbSeek's second argument is true exactly when a WHILE text was given.
        rdd::DbSeek(seek, rt::Usual(!whileText.empty()));
        positioned = true;
    }
    // The start record applies only without a seek, and it overrides the go-top done for a FOR.
    if (!seekGiven && q.startRecno != 0) {
        rdd::DbGoto(rt::Usual(int32_t(q.startRecno)));
        positioned = true;
    }
    if (!positioned) rdd::DbGoTop();
    rt::Usual whileBlock = whileText.empty() ? rt::Usual() : compileClientText(ctx, whileText, method);
    // Unique skipping applies only while an order is active.
    const bool unique = q.unique && a.uiOrder != 0;
    uint32_t count = 0;
    // A maximum of 0 reads nothing; maximumOf turns a negative maximum into INT64_MAX.
    for (int64_t left = q.maximum; left > 0 && !rdd::Eof(); --left) {
        if (!whileBlock.isNil() && !rt::Eval(whileBlock).asLogic()) break;
        // The check runs before the push, so a one-reply answer holds at most kMaxArrayPositions
        // rows and the next one throws.
        if (rows && q.oneReply && rows->size() == zor40::kMaxArrayPositions)
            throw ServerError(proto::kErrCallFailed,
                              "The answer would hold more than " + std::to_string(zor40::kMaxArrayPositions) +
                                  " rows, more than one reply carries: ask for fewer (a maximum, a seek or a WHILE)",
                              method);
        if (rows) rows->push_back(rt::Usual(rowOf(columns)));
        ++count;
        if (unique)
            rdd::OrdSkipUnique(1);
        else
            rdd::DbSkip(1);
    }
    // count counts the records walked, whether or not rows were collected.
    return count;
}

// A non-array gives no specs, and readRows then reads every field.
rt::Array fieldSpecs(const rt::Usual& value) { return value.isArray() ? value.array() : rt::Array(); }

std::string textOf(const rt::Usual& value) { return value.isString() ? value.string() : std::string(); }

int64_t maximumOf(const rt::Usual& value) {
    // A non-numeric value falls back to kDefaultRowMaximum.
    if (!value.isNumeric()) return kDefaultRowMaximum;
    // A negative maximum never counts down to 0: the walk reads to the end.
    return value.toInt64() < 0 ? INT64_MAX : value.toInt64();
}

}  // namespace engine
