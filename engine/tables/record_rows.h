// Rows of a served table as arrays of values, the way the remote driver's
// record-array commands ask for them (#GETARRAYOFRECORDSSYNCH,
// #GETARRAYOFRECORDSEXSYNCH, the record counts and the SQL engine's walks).
// A row holds one value per column item: a field name (string or
// symbol) or position, or an expression text marked by a leading "=" (or
// holding "+" or "("), in which "_FIELD->" names the walked area; a text with
// a leading "<" adds no value; an empty item list means every field.
// The walk starts at a seek (soft when a WHILE text is given; "<$>" + key sets
// the order's scopes from the key to the WHILE text, or to the key; a seek of
// either kind drops the start record), at a record, or at the top; it stops at
// the end, when WHILE turns false, or after the maximum (a negative one reads
// to the end); rows for one reply fail the call past what it carries (64,000); with `unique` it steps from one key value of the controlling
// order to the next. A FOR text filters the records. Scopes and the filter it
// sets are put back afterwards. Runs on the selected area inside a table's
// run(); the texts are client texts (client_texts.h): one that does not
// compile or reaches beyond the allow-list throws ServerError (bad argument).
#pragma once
#include <cstdint>
#include <string>

#include "engine/objects/server_object.h"
#include "platform/rdd/core/work_area.h"
#include "platform/runtime/array.h"

namespace engine {

inline constexpr int64_t kDefaultRowMaximum = 0xFFFFFF;

struct RowQuery {
    rt::Array fields;
    int64_t maximum = kDefaultRowMaximum;
    rt::Usual seek;            // NIL: no seek
    std::string whileText;
    std::string forText;
    bool unique = false;
    uint32_t startRecno = 0;   // 0: the top (when there is no seek)
    bool oneReply = false;     // the rows travel as one reply's array
};

// The rows; with `rows` null only counts them. `method` names the command in errors.
uint32_t readRows(const CallContext& ctx, rdd::WorkArea& a, const RowQuery& query, rt::Array* rows,
                  rt::Symbol method);
// The column items of a client's value: an array as it is, NIL or
// anything else as the empty list.
rt::Array fieldSpecs(const rt::Usual& value);
// A text argument ("" for anything that is not a text).
std::string textOf(const rt::Usual& value);
// The maximum argument: NIL the default, negative no limit.
int64_t maximumOf(const rt::Usual& value);

}  // namespace engine
