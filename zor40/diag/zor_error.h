// The client side's error class ZorError (a subclass of the runtime's ERROR) and
// the two ways of raising an error: ZorRaiseError (from the last database error)
// and __DoError (a plain runtime error). Raising evaluates the thread's error
// block and answers its value. Thread-safe (state lives in the error objects).
#pragma once
#include <string>

#include "platform/runtime/object.h"

namespace zor40 {

inline constexpr const char* kZorErrorClass = "ZORERROR";
inline constexpr const char* kSubSystem = "Zonal Object Runtime";

// Defines ZorError with Init and Throw (once; later calls do nothing).
void registerZorErrorClass();
// ZorError:Init on an existing error object.
void initZorError(rt::Object& self, rt::Args args);
// ZorError:Throw: breaks to an active recover point, else raises.
rt::Usual throwZorError(const rt::Usual& self);
// A new ZorError built by Init (owner, function symbol, code, description,
// argument), then thrown: breaks to an active recover point, else raises.
rt::Usual raiseClientError(const rt::Usual& owner, rt::Symbol funcSym, int genCode, const std::string& description,
                           const rt::Usual& argument);
rt::Usual zorRaiseError(rt::Symbol funcSym, const std::string& description, int subCode);
rt::Usual doError(int genCode, const std::string& text, rt::Symbol sym);

}  // namespace zor40
