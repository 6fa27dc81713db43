#include "platform/rdd/cdxdriver/key_recipe.h"

#include <cstring>
#include <string>

#include "platform/rdd/base/methods.h"
#include "platform/rdd/core/field_access.h"
#include "platform/rdd/core/field_codec.h"
#include "platform/rdd/dbf/methods.h"
#include "platform/runtime/registry.h"
#include "platform/runtime/stdfuncs.h"

namespace rdd::cdxdrv {
namespace {

constexpr uint32_t kDateDigits = 8;

bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

// Reads the terms of the text as the macro compiler tokenises them.
class Terms {
public:
    explicit Terms(std::string_view text) : s_(text) {}
    void skipBlanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    bool atEnd() {
        skipBlanks();
        return i_ == s_.size();
    }
    bool accept(char c) {
        skipBlanks();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // A name, or "" when none starts here.
    std::string_view name() {
        skipBlanks();
        size_t start = i_;
        if (i_ < s_.size() && isIdentStart(s_[i_]))
            while (i_ < s_.size() && isIdentChar(s_[i_])) ++i_;
        return s_.substr(start, i_ - start);
    }
    // An opening parenthesis right after the name just read: a call.
    bool callFollows() {
        if (i_ < s_.size() && s_[i_] == '(') {
            ++i_;
            return true;
        }
        return false;
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

// The field a bare name reads in the area: the first of that name.
const FieldDesc* fieldNamed(const WorkArea* a, std::string_view name, uint32_t* offset) {
    const uint32_t pos = fieldPosition(*a, rt::Symbol(name));
    if (pos == 0) return nullptr;
    *offset = a->lpuiOffsets[pos - 1];
    return &a->lpFields[pos - 1];
}

// Fields reach expressions through the DBF layer's own GetValue, under the
// area's own EvalBlock, by our field hook.
bool readsFieldsPlainly(const WorkArea* a) {
    if (!a || !a->lpMethods || !a->lpRecord || !fieldAccessInstalled()) return false;
    const MethodTable& t = *a->lpMethods;
    return t.get<Slot::GetValue>() == &dbf::getValue && t.get<Slot::EvalBlock>() == &base::evalBlock;
}

// A call by the name reaches the runtime's own function.
bool isRuntimeFunction(std::string_view name) {
    const rt::FunctionEntry* e = rt::findFunction(rt::Symbol(name));
    return e && e == rt::findFunction(rt::kRuntimeModule, rt::Symbol(name));
}

}  // namespace

std::optional<KeyRecipe> KeyRecipe::of(const WorkArea* a, std::string_view text) {
    if (!readsFieldsPlainly(a)) return std::nullopt;
    KeyRecipe r;
    Terms terms(text);
    do {
        std::string_view name = terms.name();
        if (name.empty() || rt::Symbol(name) == rt::Symbol("NIL")) return std::nullopt;
        Part part{0, 0, false};
        const FieldDesc* f;
        if (terms.callFollows()) {
            if (rt::Symbol(name) != rt::Symbol("DTOS") || !isRuntimeFunction(name)) return std::nullopt;
            std::string_view arg = terms.name();
            if (arg.empty() || !terms.accept(')')) return std::nullopt;
            f = fieldNamed(a, arg, &part.offset);
            if (!f || f->cType[0] != 'D' || f->uiLen < kDateDigits) return std::nullopt;
            part.length = kDateDigits;
            part.date = true;
        } else {
            f = fieldNamed(a, name, &part.offset);
            if (!f || f->cType[0] != 'C') return std::nullopt;
            part.length = f->uiLen;
        }
        if (uint64_t(part.offset) + part.length > a->uiRecSize) return std::nullopt;
        r.parts_.push_back(part);
        r.length_ += part.length;
    } while (terms.accept('+'));
    if (!terms.atEnd()) return std::nullopt;
    return r;
}

void KeyRecipe::build(const uint8_t* record, uint8_t* out) const {
    for (const Part& p : parts_) {
        const uint8_t* in = record + p.offset;
        if (p.date) {
            // The stored digits are the date's when they make one; anything
            // else reads as the empty date, whose DTOS() is blank.
            if (dateFromBytes(in) != 0)
                std::memcpy(out, in, kDateDigits);
            else
                std::memset(out, ' ', kDateDigits);
        } else {
            std::memcpy(out, in, p.length);
        }
        out += p.length;
    }
}

}  // namespace rdd::cdxdrv
