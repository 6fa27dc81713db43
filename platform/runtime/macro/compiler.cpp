#include "platform/runtime/macro/compiler.h"

#include <string>
#include <unordered_map>

#include "platform/runtime/error.h"
#include "platform/runtime/macro.h"
#include "platform/runtime/macro/compile_error.h"

namespace rt::macro {
namespace {

// Per-thread cache of compiled texts: bounded in entries and in text length.
constexpr size_t kCacheEntries = 256;
constexpr size_t kCacheTextLength = 1024;

// An operation text for error objects: whole, unless the text was refused for its length.
constexpr size_t kLongOperationPrefix = 256;

}  // namespace

std::shared_ptr<const BlockCode> compileCached(std::string_view text) {
    if (text.size() > kCacheTextLength) return compile(text);
    thread_local std::unordered_map<std::string, std::shared_ptr<const BlockCode>> cache;
    std::string key(text);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    auto code = compile(text);
    if (cache.size() >= kCacheEntries) cache.clear();
    cache.emplace(std::move(key), code);
    return code;
}

const Node* singleExpression(const BlockCode& code) {
    return code.body.size() == 1 ? code.body[0].get() : nullptr;
}

ObjectRef compileErrorObject(const CompileError& e, std::string_view text) {
    ErrorInfo ei;
    ei.gencode = e.gencode;
    ei.description = e.description;
    ei.operation = std::string(text.size() > kMacroMaxText ? text.substr(0, kLongOperationPrefix) : text);
    return makeError(ei);
}

Usual raiseCompileError(const CompileError& e, std::string_view text) { return Raise(compileErrorObject(e, text)); }

}  // namespace rt::macro
