/*
 * Writes an SQL result to a DBF file in the session's folder and opens that file read-only as a
 * served table. fieldsOf derives the structure: source columns copy their field descriptions, and
 * expression columns get a type and size from their values. writeResultTable creates and fills the
 * file in a leased work area and removes it if anything fails. openQueryTable runs the whole chain
 * and removes the file if opening it fails.
 */
#include "engine/queries/result_table.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include "engine/net/protocol.h"
#include "engine/queries/session_folders.h"
#include "engine/tables/area_pool.h"
#include "engine/tables/paths.h"
#include "platform/rdd/core/area_table.h"
#include "platform/rdd/core/workarea_functions.h"
#include "platform/runtime/convert.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace engine {
namespace {

// Caps applied to derived fields: 10-character names, character fields up to 254, numbers up to 20
// wide with at most 15 decimals.
constexpr size_t kFieldNameLength = 10;
constexpr uint32_t kLongestCharacterField = 254;
constexpr uint32_t kWidestNumber = 20;
constexpr uint32_t kMostDecimals = 15;

struct ResultField {
    std::string name;
    char type = 'C';
    uint32_t len = 1, dec = 0;
    bool asText = false;  // values of several kinds, stored as their texts
};

// The name of an expression's field: its letters, digits and underscores,
// upper case, beginning with a letter; "EXPR_<n>" when that gives none.
std::string expressionName(const std::string& title, size_t column) {
    // Only letters, digits and underscores are kept, up to 10 of them. "Total (net)" gives
    // "TOTALNET". "2x" starts with a digit, so it becomes EXPR_<column + 1>, and column is
    // 0-based, so column 2 gives EXPR_3.
    std::string name;
    for (char c : rt::upper(title))
        if ((std::isalnum(uint8_t(c)) || c == '_') && name.size() < kFieldNameLength) name.push_back(c);
    if (name.empty() || !std::isalpha(uint8_t(name[0]))) name = "EXPR_" + std::to_string(column + 1);
    return name;
}

// The field that holds every value of an expression column.
ResultField fieldOfValues(const rt::Array& rows, size_t column) {
    // NIL values are skipped when choosing the kind, so a column of NILs only stays a character
    // field of width 1.
    ResultField f;
    bool strings = false, numbers = false, dates = false, logics = false, others = false;
    uint32_t longest = 1, decimals = 0, digits = 1;
    bool negative = false;
    for (const rt::Usual& row : rows) {
        rt::Usual v = row.array().at(column);
        if (v.isNil()) continue;
        if (v.isString()) {
            strings = true;
            longest = std::max(longest, uint32_t(v.str().size()));
        } else if (v.isNumeric()) {
            numbers = true;
            // Decimals are capped at 15, and negative decimals count as 0.
            if (v.isFloat()) decimals = std::max(decimals, std::min(uint32_t(std::max(v.decimals(), 0)), kMostDecimals));
            double whole = std::fabs(std::trunc(v.asDouble()));
            // digits counts the whole part: 123.45 gives 3, and 0.5 gives 1.
            digits = std::max(digits, whole < 1 ? 1u : uint32_t(std::floor(std::log10(whole))) + 1);
            negative = negative || v.asDouble() < 0;
        } else if (v.isDate()) {
            dates = true;
        } else if (v.isLogic()) {
            logics = true;
        } else {
            others = true;
        }
    }
    // Mixed kinds, or a kind that none of C, N, D or L holds, make a text column. Its width comes
    // from every value's text, NILs included, and it then goes on to the C or M choice below.
    if (int(strings) + int(numbers) + int(dates) + int(logics) + int(others) > 1 || others) {
        // Values of several kinds (or of kinds no field holds) are kept as their texts.
        f.asText = true;
        for (const rt::Usual& row : rows)
            longest = std::max(longest, uint32_t(rt::asStringText(row.array().at(column)).size()));
    } else if (numbers) {
        f.type = 'N';
        f.dec = decimals;
        // The width is the digits plus one for a sign, plus the point and decimals, capped at 20.
        // Values -12.5 and 300 with 1 decimal give 3 + 1 + 2 = 6, so N(6,1).
        f.len = std::min(kWidestNumber, digits + (negative ? 1 : 0) + (decimals ? decimals + 1 : 0));
        return f;
    } else if (dates) {
        f.type = 'D';
        f.len = 8;
        return f;
    } else if (logics) {
        f.type = 'L';
        f.len = 1;
        return f;
    }
    // Text longer than 254 becomes a memo field of length 10.
    if (longest > kLongestCharacterField) {
        f.type = 'M';
        f.len = 10;
    } else {
        f.len = longest;
    }
    return f;
}

std::vector<ResultField> fieldsOf(const SqlResult& r) {
    std::vector<ResultField> fields;
    std::set<std::string> taken;
    for (size_t i = 0; i < r.columns.size(); ++i) {
        const SqlColumn& c = r.columns[i];
        ResultField f;
        if (c.field) {
            // c.field is 1-based into sourceFields, and 0 marks an expression column.
            const rdd::FieldDesc& d = r.sourceFields.at(c.field - 1);
            f.name = d.symName.str();
            f.type = d.cType[0];
            f.len = d.uiLen;
            f.dec = d.uiDec;
        } else {
            f = fieldOfValues(r.rows, i);
            f.name = expressionName(c.title, i);
        }
        // A name already taken falls back to EXPR_<column number>, so two columns both named ID
        // leave the second as EXPR_2.
        if (!taken.insert(f.name).second) {
            f.name = "EXPR_" + std::to_string(i + 1);
            taken.insert(f.name);
        }
        fields.push_back(f);
    }
    return fields;
}

// The counter is shared by the whole process, so each result file gets its own number (q1.dbf,
// q2.dbf, ...) even when threads write at the same time.
std::atomic<uint64_t> resultTables{0};

}  // namespace

std::filesystem::path writeResultTable(const SqlResult& result, const std::filesystem::path& folder,
                                       rt::Symbol method) {
    std::vector<ResultField> fields = fieldsOf(result);
    rt::Array structure;
    for (const ResultField& f : fields)
        structure.push_back(rt::Usual(rt::Array{rt::Usual(f.name), rt::Usual(std::string(1, f.type)),
                                                rt::Usual(int32_t(f.len)), rt::Usual(int32_t(f.dec))}));
    // The pre-increment makes the first file q1.dbf.
    const std::filesystem::path file = folder / ("q" + std::to_string(++resultTables) + ".dbf");
    AreaLease lease = AreaLease::take(method);
    bool written = false;
    // Cleanup removes the file's family unless written is set at the end, so a failed create or
    // append leaves nothing behind. It is declared after the lease, so it runs before the lease is
    // given back.
    struct Cleanup {
        const std::filesystem::path& file;
        bool& written;
        ~Cleanup() {
            if (!written) removeResultTable(file);
        }
    } cleanup{file, written};
    {
        // In this inner block, CloseOnExit is destroyed before the selection, so the area is
        // closed while it is still selected, and all of this happens before written is set.
        rdd::AreaSelection selection(lease.number());
        struct CloseOnExit {
            ~CloseOnExit() {
                if (rdd::usedArea(rdd::currentAreaNumber())) rdd::DbCloseArea();
            }
        } close;
        // A failed DbCreate is raised with rt::Break, so no row is ever appended to a table that
        // was not made. The alias is "ZE_" followed by the leased area number.
        runtimeGuard(method, [&] {
            if (!rdd::DbCreate(file.string(), rt::Usual(structure), "DBFCDX", true, false,
                               "ZE_" + std::to_string(lease.number())))
                rt::Break(rt::Usual("The query's result table cannot be made"));
            for (const rt::Usual& row : result.rows) {
                rdd::DbAppend();
                rt::Array values = row.array();
                for (size_t i = 0; i < fields.size(); ++i) {
                    rt::Usual v = values.at(i);
                    // NIL leaves the appended record's field as it is. Text columns store each
                    // value's text.
                    if (v.isNil()) continue;
                    rdd::FieldPut(uint32_t(i + 1), fields[i].asText ? rt::Usual(rt::asStringText(v)) : v);
                }
            }
            rdd::DbCommit();
        });
    }
    written = true;
    return file;
}

QueryTable openQueryTable(const CallContext& ctx, const QuerySpec& spec, const TableOptions& options, bool deleted,
                          rt::Symbol method) {
    std::string folder;
    // The steps run in order: resolve, run, write, open. The folder from resolveQuery tells runSql
    // where tables named without a folder lie.
    SqlQuery query = resolveQuery(ctx, spec, folder, method);
    SqlResult result = runSql(ctx, query, folder, options, deleted, method);
    QueryTable out;
    // The file is written into the session's own folder under options.privateRoot.
    out.file = writeResultTable(result, sessionFolder(ctx.sessionId(), options.privateRoot), method);
    ServedTable::Request request;
    request.file = out.file;
    request.shared = false;
    // The result is opened unshared, read-only and plain, with the caller's deleted setting.
    request.readOnly = true;
    request.plain = true;
    request.deleted = deleted;
    try {
        out.table = std::make_unique<ServedTable>(request, options);
    } catch (...) {
        removeResultTable(out.file);
        throw;
    }
    return out;
}

void removeResultTable(const std::filesystem::path& file) {
    std::error_code ec;
    // Every file in the table's family is removed, and errors go into ec and are ignored, so files
    // that are already gone cause no failure.
    for (const std::filesystem::path& f : tableFamily(file)) std::filesystem::remove(f, ec);
}

}  // namespace engine
