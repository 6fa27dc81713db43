// #SQLENGINE: a small query object. Created with {#NEW, #SQLENGINE, folder}:
// table names without a folder are looked for in that folder of the served
// root ("" or NIL: the root).
//   EXECUTE(text, flag)   runs the text; TRUE. The text is
//       SELECT items FROM table [WHERE condition] [ORDERBY key [DESC]]
//       [ASYNC] [NOTIFYEVERY n]
//       (keywords in any case); items are "*" or field names and expressions
//       separated by commas; condition and key are xBase expressions. ASYNC and
//       NOTIFYEVERY are accepted and change nothing: the query runs before the
//       reply. A text that is not such a query, or names a table outside the
//       root, is a bad argument. The flag is not read.
//   OUTPUTRECORDSET (field)  the last result as text: a line of the column
//       titles, then one line per row; values separated by a tab, lines ended
//       by CR LF; texts without trailing blanks, numbers without padding,
//       dates as YYYYMMDD, logic values T or F, NIL empty; tabs, CR and LF
//       inside values become blanks.
// Used by its session's thread only, as every server object.
#include <algorithm>
#include <optional>
#include <vector>

#include "engine/classes/table_space.h"
#include "engine/net/protocol.h"
#include "engine/tables/paths.h"
#include "engine/tables/record_rows.h"
#include "engine/tableserver/table_server.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

struct Query {
    std::vector<std::string> items;  // empty: every field
    std::string table, where, orderBy;
    bool descending = false;
};

ServerError notUnderstood(std::string_view why) {
    return ServerError(proto::kErrBadArgument, "The SQL text is not understood: " + std::string(why),
                       rt::Symbol("EXECUTE"), rt::Symbol("SQLENGINE"));
}

// Positions of a keyword as a whole word outside quotes, in upper-cased text.
std::optional<size_t> keywordAt(const std::string& upper, std::string_view keyword, size_t from = 0) {
    char quote = 0;
    for (size_t i = from; i < upper.size(); ++i) {
        char c = upper[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (upper.compare(i, keyword.size(), keyword) != 0) continue;
        bool startOk = i == 0 || upper[i - 1] == ' ';
        size_t end = i + keyword.size();
        bool endOk = end == upper.size() || upper[end] == ' ';
        if (startOk && endOk) return i;
    }
    return std::nullopt;
}

std::vector<std::string> splitItems(std::string_view list) {
    std::vector<std::string> items;
    std::string item;
    int depth = 0;
    char quote = 0;
    for (char c : list) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '{' || c == '[') {
            ++depth;
        } else if (c == ')' || c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            items.emplace_back(rt::trimView(item));
            item.clear();
            continue;
        }
        item.push_back(c);
    }
    items.emplace_back(rt::trimView(item));
    return items;
}

Query parse(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    text = std::string(rt::trimView(text));
    const std::string upper = rt::upper(text);
    if (!upper.starts_with("SELECT ")) throw notUnderstood("it does not begin with SELECT");
    std::optional<size_t> from = keywordAt(upper, "FROM");
    if (!from) throw notUnderstood("FROM is missing");
    // The clauses after FROM, in the order they appear.
    std::vector<std::pair<size_t, std::string>> clauses{{*from, "FROM"}};
    for (const char* k : {"WHERE", "ORDERBY", "ASYNC", "NOTIFYEVERY"})
        if (std::optional<size_t> at = keywordAt(upper, k, *from)) clauses.emplace_back(*at, k);
    std::sort(clauses.begin(), clauses.end());
    Query q;
    std::string list(rt::trimView(std::string_view(text).substr(7, *from - 7)));
    if (list.empty()) throw notUnderstood("no items are selected");
    if (list != "*") {
        q.items = splitItems(list);
        if (std::any_of(q.items.begin(), q.items.end(), [](const std::string& s) { return s.empty(); }))
            throw notUnderstood("an empty item");
    }
    for (size_t i = 0; i < clauses.size(); ++i) {
        size_t start = clauses[i].first + clauses[i].second.size();
        size_t end = i + 1 < clauses.size() ? clauses[i + 1].first : text.size();
        std::string body(rt::trimView(std::string_view(text).substr(start, end - start)));
        const std::string& k = clauses[i].second;
        if (k == "FROM") q.table = body;
        if (k == "WHERE") q.where = body;
        if (k == "ORDERBY") {
            std::string upperBody = rt::upper(body);
            if (upperBody.ends_with(" DESC")) {
                q.descending = true;
                body = std::string(rt::trimView(std::string_view(body).substr(0, body.size() - 5)));
            }
            q.orderBy = body;
        }
    }
    if (q.table.empty() || q.table.find(' ') != std::string::npos) throw notUnderstood("one table is expected");
    if (q.orderBy.empty() && keywordAt(upper, "ORDERBY")) throw notUnderstood("ORDERBY without a key");
    return q;
}

std::string textOfValue(const rt::Usual& v) {
    std::string s;
    if (v.isString()) {
        s = std::string(rt::rtrimView(v.str()));
    } else if (v.isNumeric()) {
        s = std::string(rt::trimView(rt::Str(v).str()));
    } else if (v.isDate()) {
        s = rt::DToS(v).string();
    } else if (v.isLogic()) {
        s = v.asLogic() ? "T" : "F";
    }
    for (char& c : s)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return s;
}

std::string joinLine(const std::vector<std::string>& values) {
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) line += (i ? "\t" : "") + values[i];
    return line + "\r\n";
}

bool isName(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; });
}

class SqlEngine : public ServerObject {
public:
    SqlEngine(const TableOptions& options, std::string folder) : options_(options), folder_(std::move(folder)) {}

    rt::Array call(CallContext& ctx, rt::Symbol method, const rt::Array& args) override {
        if (method != rt::Symbol("EXECUTE")) return ServerObject::call(ctx, method, args);
        Query q = parse(textOf(args.at(0)));
        std::string name = q.table;
        if (name.find_first_of("\\/:") == std::string::npos && !folder_.empty())
            name = folder_ + (folder_.back() == '\\' || folder_.back() == '/' ? "" : "\\") + name;
        std::optional<std::filesystem::path> file = tableFile(ctx, name, ".DBF");
        if (!file) throw ServerError(proto::kErrBadArgument, "The table name leaves the served folder", method, {}, q.table);
        RowQuery rows;
        for (const std::string& item : q.items) rows.fields.push_back(rt::Usual(isName(item) ? item : "=" + item));
        if (!q.orderBy.empty()) rows.fields.push_back(rt::Usual("=" + q.orderBy));
        rows.forText = q.where;
        ServedTable::Request request;
        request.file = *file;
        request.readOnly = true;
        ServedTable table(request, options_);
        rt::Array result;
        std::vector<std::string> titles;
        table.run(method, [&](rdd::WorkArea& a) {
            if (q.items.empty()) {
                for (uint32_t i = 0; i < a.uiFieldCount; ++i) titles.push_back(a.lpFields[i].symName.str());
                if (!q.orderBy.empty()) {
                    rt::Array every;
                    for (uint32_t i = 1; i <= a.uiFieldCount; ++i) every.push_back(rt::Usual(int32_t(i)));
                    every.push_back(rows.fields.at(0));
                    rows.fields = every;
                }
            } else {
                titles = q.items;
            }
            readRows(ctx, a, rows, &result, method);
        });
        if (!q.orderBy.empty()) {
            std::stable_sort(result.begin(), result.end(), [&](const rt::Usual& x, const rt::Usual& y) {
                const rt::Usual& kx = x.array().at(x.array().size() - 1);
                const rt::Usual& ky = y.array().at(y.array().size() - 1);
                return (q.descending ? rt::opGreater(kx, ky) : rt::opLess(kx, ky)).asLogic();
            });
        }
        std::string out = joinLine(titles);
        for (const rt::Usual& row : result) {
            rt::Array values = row.array();
            std::vector<std::string> texts;
            for (size_t i = 0; i < titles.size() && i < values.size(); ++i) texts.push_back(textOfValue(values[i]));
            out += joinLine(texts);
        }
        output_ = std::move(out);
        return {rt::Usual(true)};
    }

    rt::Usual read(CallContext& ctx, rt::Symbol field) override {
        if (field == rt::Symbol("OUTPUTRECORDSET")) return rt::Usual(output_);
        return ServerObject::read(ctx, field);
    }

private:
    TableOptions options_;
    std::string folder_;
    std::string output_;
};

}  // namespace

void addSqlEngineClass(ClassTable& table, const TableOptions& options) {
    table.add(rt::Symbol("SQLENGINE"), [options](CallContext&, Creation& creation) -> std::unique_ptr<ServerObject> {
        return std::make_unique<SqlEngine>(options, std::string(rt::trimView(textOf(creation.args.at(0)))));
    });
}

}  // namespace engine
