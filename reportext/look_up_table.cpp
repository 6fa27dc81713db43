// LookUpTable: the rows of an open work area as an array of rows. The columns are
// compiled once per call into a few codeblocks of about 240 characters each, every
// one answering an array of many columns, so that a row costs one evaluation per
// block rather than one per column.
#include <string>
#include <vector>

#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/array.h"
#include "platform/runtime/codeblock.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/text.h"
#include "reportext/report_ext.h"
#include "reportext/support.h"

namespace reportext {
namespace {

constexpr long long kDefaultMax = 16777215;
// A block text is closed before an expression would take it past this length...
constexpr size_t kExpressionLimit = 240;
// ...or before a field column when it is already longer than kFieldLimit - kFieldRoom.
constexpr size_t kFieldLimit = 230;
constexpr size_t kFieldRoom = 10;
constexpr std::string_view kBlockOpen = "{|| { ";
constexpr std::string_view kBlockClose = "} }";

bool isExpression(std::string_view s) {
    return (!s.empty() && (s[0] == '=' || s[0] == '<')) || s.find('+') != std::string_view::npos ||
           s.find('(') != std::string_view::npos;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The blocks list: codeblocks given as columns, and the texts of the gathered columns.
class BlocksList {
public:
    void addBlock(const Usual& block) { list_.push_back(block); }
    void addExpression(const std::string& expr) {
        if (text_.size() + expr.size() > kExpressionLimit) close();
        append(expr);
    }
    void addField(uint32_t n) {
        if (text_.size() + kFieldRoom > kFieldLimit) close();
        append("_Fg(" + std::to_string(n) + ")");
    }
    // A "<" column: the next gathered column is preceded by ", ".
    void markSeparator() { separator_ = true; }
    void close() {
        text_ += kBlockClose;
        list_.push_back(Usual(text_));
        text_ = kBlockOpen;
        separator_ = false;
    }
    std::vector<Usual>& list() { return list_; }

private:
    void append(const std::string& column) {
        if (separator_) text_ += ", ";
        text_ += column;
        separator_ = true;
    }
    std::vector<Usual> list_;
    std::string text_{kBlockOpen};
    bool separator_ = false;
};

// Gathers the column list into blocks; writes rewritten expressions and field
// numbers back into the caller's list, as stored reports expect.
void gatherColumns(rt::Array& fields, uint32_t area, BlocksList& blocks) {
    uint32_t fieldCount = rdd::FCount();
    for (size_t i = 0; i < fields.size(); ++i) {
        const Usual column = fields[i];
        uint32_t field = 0;
        if (column.isBlock()) {
            blocks.addBlock(column);
            continue;
        }
        if (column.isString() && isExpression(column.str())) {
            std::string rewritten = replaceAll(rt::upper(column.str()), "_FIELD->", std::to_string(area) + "->");
            fields[i] = Usual(rewritten);
            if (rewritten[0] == '<') blocks.markSeparator();
            else blocks.addExpression(rewritten.substr(1));  // the first character is a marker
            continue;
        }
        if (column.isSymbol() || column.isString()) {
            std::string_view name = column.isSymbol() ? column.asSymbol().name() : rt::rtrimView(column.str());
            field = rdd::FieldPos(name);
        } else if (column.isNumeric()) {
            long long n = column.toInt64();
            field = n >= 1 && n <= (long long)fieldCount ? uint32_t(n) : 0;
        }
        if (field == 0) continue;
        fields[i] = Usual(int32_t(field));
        blocks.addField(field);
    }
    blocks.close();
}

// Compiles a condition text into {|| text }; a codeblock stays as it is.
Usual conditionBlock(const Usual& condition) {
    if (condition.isBlock()) return condition;
    if (!condition.isString()) return raiseError(rt::EG_ARG, "LOOKUPTABLE", {condition});
    return rt::MacroCompile("{|| " + condition.string() + " }");
}

}  // namespace

Usual LookUpTable(const Usual& nArea, const Usual& aFields, const Usual& nMax, const Usual& xSeek,
                  const Usual& cWhile, const Usual& lUnique, const Usual& nStartRec) {
    const Usual noRows{rt::Array()};
    long long max = nMax.isNil() ? kDefaultMax : nMax.toInt64();
    if (nArea.isNumeric()) rdd::DbSetSelect(uint32_t(nArea.toInt64() < 0 ? 0 : nArea.toInt64()));
    else if (nArea.isString() || nArea.isSymbol()) rdd::DbSelectArea(nArea);
    uint32_t area = rdd::Select();

    rt::Array fields;
    if (aFields.isArray() && !aFields.array().empty()) {
        fields = aFields.array();
    } else {
        for (const Usual& entry : rdd::DbStruct().array()) fields.push_back(entry.array().at(0));
    }
    BlocksList blocks;
    gatherColumns(fields, area, blocks);

    // Positioning: a seek key, or a "=" filter over the whole area, or a start record.
    Usual whileText = cWhile;
    Usual startRec = nStartRec;
    if (!xSeek.isNil()) {
        startRec = Usual();
        if (xSeek.isString() && !xSeek.str().empty() && xSeek.str()[0] == '=') {
            Usual filter = conditionBlock(Usual(xSeek.str().substr(1)));
            if (!filter.isBlock()) return noRows;
            rdd::DbSetFilter(filter);
            whileText = Usual();
            rdd::DbGoTop();
        } else {
            rdd::DbSeek(xSeek, Usual(!whileText.isNil()));
        }
    }
    Usual whileBlock;
    if (!whileText.isNil()) {
        whileBlock = conditionBlock(whileText);
        if (!whileBlock.isBlock()) return noRows;
    }
    if (!startRec.isNil()) rdd::DbGoto(startRec);

    std::vector<Usual>& list = blocks.list();
    for (Usual& b : list) {
        if (b.isString()) b = rt::MacroCompile(b.str());
        if (!b.isBlock()) return noRows;
    }

    bool unique = false;
    if (lUnique.isLogic()) {
        unique = lUnique.asLogic();
    } else if (!lUnique.isNil()) {
        raiseError(rt::EG_ARG, "LOOKUPTABLE", {lUnique}, "Unique flag is not a logical value");
        return noRows;
    }
    if (unique && rdd::IndexOrd() == 0) unique = false;

    rt::Array rows;
    for (long long left = max; left > 0 && !rdd::Eof(); --left) {
        if (whileBlock.isBlock() && !rt::Eval(whileBlock).asLogic()) break;
        if (list.size() == 1) {
            rows.push_back(rt::Eval(list[0]));
        } else {
            rt::Array row;
            for (const Usual& b : list) {
                Usual part = rt::Eval(b);
                if (!part.isArray()) {
                    raiseError(rt::EG_ARG, "LOOKUPTABLE", {part}, "Column block does not answer an array");
                    continue;
                }
                for (const Usual& v : part.array()) row.push_back(v);
            }
            rows.push_back(Usual(row));
        }
        // A driver that cannot move ends the reading instead of repeating the row.
        if (!(unique ? rdd::OrdSkipUnique(1) : rdd::DbSkip(1))) break;
    }
    return Usual(rows);
}

}  // namespace reportext
