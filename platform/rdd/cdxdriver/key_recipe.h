// Internal to the "_DBFCDX" layer: a key expression that only joins fields'
// stored bytes, read by a tag build straight from the record buffer rather
// than evaluated per record. The expressions it knows are terms joined by "+",
// each a character field (its stored bytes) or DTOS() of a date field (its
// stored digits when they make a valid date, eight blanks otherwise): exactly
// what evaluating them gives, as long as the area reads its fields the plain
// DBF way, which of() checks. Plain data; thread-safe once made.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/rdd/core/work_area.h"

namespace rdd::cdxdrv {

class KeyRecipe {
public:
    // The recipe of a key expression whose block is the macro compilation of
    // `text`; nullopt when the text is anything else, a name is no field of
    // the right type, or a layer above the DBF layer evaluates blocks or reads
    // fields itself.
    static std::optional<KeyRecipe> of(const WorkArea* a, std::string_view text);

    // The key's length before the tag pads or cuts it.
    uint32_t length() const { return length_; }
    // Writes the key of `record` (the area's record buffer): length() bytes.
    void build(const uint8_t* record, uint8_t* out) const;

private:
    struct Part {
        uint32_t offset;  // in the record
        uint32_t length;
        bool date;        // DTOS() of a date field
    };
    std::vector<Part> parts_;
    uint32_t length_ = 0;
};

}  // namespace rdd::cdxdrv
