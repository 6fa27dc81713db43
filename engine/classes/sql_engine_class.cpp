// #SQLENGINE: the engine's SQL engine (queries/sql_query.h) as an object.
// Created with {#NEW, #SQLENGINE, folder}: table names without a folder are
// looked for in that folder of the served root ("" or NIL: the root).
//   EXECUTE(text, flag)   runs the query text; TRUE. A text that is not a
//       query, or names a table outside the root, is a bad argument. The flag
//       is not read.
//   OUTPUTRECORDSET (field)  the last result as text: a line of the column
//       titles, then one line per row; values separated by a tab, lines ended
//       by CR LF; texts without trailing blanks, numbers without padding,
//       dates as YYYYMMDD, logic values T or F, NIL empty; tabs, CR and LF
//       inside values become blanks.
// Used by its session's thread only, as every server object.
#include <vector>

#include "engine/classes/table_space.h"
#include "engine/queries/sql_query.h"
#include "engine/tables/record_rows.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

std::string textOfValue(const rt::Usual& v) {
    std::string s;
    if (v.isString()) {
        s = std::string(rt::rtrimView(v.str()));
    } else if (v.isNumeric()) {
        s = std::string(rt::trimView(rt::Str(v).str()));
    } else if (v.isDate()) {
        s = rt::DToS(v).string();
    } else if (v.isLogic()) {
        s.assign(1, v.asLogic() ? 'T' : 'F');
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

class SqlEngine : public ServerObject {
public:
    SqlEngine(const TableOptions& options, std::string folder) : options_(options), folder_(std::move(folder)) {}

    rt::Array call(CallContext& ctx, rt::Symbol method, const rt::Array& args) override {
        if (method != rt::Symbol("EXECUTE")) return ServerObject::call(ctx, method, args);
        SqlResult result = runSql(ctx, parseSql(textOf(args.at(0)), method), folder_, options_, false, method);
        std::vector<std::string> titles;
        for (const SqlColumn& c : result.columns) titles.push_back(c.title);
        std::string out = joinLine(titles);
        for (const rt::Usual& row : result.rows) {
            rt::Array values = row.array();
            std::vector<std::string> texts;
            for (size_t i = 0; i < values.size(); ++i) texts.push_back(textOfValue(values[i]));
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
