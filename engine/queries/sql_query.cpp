/*
 * Turns a SELECT text into a SqlQuery by finding its keywords in an upper-cased copy and cutting
 * the original text between them, so items and names keep their case. runSql then opens the table
 * read-only and reads one array per record holding the selected fields or the item texts marked
 * with "=". When ORDERBY was given it sorts those arrays by a key carried as an extra last value.
 */
#include "engine/queries/sql_query.h"

#include <algorithm>
#include <optional>

#include "engine/net/protocol.h"
#include "engine/tables/paths.h"
#include "engine/tables/record_rows.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/ops.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

ServerError notUnderstood(std::string_view why, rt::Symbol method) {
    return ServerError(proto::kErrBadArgument, "The SQL text is not understood: " + std::string(why), method);
}

// Positions of a keyword as a whole word outside quotes, in upper-cased text.
std::optional<size_t> keywordAt(const std::string& upper, std::string_view keyword, size_t from = 0) {
    // A match counts only when spaces or the text's ends surround it; parseSql has already turned
    // tabs and line breaks into spaces, so spaces are the only separators to check. The first
    // match at or after `from` is answered.
    size_t at = rt::walkOutsideQuotes(upper, from, [&](size_t i, int) {
        if (upper.compare(i, keyword.size(), keyword) != 0) return false;
        const size_t end = i + keyword.size();
        return (i == 0 || upper[i - 1] == ' ') && (end == upper.size() || upper[end] == ' ');
    });
    return at == std::string::npos ? std::nullopt : std::optional<size_t>(at);
}

std::vector<std::string> splitItems(std::string_view list) {
    std::vector<std::string> items;
    size_t start = 0;
    // A comma splits only outside quotes and at depth 0 as the walker reports it. The piece after
    // the last comma is always added, so "a," yields "a" and an empty item, which parseSql
    // refuses.
    rt::walkOutsideQuotes(list, 0, [&](size_t i, int depth) {
        if (list[i] == ',' && depth == 0) {
            items.emplace_back(rt::trimView(list.substr(start, i - start)));
            start = i + 1;
        }
        return false;
    });
    items.emplace_back(rt::trimView(list.substr(start)));
    return items;
}

// A text of only letters, digits and underscores is looked up as a field; any other item is kept
// as an expression.
bool isFieldName(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; });
}

}  // namespace

SqlQuery parseSql(std::string text, rt::Symbol method) {
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    text = std::string(rt::trimView(text));
    const std::string upper = rt::upper(text);
    if (!upper.starts_with("SELECT ")) throw notUnderstood("it does not begin with SELECT", method);
    std::optional<size_t> from = keywordAt(upper, "FROM");
    if (!from) throw notUnderstood("FROM is missing", method);
    // The clauses after FROM, in the order they appear.
    std::vector<std::pair<size_t, std::string>> clauses{{*from, "FROM"}};
    // Only each keyword's first whole-word occurrence after FROM is found. Sorting by position
    // lets each clause's body end where the next clause starts, whatever order the text uses.
    for (const char* k : {"WHERE", "ORDERBY", "ASYNC", "NOTIFYEVERY"})
        if (std::optional<size_t> at = keywordAt(upper, k, *from)) clauses.emplace_back(*at, k);
    std::sort(clauses.begin(), clauses.end());
    SqlQuery q;
    // Offset 7 skips "SELECT ", which is seven characters and was checked above; the list runs up
    // to FROM.
    std::string list(rt::trimView(std::string_view(text).substr(7, *from - 7)));
    if (list.empty()) throw notUnderstood("no items are selected", method);
    if (list != "*") {
        q.items = splitItems(list);
        if (std::any_of(q.items.begin(), q.items.end(), [](const std::string& s) { return s.empty(); }))
            throw notUnderstood("an empty item", method);
    }
    // Example: for "SELECT a FROM t WHERE x>1 ORDERBY k DESC", FROM's body is "t", WHERE's is
    // "x>1" and ORDERBY's is "k DESC". Cutting the five characters of " DESC" leaves the key "k"
    // and sets descending. The bodies of ASYNC and NOTIFYEVERY are cut out and dropped.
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
    // A table body that holds a space, as when unknown words follow the name, is refused.
    if (q.table.empty() || q.table.find(' ') != std::string::npos) throw notUnderstood("one table is expected", method);
    // The keyword is searched in the whole text here, so an ORDERBY whose key is empty is refused.
    if (q.orderBy.empty() && keywordAt(upper, "ORDERBY")) throw notUnderstood("ORDERBY without a key", method);
    return q;
}

SqlResult runSql(const CallContext& ctx, const SqlQuery& q, const std::string& folder, const TableOptions& options,
                 bool deleted, rt::Symbol method) {
    std::string name = q.table;
    // A bare name is joined to the caller's folder with a backslash unless the folder already ends
    // in a separator. A name holding \, / or : is used as written. tableFile answers nothing when
    // the name leaves the served folder.
    if (name.find_first_of("\\/:") == std::string::npos && !folder.empty())
        name = folder + (folder.back() == '\\' || folder.back() == '/' ? "" : "\\") + name;
    std::optional<std::filesystem::path> file = tableFile(ctx, name, ".DBF");
    if (!file) throw ServerError(proto::kErrBadArgument, "The table name leaves the served folder", method, {}, q.table);
    ServedTable::Request request;
    request.file = *file;
    request.readOnly = true;
    request.deleted = deleted;
    ServedTable table(request, options);
    SqlResult result;
    RowQuery rows;
    rows.forText = q.where;
    table.run(method, [&](rdd::WorkArea& a) {
        // Inside the open work area: the field descriptors are copied, then each column becomes
        // its 1-based field number or its item text prefixed with "=".
        result.sourceFields.assign(a.lpFields, a.lpFields + a.uiFieldCount);
        if (q.items.empty()) {
            for (uint32_t i = 1; i <= a.uiFieldCount; ++i)
                result.columns.push_back(SqlColumn{a.lpFields[i - 1].symName.str(), i});
        } else {
            for (const std::string& item : q.items) {
                uint32_t field = isFieldName(item) ? rdd::FieldPos(item) : 0;
                result.columns.push_back(SqlColumn{item, field});
            }
        }
        for (size_t i = 0; i < result.columns.size(); ++i) {
            const SqlColumn& c = result.columns[i];
            // items.at(i) is reached only for expressions, which exist only when items were
            // listed, so an empty item list is never indexed.
            rows.fields.push_back(c.field ? rt::Usual(int32_t(c.field)) : rt::Usual("=" + q.items.at(i)));
        }
        // The key travels as a last value until the rows are sorted.
        if (!q.orderBy.empty()) rows.fields.push_back(rt::Usual("=" + q.orderBy));
        readRows(ctx, a, rows, &result.rows, method);
    });
    if (!q.orderBy.empty()) {
        std::vector<rt::Usual>& all = result.rows.items();
        // stable_sort keeps records with equal keys in table order. Descending uses opGreater
        // rather than reversing the result, so equal keys keep that order as well.
        std::stable_sort(all.begin(), all.end(), [&](const rt::Usual& x, const rt::Usual& y) {
            const rt::Usual& kx = x.array().at(x.array().size() - 1);
            const rt::Usual& ky = y.array().at(y.array().size() - 1);
            return (q.descending ? rt::opGreater(kx, ky) : rt::opLess(kx, ky)).asLogic();
        });
        // Dropping the key leaves each row with exactly its columns.
        for (rt::Usual& row : all) row.array().resize(row.array().size() - 1);
    }
    return result;
}

}  // namespace engine
