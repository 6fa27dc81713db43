/*
 * Builds and caches one data-field object per column from the server's structure rows and answers
 * the per-field queries from them. columnOf turns a number or a name into a 1-based column, with 0
 * for no match, and dataFieldAt builds a column's field on its first use. A query about an unknown
 * field records a status or an error and answers NIL or FALSE.
 */
#include "platform/db/data_field.h"
#include "platform/db/db_error.h"
#include "platform/db/field_position.h"
#include "platform/db/field_format.h"
#include "platform/runtime/convert.h"
#include "textserver/csv/csv_server.h"

namespace textserver::csv {
namespace {

using rt::Symbol;
using rt::Usual;

constexpr std::string_view kNoFieldSpec = "__CAVOSTR_DBFCLASS_FIELDSPEC";

// Non-objects give NIL, so a chained lookup such as member(member(...)) stays NIL instead of
// failing.
Usual member(const Usual& obj, const char* name) { return obj.isObject() ? rt::IVarGet(obj, Symbol(name)) : Usual(); }


}  // namespace

uint32_t CsvServer::columnOf(const Usual& field) const {
    // Numbers go through the class library's field position (no work area);
    // names resolve through the server's own columns.
    const Usual n = field.isNumeric() ? field : fieldPos(field);
    return db::fieldPosition(n, 0, uint32_t(columns.size()));
}

// The error the server keeps does not name the server: objects are reference
// counted, and the pair would keep each other alive. The raised one does.
Usual CsvServer::invalidColumn(Symbol method, const Usual& field, bool naming) {
    Usual server = naming ? Usual(rt::ObjectRef(this)) : Usual();
    return Usual(db::makeDbError(server, method, 1, kNoFieldSpec, field, "uField"));
}

Usual CsvServer::buildDataField(const Usual& structureRow) const {
    // A structure row is {name, type, length, decimals}; the name may be a symbol or text, and a
    // row that is not an array gives NIL.
    if (!structureRow.isArray()) return Usual();
    rt::Array r = structureRow.array();
    std::string name = r.at(0).isSymbol() ? std::string(r.at(0).asSymbol().name()) : rt::asStringText(r.at(0));
    Usual spec(db::makeFieldSpec(name, rt::asStringText(r.at(1)), int32_t(r.at(2).toInt64()),
                                 int32_t(r.at(3).toInt64())));
    return Usual(db::makeDataField(name, spec));
}

Usual CsvServer::dataFieldAt(uint32_t column) {
    // The cache grows lazily, and new slots start as NIL. Callers must pass a column from 1 to the
    // column count.
    if (dataFields.size() < columns.size()) dataFields.resize(columns.size());
    Usual& slot = dataFields[column - 1];
    // Each column is built once, and later calls return the same cached object.
    if (slot.isNil()) slot = buildDataField(structure.at(column - 1));
    return slot;
}

Usual CsvServer::dataField(const Usual& field) {
    Usual pos = fieldPos(field);
    long long n = pos.isNumeric() ? pos.toInt64() : 0;
    // Any fieldPos answer that is not a position from 1 to the column count sets the status and
    // gives NIL.
    if (n >= 1 && n <= (long long)columns.size()) return dataFieldAt(uint32_t(n));
    setStatusHL(Symbol("DataField"), 1, "__CAVOSTR_DBFCLASS_FIELDSPEC ");
    return Usual();
}

Usual CsvServer::fieldSpec(const Usual& field) {
    if (uint32_t c = columnOf(field)) return member(dataFieldAt(c), "FIELDSPEC");
    setStatusHL(Symbol("FieldSpec"), 1, kNoFieldSpec);
    return Usual();
}

Usual CsvServer::fieldStatus(const Usual& field) {
    // Cleared first, so a failure from an earlier call does not carry into this one.
    errorFlag = false;
    if (uint32_t c = columnOf(field)) return member(member(dataFieldAt(c), "FIELDSPEC"), "STATUS");
    setStatusHL(Symbol("FieldStatus"), 1, kNoFieldSpec);
    return Usual();
}

Usual CsvServer::fieldHyperLabel(const Usual& field) {
    errorFlag = false;
    if (uint32_t c = columnOf(field)) return member(dataFieldAt(c), "HYPERLABEL");
    Usual error = invalidColumn(Symbol("FieldHyperLabel"), field, false);
    status = generateStatusHL(error);
    errorInfo = error;
    return Usual();
}

Usual CsvServer::fieldValidate(const Usual& field, const Usual& value) {
    errorFlag = false;
    if (uint32_t c = columnOf(field)) {
        Usual spec = member(dataFieldAt(c), "FIELDSPEC");
        Usual a[1] = {value};
        return spec.isObject() ? rt::Send(spec, Symbol("PERFORMVALIDATIONS"), a) : Usual(false);
    }
    // Two errors are made: the kept one leaves out the server, and the raised one names it.
    errorInfo = invalidColumn(Symbol("FieldValidate"), field, false);
    raiseError(invalidColumn(Symbol("FieldValidate"), field, true), Symbol("FieldValidate"));
    return Usual(false);
}

Usual CsvServer::dbStruct() {
    rt::Array out;
    // A server that is not in use gives an empty array. Otherwise each entry is {name, usual type,
    // length, decimals}, and any field not yet cached is built along the way.
    if (!used) return Usual(out);
    for (uint32_t c = 1; c <= columns.size(); ++c) {
        Usual df = dataFieldAt(c);
        Usual spec = member(df, "FIELDSPEC");
        out.push_back(Usual(rt::Array{member(df, "NAME"), member(spec, "USUALTYPE"), member(spec, "LENGTH"),
                                      member(spec, "DECIMALS")}));
    }
    return Usual(out);
}

}  // namespace textserver::csv
