// DataField: one field of a data server as the database class library shows it
// (class DATAFIELD): a hyperlabel naming it and its FieldSpec. Init(name or
// HyperLabel, FieldSpec); accesses Name, NameSym, HyperLabel, FieldSpec.
// Reference-counted runtime objects; one thread uses one object at a time.
#pragma once
#include <string_view>

#include "platform/runtime/object.h"

namespace db {

inline constexpr std::string_view kDataFieldClass = "DATAFIELD";

void registerDataFieldClass();
// A new DataField named `name` over the field spec (the caller holds the reference).
rt::ObjectRef makeDataField(std::string_view name, const rt::Usual& fieldSpec);

}  // namespace db
