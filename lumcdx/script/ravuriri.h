// RAVURIRI: the object form of one script, held as a script file name, as source
// text or as ready object code; it compiles on demand and runs with up to 15
// arguments. Registered under #RAVURIRI (registerRavuririClass); objects are the
// runtime's reference-counted objects. One thread uses an object at a time.
#pragma once
#include <string>

#include "platform/runtime/object.h"

namespace lumcdx::script {

class Ravuriri : public rt::Object {
public:
    explicit Ravuriri(const rt::ClassDef* cls) : rt::Object(cls) {}

    bool compile();
    rt::Usual execute(std::span<const rt::Usual> args);

    std::string scriptFile;
    std::string sourceCode;
    std::string compiledFile;
    std::string objectCode;
    bool compiled = false;
};

void registerRavuririClass();

}  // namespace lumcdx::script
