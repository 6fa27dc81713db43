/*
 * Turns a client's query source into a QuerySpec and then into a runnable SqlQuery. querySpecOf
 * handles two forms: a SELECT text with an optional folder in front, or a semicolon-separated
 * parameter list. resolveQuery reads the TABLE= file through the client's paths when there is no
 * inline text. It then applies the list's WHERE and ORDERBY, ignores ASYNC and NOTIFYEVERY, and
 * throws on any other key.
 */
#include "engine/queries/query_source.h"

#include "engine/net/protocol.h"
#include "engine/tables/paths.h"
#include "platform/os/file_system.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

// Both markers are searched for in the upper-cased source, at any position.
constexpr std::string_view kSelect = "SELECT ";
constexpr std::string_view kTableKey = "TABLE";
// A query file is a text of one query: a longer one is refused before it is read whole.
constexpr uintmax_t kLongestQueryFile = 64 * 1024;

// Items are split on ';' and trimmed, and empty items are skipped. A key without '=' gets an empty
// value, and keys are upper-cased while values keep their case. " table = a.qry ; where=x>1;"
// gives {TABLE, "a.qry"} and {WHERE, "x>1"}. After the last item start becomes size + 1, which
// ends the loop.
std::vector<std::pair<std::string, std::string>> paramsOf(std::string_view list) {
    std::vector<std::pair<std::string, std::string>> params;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view item = rt::trimView(list.substr(start, end - start));
        if (!item.empty()) {
            size_t eq = item.find('=');
            std::string key(rt::trimView(item.substr(0, eq)));
            std::string value(eq == std::string_view::npos ? std::string_view() : rt::trimView(item.substr(eq + 1)));
            params.emplace_back(rt::upper(key), value);
        }
        start = end + 1;
    }
    return params;
}

// tableFile looks the name up with ".QRY". A missing or non-regular file, or one over 64 KiB, is a
// bad argument naming the file. A size that cannot be read returns uintmax_t's largest value
// through ec, so it is reported as too long.
std::string readQueryFile(const CallContext& ctx, const std::string& name, std::string& folder, rt::Symbol method) {
    std::optional<std::filesystem::path> file = tableFile(ctx, name, ".QRY");
    std::error_code ec;
    if (!file || !std::filesystem::is_regular_file(*file, ec))
        throw ServerError(proto::kErrBadArgument, "The query file does not exist", method, {}, name);
    if (std::filesystem::file_size(*file, ec) > kLongestQueryFile)
        throw ServerError(proto::kErrBadArgument, "The query file is too long for one query", method, {}, name);
    std::string client = clientPath(ctx, *file);
    // folder becomes the client-style path up to and including the last backslash. With no
    // backslash, rfind gives npos, npos + 1 wraps to 0, and folder is "".
    folder = client.substr(0, client.rfind('\\') + 1);
    return os::MemoRead(file->string());
}

}  // namespace

// Either marker is enough, case-insensitively. "TABLE =" with a space does not count here, though
// paramsOf would accept that key.
bool isQuerySource(std::string_view source) {
    std::string upper = rt::upper(source);
    return upper.find(kSelect) != std::string::npos || upper.find("TABLE=") != std::string::npos;
}

QuerySpec querySpecOf(std::string_view source) {
    QuerySpec spec;
    std::string upper = rt::upper(source);
    size_t select = upper.find(kSelect);
    if (select != std::string::npos) {
        spec.folder = std::string(rt::trimView(source.substr(0, select)));
        spec.text = std::string(source.substr(select));
        return spec;
    }
    // If TABLE= is repeated, the last one wins. Every other key, unknown ones included, goes into
    // params and is judged later by resolveQuery.
    for (auto& [key, value] : paramsOf(source)) {
        if (key == kTableKey)
            spec.file = value;
        else
            spec.params.emplace_back(key, value);
    }
    return spec;
}

QuerySpec refreshedSpec(const QuerySpec& current, const rt::Usual& value) {
    // A non-string or a blank string keeps the current query unchanged.
    if (!value.isString() || rt::trimView(value.str()).empty()) return current;
    QuerySpec given = querySpecOf(value.str());
    // A given text or file replaces the whole spec. Otherwise the given parameters replace the
    // current ones, even when the list yields none.
    if (!given.text.empty() || !given.file.empty()) return given;
    QuerySpec spec = current;
    spec.params = given.params;
    return spec;
}

SqlQuery resolveQuery(const CallContext& ctx, const QuerySpec& spec, std::string& folder, rt::Symbol method) {
    std::string text = spec.text;
    folder = spec.folder;
    // Inline text takes precedence over a file, and spec.folder is replaced only when a file is
    // read.
    if (text.empty()) {
        if (spec.file.empty()) throw ServerError(proto::kErrBadArgument, "The query names no query file", method);
        text = readQueryFile(ctx, spec.file, folder, method);
    }
    SqlQuery q = parseSql(text, method);
    for (const auto& [key, value] : spec.params) {
        if (key == "WHERE") {
            if (value.empty()) continue;
            // Each condition is wrapped in parentheses and joined with .AND., so an existing "A>1"
            // plus WHERE=B<2 gives "(A>1) .AND. (B<2)".
            q.where = q.where.empty() ? value : "(" + q.where + ") .AND. (" + value + ")";
        } else if (key == "ORDERBY") {
            std::string upper = rt::upper(value);
            // " DESC" is matched case-insensitively at the end and its 5 characters are cut off,
            // so "Name desc" gives orderBy "Name", descending. Without it the order is ascending.
            q.descending = upper.ends_with(" DESC");
            q.orderBy = std::string(rt::trimView(q.descending ? value.substr(0, value.size() - 5) : value));
        } else if (key != "ASYNC" && key != "NOTIFYEVERY") {
            throw ServerError(proto::kErrBadArgument, "The SQL engine cannot run the query parameter " + key, method,
                              {}, key);
        }
    }
    return q;
}

}  // namespace engine
