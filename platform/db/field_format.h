// FieldSpec: the database class library's description of one field's values (class
// FIELDSPEC): its hyperlabel (the field's name), type letter ("C", "M", "N", "D",
// "L"), length and decimals. Init(name or HyperLabel, type, length, decimals).
// Accesses HyperLabel, Name, NameSym, ValType (the letter), UsualType (the runtime's
// kind number of the values: 7 string, 3 float, 2 date, 8 logic), Length, Decimals,
// Status (NIL, or a HyperLabel naming the last failed validation); the method
// PerformValidations(value) checks kind and width. Reference-counted runtime
// objects; one thread uses one object at a time.
#pragma once
#include <string>
#include <string_view>

#include "platform/runtime/object.h"

namespace db {

inline constexpr std::string_view kFieldSpecClass = "FIELDSPEC";

class FieldSpec : public rt::Object {
public:
    explicit FieldSpec(const rt::ClassDef* cls) : rt::Object(cls) {}

    // TRUE when the value fits the field's type, length and rules; otherwise FALSE with `status` naming why.
    bool performValidations(const rt::Usual& value);
    int usualType() const;

    rt::Usual hyperLabel;
    std::string type = "C";
    int32_t length = 0;
    int32_t decimals = 0;
    rt::Usual status;
};

void registerFieldSpecClass();
// A new FieldSpec (the caller holds the reference).
rt::ObjectRef makeFieldSpec(std::string_view name, std::string_view type, int32_t length, int32_t decimals);

}  // namespace db
