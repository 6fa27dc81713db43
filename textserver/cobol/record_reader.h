// CobolRecordReader: one record type of a COBOL-style fixed-layout file (class
// COBOLRECORDREADER): its field definitions {name, type, start, length, decimals
// [, date picture]}, its type tag (the value of field 1) and its record size, and
// the text of the one current record of that type. It reads values out of the
// record text and writes them back by the field's type ("N" digits with implied
// decimals, "D" YYYYMMDD or a picture, anything else text). A numeric text may
// carry a sign as COBOL writes it: a trailing overpunch ('{', 'A'..'I' positive;
// '}', 'J'..'R', 'p'..'y' negative) or a separate '+' / '-' before or after the
// digits; a text that is neither digits nor one of those reads as NIL, with a
// trace. A numeric field writes negatives only in the sign form its definition
// gives as the sixth element ("S", "LEADING SEPARATE", "TRAILING SEPARATE"). A
// write that the field cannot hold (a negative number where no sign is given, a
// number wider than the field, a text with a line break, a value of the wrong
// kind) is refused and leaves the record unchanged.
// The reader never touches a file. One thread uses a reader at a time.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/array.h"
#include "platform/runtime/object.h"

namespace textserver::cobol {

inline constexpr std::string_view kRecordReaderClass = "COBOLRECORDREADER";

// How a signed numeric field carries its sign, as COBOL's SIGN clause lays it out.
enum class SignForm {
    None,              // no sign: negative values are refused
    TrailingOverpunch,  // "S": the last digit carries it ('p'..'y' for a negative)
    LeadingSeparate,    // "LEADING SEPARATE": '+' or '-' before the digits
    TrailingSeparate,   // "TRAILING SEPARATE" (or "SEPARATE"): '+' or '-' after them
};

struct FieldDef {
    std::string name;
    std::string type;
    size_t start = 1;  // from 1
    size_t length = 0;
    size_t decimals = 0;
    std::string picture;  // "" when the definition has none
    SignForm sign = SignForm::None;  // a numeric field's picture element, read as a sign clause
};

class RecordReader : public rt::Object {
public:
    explicit RecordReader(const rt::ClassDef* cls) : rt::Object(cls) {}

    void init(const rt::Usual& defs, const rt::Usual& typeTag, const rt::Usual& recordSize);
    // NIL: a record of recordSize blanks.
    void set(const rt::Usual& text);
    rt::Usual readValue(size_t field) const;
    // TRUE when written; FALSE (and a trace) when refused (writeAnswer).
    bool writeValue(size_t field, const rt::Usual& value);
    bool test(std::string_view line) const;
    size_t fieldPos(const rt::Usual& name) const;

    rt::Array defsArray;  // as given
    std::vector<FieldDef> defs;
    std::string typeTag;
    std::string record;
    int32_t recordSize = 0;
    bool writePending = false;

private:
    rt::Usual readFrom(std::string_view text, size_t field) const;
    bool encode(const FieldDef& def, const rt::Usual& value, std::string& out, std::string& why) const;
};

// What __WriteValue and the server's FieldPut answer: 0 for a write, -1 for a
// refusal (a number either way, so that a caller may compare it with 0).
inline rt::Usual writeAnswer(bool written) { return rt::Usual(int32_t(written ? 0 : -1)); }

// The reader of a value, or null when it is not one.
RecordReader* recordReaderOf(const rt::Usual& v);
void registerRecordReaderClass();

}  // namespace textserver::cobol
