// The object functions with xBase arguments, as calls by name reach them: class,
// method and variable names are symbols or strings (any other kind raises EG_ARG
// through the error block). CreateInstance(cls, args...), Send(obj, method,
// args...), IVarGet(obj, name), IVarPut(obj, name, value) answering the value,
// ClassName(obj) answering the class symbol, IsInstanceOf(obj, cls) and
// IsMethod(obj, name), which answer FALSE for a value that is not an object, and
// ASend(array, method, args...), which sends the method with the arguments to
// every element in order and answers the array.
// The C++ forms on symbols are in object.h. Thread-safe as the class table is.
#pragma once
#include "platform/runtime/object.h"

namespace rt {

Usual CreateInstanceByName(Args args);
Usual SendByName(Args args);
Usual IVarGetByName(const Usual& obj, const Usual& name);
Usual IVarPutByName(const Usual& obj, const Usual& name, const Usual& value);
Usual ClassNameOf(const Usual& obj);
Usual IsInstanceOfByName(const Usual& obj, const Usual& cls);
Usual IsMethodByName(const Usual& obj, const Usual& name);
Usual ASendByName(Args args);
// ASend's C++ form: answers the array.
Usual ASend(const Usual& array, Symbol method, Args args = {});

}  // namespace rt
