// CSV test helpers: opening a server on a file written by the test, and reading
// the current row's values.
#pragma once
#include <string>
#include <vector>

#include "text_test_support.h"

namespace texttest {

struct CsvOptions {
    bool header = false;
    Usual delimiter = Usual(";");
    Usual qualifier;  // NIL: the default double quote
    Usual structure;
    Usual rowSeparator;
    Usual codePage;
    Usual recSize;
};

inline Usual openCsv(const std::string& path, const CsvOptions& o = {}, bool* opened = nullptr) {
    Usual s = make("CSVSERVER");
    put(s, "FieldNames", Usual(o.header));
    if (!o.codePage.isNil()) put(s, "OriginalCodePage", o.codePage);
    if (!o.recSize.isNil()) put(s, "RecSize", o.recSize);
    bool ok = send(s, "Open", {Usual(path), o.delimiter, o.qualifier, o.structure, o.rowSeparator}).asLogic();
    if (opened) *opened = ok;
    return s;
}

// The values of the current row as texts, one per column.
inline std::vector<std::string> values(const Usual& s) {
    std::vector<std::string> out;
    int n = get(s, "FCount").asInt();
    for (int i = 1; i <= n; ++i) out.push_back(rt::asStringText(send(s, "FieldGet", {Usual(i)})));
    return out;
}

inline std::vector<std::string> names(const Usual& s) {
    std::vector<std::string> out;
    int n = get(s, "FCount").asInt();
    for (int i = 1; i <= n; ++i) out.push_back(send(s, "FieldName", {Usual(i)}).string());
    return out;
}

using Rows = std::vector<std::vector<std::string>>;

// Every row from the top, moving forward.
inline Rows allRows(const Usual& s, size_t limit = 100000) {
    Rows rows;
    send(s, "GoTop");
    while (!get(s, "EOF").asLogic() && rows.size() < limit) {
        rows.push_back(values(s));
        send(s, "Skip", {Usual(1)});
    }
    return rows;
}

}  // namespace texttest
