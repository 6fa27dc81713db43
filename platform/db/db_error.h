// DbError: the error class of the database class library (class DBERROR, a subclass
// of the runtime's ERROR). Init(server, method symbol, generic code, description,
// offending argument, argument name) fills MethodSelf, FuncSym, GenCode,
// Description, Args ({argument}), Arg (the argument's name) and SubSystem "DBSERVER"
// over the runtime's error defaults. Thread-safe to create.
#pragma once
#include <string_view>

#include "platform/runtime/object.h"

namespace db {

inline constexpr std::string_view kDbErrorClass = "DBERROR";
inline constexpr std::string_view kDbErrorSubsystem = "DBSERVER";

void registerDbErrorClass();
// A new DbError (the caller holds the reference).
rt::ObjectRef makeDbError(const rt::Usual& server, rt::Symbol method, int gencode, std::string_view description,
                          const rt::Usual& argument, std::string_view argumentName);

}  // namespace db
