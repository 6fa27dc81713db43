// An error a server call answers with: thrown by a class's method (or made by
// the dispatcher), it becomes the reply {-1, error array}. The array normally
// has 8 elements: subcode text, function symbol, gen code, calling function
// symbol, argument, description, file name, server stack; a class may throw a
// differently shaped array on purpose. Value type; thread-compatible.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/runtime/array.h"

namespace engine {

class ServerError : public std::runtime_error {
public:
    // The usual 8-element error.
    ServerError(int32_t genCode, std::string_view description, rt::Symbol function = {}, rt::Symbol caller = {},
                std::string_view argument = {});
    // An error array of any shape, answered as it stands.
    ServerError(int32_t genCode, rt::Array errorArray);

    int32_t genCode() const { return genCode_; }
    const rt::Array& errorArray() const { return array_; }

private:
    int32_t genCode_;
    rt::Array array_;
};

}  // namespace engine
